#pragma once
// Turning query texts into songs: Spotify links of every kind, short links,
// audio-source links paired with Spotify links, YouTube Music lists,
// collection searches, the user's own library, save files and plain search
// terms.
//
//   auto simple = tunara::get_simple_songs({"https://open.spotify.com/album/ID", "saved"});
//   auto full = tunara::parse_query({"artist - title"}, {.threads = 4});
//
// Any failure while resolving a text ends the whole resolution; only the
// completion step of resolve_query (and parse_query) gives up on songs one
// by one, and resolve_query says which.

#include "tunara/errors.hpp"
#include "tunara/search/query_error.hpp"
#include "tunara/types/album.hpp"
#include "tunara/types/artist.hpp"
#include "tunara/config/options.hpp"
#include "tunara/types/playlist.hpp"
#include "tunara/types/song.hpp"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// How the query texts become songs; everything off or empty by default.
// get_simple_songs reads all but threads; parse_query and resolve_query
// read all but albums_to_ignore (they never leave out ignored albums).
struct QueryOptions {
    // The songs completed at a time.
    int threads = 1;
    // A YouTube Music song or list keeps its own titles and download links
    // and borrows only the Spotify links (the ytm_data setting).
    bool use_ytm_data = false;
    // Songs of a collection are numbered as tracks of an album named after
    // the collection; a playlist also gives its author and cover.
    bool playlist_numbering = false;
    // Songs whose album name (lower case) contains any of these keywords are
    // left out (the ignore_albums setting).
    std::vector<std::string> albums_to_ignore{};
    // Only songs of albums of exactly this type are kept.
    std::optional<std::string> album_type{};
    // The numbering of playlist_numbering, but each track keeps its own cover.
    bool playlist_retain_track_cover = false;
};

// The options the downloader settings ask for: threads, ytm_data,
// playlist_numbering, ignore_albums, album_type and
// playlist_retain_track_cover. Every operation resolves with these.
QueryOptions query_options(const DownloaderOptions& settings);

// The names the options of the two entry points have gone by.
using SimpleSongsOptions = QueryOptions;
using ParseQueryOptions = QueryOptions;

// The songs the query texts stand for, as the listings give them (not yet
// completed): the songs found directly first, in query order, then the songs
// of each collection, marked with the collection's list data.
std::vector<Song> get_simple_songs(const std::vector<std::string>& query,
                                   const QueryOptions& options = {});

// What a full resolution gave: the completed songs, in the order in which
// their completions finished, and the simple songs whose completion failed,
// in query order. A song missing from `songs` is only known to have left
// its list when `failed` is empty: a failed lookup says nothing about it.
struct QueryResolution {
    std::vector<Song> songs;
    std::vector<Song> failed;

    [[nodiscard]] bool complete() const { return failed.empty(); }
};

// get_simple_songs, then every song completed by reinit_song on `threads`
// worker threads. A song that cannot be completed is logged ("%s generated
// an exception: %s") and goes to `failed`.
//
// `stop` (without one: the calling thread's, see base/stop.hpp) stops the
// resolution: no further completion starts, the Spotify waits of those
// running end at once, and QueryError "The search was stopped ..." is
// raised instead of a partial result. So is it when the worker pool stops
// on its own (an interrupt signal, when no stop request is given).
QueryResolution resolve_query(const std::vector<std::string>& query,
                              const QueryOptions& options = {}, std::stop_token stop = {});

// The completed songs of resolve_query, for callers to whom a song that
// failed is a song left out.
std::vector<Song> parse_query(const std::vector<std::string>& query,
                              const QueryOptions& options = {}, std::stop_token stop = {});

// A new song: the song's own values, and for every empty field the value of
// a full Spotify lookup (by its link, its ID, or a search for
// "artist - name"). QueryError when the song names none of these.
Song reinit_song(const Song& song);

// One fully looked-up song per track of the first page of a track search.
std::vector<Song> get_search_results(std::string_view search_term);

// The simple songs of all these albums (links or IDs), in order, each a
// fresh copy.
std::vector<Song> songs_from_albums(const std::vector<std::string>& albums);

// The playlists a user owns, without full lookups: the user of a profile
// link, or the logged-in user when the link is empty. Needs a user login.
std::vector<Playlist> get_all_user_playlists(std::string_view user_url = "");
// The logged-in user's saved albums.
std::vector<Album> get_user_saved_albums();
// The artists the logged-in user follows.
std::vector<Artist> get_user_followed_artists();
// The playlists the logged-in user follows but does not own.
std::vector<Playlist> get_all_saved_playlists();

}  // namespace tunara
