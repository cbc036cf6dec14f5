#pragma once
// Spotify albums as song lists, and the reading of Spotify listings (pages
// of entries, tracks with their album objects) that the other collections
// share.
//
//   Album album = Album::from_url(link, /*fetch_songs=*/false);
//   album.artist   // the album's first artist object, as Spotify sent it

#include "tunara/errors.hpp"
#include "tunara/types/song_list.hpp"
#include "tunara/base/json_ptr.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(AlbumError);

struct Album : SongListOf<Album> {
    // The album's first artist: the whole artist object of a Spotify album,
    // the artist's name (a JSON string) for a YouTube Music album. Null when
    // the album names no artist.
    JsonPtr artist;

    static constexpr std::string_view list_type = "album";

    // The album, its name and first artist, and one simple song per track of
    // its listing (local files left out). A missing album or listing page is
    // an AlbumError.
    static std::pair<Album, std::vector<Song>> get_metadata(std::string_view url);

    bool operator==(const Album& other) const;
};

// The dictionary form: the song-list fields, then "artist".
nlohmann::ordered_json album_to_json(const Album& album);

// Every entry of a paged Spotify listing, in order: the items of the first
// page and of each page after it, found by following the "next" links. A
// page that comes back null ends the listing; `cut_short` (when given) then
// tells so, for the callers to whom that is a failure.
std::vector<nlohmann::ordered_json> listing_entries(const nlohmann::ordered_json& first_page,
                                                    bool* cut_short = nullptr);

// A simple song from a track of a listing and the album it belongs to.
// From a full album object (album listings) the song also takes the album's
// disc count, label and first copyright; from the album object inside a
// track (playlists, saved tracks) it takes the track's ISRC instead, which
// album listings do not carry.
Song listing_song(const nlohmann::ordered_json& track, const nlohmann::ordered_json& album,
                  bool full_album);

}  // namespace tunara
