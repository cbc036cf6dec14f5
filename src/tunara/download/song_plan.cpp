// Part of the download unit (downloader.hpp).
#include "tunara/download/detail/song_plan.hpp"

namespace tunara::detail {

// A link or an id is enough by itself. Otherwise the song needs a name and a non-empty artist,
// from either the list or the single field.
bool has_required_fields(const Song& song) {
    const bool has_artist =
        (song.artists && !song.artists->empty()) || (song.artist && !song.artist->empty());
    return song.url || song.song_id || (song.name && has_artist);
}

bool lacks_tag_data(const Song& song) {
    return (!song.name && song.url) || !song.genres || !song.disc_count || !song.tracks_count ||
           !song.track_number || !song.album_id || !song.album_artist;
}

SongPlan plan_song(const SongFacts& facts, const DownloaderOptions& settings) {
    SongPlan plan;
    // The skip file is tested before the overwrite mode, so it wins even over "force".
    if (settings.respect_skip_file && facts.skip_file) {
        plan.action = SongAction::skip_marked;
        plan.skip_gives_output = facts.output_exists;
        return plan;
    }
    if (facts.present && settings.overwrite == "skip") {
        plan.action = SongAction::skip_present;
        plan.skip_gives_output = true;
        return plan;
    }
    // Missing tag data forces a refresh; fetch_albums asks for one only while the song has not
    // been reinitialised.
    plan.refresh = facts.lacks_tag_data || (settings.fetch_albums && !facts.reinitialised);
    plan.replace = facts.present && settings.overwrite == "force";
    // With no file present, "metadata" leaves the plan's default action.
    if (facts.present && settings.overwrite == "metadata") plan.action = SongAction::retag;
    return plan;
}

}  // namespace tunara::detail
