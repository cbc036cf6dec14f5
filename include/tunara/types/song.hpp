#pragma once
// The song record that travels through the whole program, and the base of
// the song collections. The dictionary (JSON) form lives in song_json.hpp,
// so that this header stays light.

#include "tunara/errors.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(SongError);
TUNARA_DECLARE_ERROR(SongListError);

// One track. Every field may be empty in a song built from partial data, so
// every reader must accept an empty value anywhere. Field order is the order
// of the dictionary form.
struct TUNARA_API Song {
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> artists;
    std::optional<std::string> artist;
    std::optional<std::vector<std::string>> genres;
    std::optional<int> disc_number;
    std::optional<int> disc_count;
    std::optional<std::string> album_name;
    std::optional<std::string> album_artist;
    std::optional<int> duration;  // whole seconds
    std::optional<int> year;
    std::optional<std::string> date;
    std::optional<int> track_number;
    std::optional<int> tracks_count;
    std::optional<std::string> song_id;
    // "explicit" in the dictionary form; the word is reserved in C++.
    std::optional<bool> explicit_;
    std::optional<std::string> publisher;
    std::optional<std::string> url;
    std::optional<std::string> isrc;
    std::optional<std::string> cover_url;
    std::optional<std::string> copyright_text;
    std::optional<std::string> download_url;
    std::optional<std::string> lyrics;
    std::optional<int> popularity;
    std::optional<std::string> album_id;
    std::optional<std::string> list_name;
    std::optional<std::string> list_url;
    std::optional<int> list_position;
    std::optional<int> list_length;
    std::optional<std::string> artist_id;
    std::optional<std::string> album_type;

    // "artist - name", the song's name in every log line and message. An
    // empty artist or name is written as empty text (" - name").
    [[nodiscard]] std::string display_name() const;

    // Full lookup of one track on Spotify: the track, its primary artist and
    // its album, nothing else. The link must be a web-player track link.
    static Song from_url(std::string_view url);
    // The first track that a Spotify track search for the term finds.
    static Song from_search_term(std::string_view search_term);
    // Every track of the first page of that search, in result order.
    static std::vector<Song> list_from_search_term(std::string_view search_term);

    bool operator==(const Song&) const = default;
};

// The song with every duration, track or disc number or count and
// popularity that no real track has made empty (the bounds of
// base/plausible.hpp). Songs built from remote answers pass through it, and
// so does every song on its way into tags and M3U lines. List positions and
// lengths are the program's own counts and stay.
TUNARA_API Song with_plausible_numbers(Song song);

}  // namespace tunara
