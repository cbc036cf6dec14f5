// Part of the download unit (downloader.hpp): a song's lyrics search and
// cover fetch beside its download.
#include "tunara/download/detail/side_work.hpp"

#include "tunara/base/thread_name.hpp"
#include "tunara/download/detail/pipeline.hpp"

#include <atomic>
#include <exception>

namespace tunara::detail {
namespace {

// Side workers carry a name in debug lines, given on their first item.
void name_side_thread() {
    // The counter is shared by all threads and so atomic, while the flag is per thread: a worker
    // takes a number on its first item and keeps that name for later ones.
    static std::atomic<int> counter{0};
    thread_local bool named = false;
    if (!named) {
        set_thread_name("Downloader_side_" + std::to_string(counter++));
        named = true;
    }
}

// A std::exception becomes the outcome's error text, so a failed search reaches store_lyrics as a
// value and the song can go on without lyrics.
LyricsOutcome search_lyrics_of(Downloader& downloader, const Song& song,
                               const std::stop_token& stop) {
    try {
        return {.lyrics = downloader.search_lyrics(song, stop)};
    } catch (const std::exception& error) {
        return {.error = error.what()};
    }
}

// The error is looked at first, then the lyrics. The song is written to only when lyrics were
// found, so text it already holds survives a failed or empty search.
void store_lyrics(Song& song, LyricsOutcome outcome, const std::string& provider_names) {
    if (outcome.error) {
        pipeline_log().debug("Could not search for lyrics: %s", *outcome.error);
    } else if (outcome.lyrics) {
        song.lyrics = std::move(outcome.lyrics);
    } else {
        pipeline_log().debug("No lyrics found for %s, lyrics providers: %s", song.display_name(),
                             provider_names);
    }
}

}  // namespace

// Starts both jobs at once. They hold copies of the song and the output path, but the lyrics job
// refers to the downloader, which must outlive it. A stop of the constructing thread's token is
// passed on to side_stop_, while stop() ends the side jobs without touching that outer token.
SongSideWork::SongSideWork(Downloader& downloader, boost::asio::thread_pool& workers,
                           const DownloaderOptions& settings, const Song& song,
                           const std::filesystem::path& output)
    : provider_names_(lyrics_provider_names(downloader.lyrics_providers())),
      stop_(current_stop_token()),
      follow_stop_(stop_, [side_stop = side_stop_]() mutable { side_stop.request_stop(); }) {
    const std::stop_token side_stop = side_stop_.get_token();
    lyrics_.emplace(
        workers,
        [&downloader, song, side_stop] {
            const StopScope scope(side_stop);
            return search_lyrics_of(downloader, song, side_stop);
        },
        name_side_thread);
    cover_.emplace(
        workers,
        [output, song, side_stop, skip = settings.skip_album_art]() -> CoverArt {
            // A cover job that starts after the stop gives an empty CoverArt and fetches nothing.
            if (side_stop.stop_requested()) return {};
            const StopScope scope(side_stop);
            return fetch_cover_art(output, song, skip);
        },
        name_side_thread);
}

SongSideWork::~SongSideWork() {
    stop();
}

void SongSideWork::stop() {
    side_stop_.request_stop();
}

// The wait follows the outer token stop_, not the side token.
void SongSideWork::take_lyrics(Song& song) {
    store_lyrics(song, lyrics_->get(stop_), provider_names_);
}

CoverArt SongSideWork::take_cover() {
    return cover_->get(stop_);
}

// Searches on the calling thread; the default token can never report a stop.
void search_lyrics_into(Downloader& downloader, Song& song) {
    store_lyrics(song, search_lyrics_of(downloader, song, std::stop_token{}),
                 lyrics_provider_names(downloader.lyrics_providers()));
}

}  // namespace tunara::detail
