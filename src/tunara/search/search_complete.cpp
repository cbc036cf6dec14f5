// Part of the search unit (search.hpp).
// Completing simple songs by full Spotify lookups: one song (reinit_song)
// and whole resolutions on a pool of worker threads (resolve_query).

#include "tunara/search/search.hpp"

#include "tunara/base/concurrency.hpp"
#include "tunara/base/stop.hpp"
#include "tunara/types/song_json.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/services/spotify/spotify_prefetch.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <exception>

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.utils.search");
    return logger;
}

QueryError stopped_search() {
    return QueryError(
        "The search was stopped before every song was looked up; run it again to get them all.");
}

template <class T>
void keep_own_value(T& own, const T& looked_up) {
    if (!own && looked_up) own = looked_up;
}

}  // namespace

Song reinit_song(const Song& song) {
    Song looked_up;
    if (song.url && !song.url->empty()) {
        looked_up = Song::from_url(*song.url);
    } else if (song.song_id && !song.song_id->empty()) {
        looked_up = Song::from_url("https://open.spotify.com/track/" + *song.song_id);
    } else if (song.name && song.artist) {
        looked_up = Song::from_search_term(*song.artist + " - " + *song.name);
    } else {
        throw QueryError("Song object is missing required data to be reinitialized");
    }

    // Only empty fields take the looked-up value: list data, numbering, a
    // paired download link and chosen titles must survive completion.
    Song merged = song;
    keep_own_value(merged.name, looked_up.name);
    keep_own_value(merged.artists, looked_up.artists);
    keep_own_value(merged.artist, looked_up.artist);
    keep_own_value(merged.genres, looked_up.genres);
    keep_own_value(merged.disc_number, looked_up.disc_number);
    keep_own_value(merged.disc_count, looked_up.disc_count);
    keep_own_value(merged.album_name, looked_up.album_name);
    keep_own_value(merged.album_artist, looked_up.album_artist);
    keep_own_value(merged.duration, looked_up.duration);
    keep_own_value(merged.year, looked_up.year);
    keep_own_value(merged.date, looked_up.date);
    keep_own_value(merged.track_number, looked_up.track_number);
    keep_own_value(merged.tracks_count, looked_up.tracks_count);
    keep_own_value(merged.song_id, looked_up.song_id);
    keep_own_value(merged.explicit_, looked_up.explicit_);
    keep_own_value(merged.publisher, looked_up.publisher);
    keep_own_value(merged.url, looked_up.url);
    keep_own_value(merged.isrc, looked_up.isrc);
    keep_own_value(merged.cover_url, looked_up.cover_url);
    keep_own_value(merged.copyright_text, looked_up.copyright_text);
    keep_own_value(merged.download_url, looked_up.download_url);
    keep_own_value(merged.lyrics, looked_up.lyrics);
    keep_own_value(merged.popularity, looked_up.popularity);
    keep_own_value(merged.album_id, looked_up.album_id);
    keep_own_value(merged.list_name, looked_up.list_name);
    keep_own_value(merged.list_url, looked_up.list_url);
    keep_own_value(merged.list_position, looked_up.list_position);
    keep_own_value(merged.list_length, looked_up.list_length);
    keep_own_value(merged.artist_id, looked_up.artist_id);
    keep_own_value(merged.album_type, looked_up.album_type);
    return merged;
}

QueryResolution resolve_query(const std::vector<std::string>& query, const QueryOptions& options,
                              std::stop_token stop) {
    if (!stop.stop_possible()) stop = current_stop_token();
    // The lookups below, and the prefetch's, wait no longer than the stop.
    const StopScope scope(stop);
    const auto workers = static_cast<std::size_t>(std::max(options.threads, 1));
    // Listings read below ask for all their pages at once, and the albums and
    // artists of their songs are asked for while the tracks are looked up.
    SpotifyPrefetch ahead(workers);
    QueryOptions listing = options;
    listing.albums_to_ignore.clear();
    std::vector<Song> songs;
    try {
        songs = get_simple_songs(query, listing);
    } catch (const StopRequested&) {
        throw stopped_search();
    }

    // Songs join the result as their completions finish, as the operations
    // have always listed them.
    Guarded<std::vector<Song>> done;
    PoolOptions pool{.workers = workers, .name = "ThreadPoolExecutor", .stop = stop};
    const auto outcomes = run_batch(songs, std::move(pool), [&done, &stop](const Song& song) {
        const StopScope worker_scope(stop);
        Song complete = reinit_song(song);
        done.with([&](std::vector<Song>& list) { list.push_back(std::move(complete)); });
    });
    QueryResolution resolution;
    bool stopped = false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i].error) continue;
        try {
            std::rethrow_exception(outcomes[i].error);
        } catch (const StopRequested&) {
            stopped = true;  // the stop's doing, not the song's
            continue;
        } catch (const std::exception& error) {
            log().error("%s generated an exception: %s", songs[i].display_name(), error);
        }
        resolution.failed.push_back(songs[i]);
    }
    // Songs the pool never started, or whose lookups were cut short, leave
    // the resolution unfinished: the caller must not take the rest for the
    // whole.
    if (stopped || std::any_of(outcomes.begin(), outcomes.end(),
                               [](const auto& outcome) { return outcome.skipped(); })) {
        throw stopped_search();
    }
    resolution.songs = std::move(*done.lock());
    return resolution;
}

std::vector<Song> parse_query(const std::vector<std::string>& query, const QueryOptions& options,
                              std::stop_token stop) {
    return resolve_query(query, options, std::move(stop)).songs;
}

std::vector<Song> get_search_results(std::string_view search_term) {
    return Song::list_from_search_term(search_term);
}

std::vector<Song> songs_from_albums(const std::vector<std::string>& albums) {
    std::vector<Song> songs;
    for (const auto& link : albums) {
        const Album album = Album::from_url(link, false);
        for (const Song& song : album.songs) songs.push_back(from_missing_data(song_to_json(song)));
    }
    return songs;
}

}  // namespace tunara
