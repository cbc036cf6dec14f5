#pragma once
// The base of the song collections (albums, playlists, artists, the saved
// tracks): a named Spotify collection and its songs.
//
// A collection type derives from SongListOf<itself>, appends its own fields
// and supplies what only it knows:
//
//   struct Album : SongListOf<Album> {
//       // ... own fields ...
//       static constexpr std::string_view list_type = "album";   // for searches
//       // Every field but urls and songs filled in (url may be left to
//       // from_url), and the simple songs of the listing.
//       static std::pair<Album, std::vector<Song>> get_metadata(std::string_view url);
//   };
//
//   Album::from_url(link, /*fetch_songs=*/false);
//   Album::from_search_term("album: some name");
//
// The base itself has no get_metadata, so asking it for a collection does not
// compile.

#include "tunara/types/song.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

struct SongList {
    std::string name;
    // The link the collection was built from, as the caller gave it.
    std::string url;
    // The `url` of every song of the listing, taken before any re-fetch.
    std::vector<std::string> urls;
    std::vector<Song> songs;

    // The larger of the number of urls and of songs.
    [[nodiscard]] std::size_t length() const;

    bool operator==(const SongList&) const = default;
};

// The four base fields in their dictionary form, songs as dictionaries; a
// collection type appends its own fields after them.
nlohmann::ordered_json song_list_to_json(const SongList& list);

// Finishes a collection from its listing: sets url and urls and, with
// fetch_songs, replaces every song by a full lookup of its url, one after the
// other in listing order.
void complete_song_list(SongList& list, std::string_view url, std::vector<Song> simple_songs,
                        bool fetch_songs);

// The web-player link of the collection of that type ("album", "playlist",
// "artist") that best matches the search term. Nothing found: SongListError.
std::string find_song_list_url(std::string_view list_type, std::string_view search_term);

template <class List>
struct SongListOf : SongList {
    static List from_url(std::string_view url, bool fetch_songs = true) {
        auto metadata = List::get_metadata(url);
        complete_song_list(metadata.first, url, std::move(metadata.second), fetch_songs);
        return std::move(metadata.first);
    }

    static List from_search_term(std::string_view search_term, bool fetch_songs = true) {
        return from_url(find_song_list_url(List::list_type, search_term), fetch_songs);
    }
};

}  // namespace tunara
