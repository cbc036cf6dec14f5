#pragma once
// Spotify artists as song lists: the songs of their albums and singles.
//
//   Artist artist = Artist::from_url(link, /*fetch_songs=*/false);
//   artist.albums   // the album links read, in order

#include "tunara/errors.hpp"
#include "tunara/types/song_list.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(ArtistError);

struct Artist : SongListOf<Artist> {
    std::vector<std::string> genres;
    // The web-player links of the albums whose songs were taken, in order.
    std::vector<std::string> albums;

    static constexpr std::string_view list_type = "artist";

    // The artist and the simple songs of its albums and singles, each song
    // name once: of songs whose names have the same slug, the first one found
    // stays. Albums after the first page of the discography are read only
    // when no album of the same name (by slug) came before.
    static std::pair<Artist, std::vector<Song>> get_metadata(std::string_view url);

    bool operator==(const Artist&) const = default;
};

// The dictionary form: the song-list fields, then "genres" and "albums".
nlohmann::ordered_json artist_to_json(const Artist& artist);

}  // namespace tunara
