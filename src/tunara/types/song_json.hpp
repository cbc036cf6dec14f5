#pragma once
// The dictionary form of a song: a JSON object with the thirty field names
// as keys, in field order, null for an empty field. It is what save files
// hold and what the web API sends.

#include "tunara/types/song.hpp"
#include "tunara/base/json_ptr.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tunara {

// The thirty keys, in field order.
extern const std::array<std::string_view, 30> SONG_KEYS;
// Keys 1 to 20 must be present in a dictionary given to from_dict.
inline constexpr std::size_t SONG_REQUIRED_KEYS = 20;

// The dictionary form (the song's `json`); a copy, unlinked from the song.
nlohmann::ordered_json song_to_json(const Song& song);

// A song from its dictionary form. Keys 21 to 30 may be missing; a missing
// required key, a key that is no field or a value of the wrong JSON type is
// a SongError naming the key. What other writers store differently is
// taken too: a `year` given as a string of digits is read as that number, a
// whole-number field given as a real (215.5, 12.0) as its whole part, and
// `explicit` given as 0 or 1 as false or true; everything else is taken as
// it stands.
Song from_dict(const nlohmann::ordered_json& dict);

// from_dict of the object a JSON text holds; text that is no JSON is a
// SongError too.
Song from_data_dump(std::string_view text);

// A song from any set of named values (a JSON object used as the carrier):
// every field takes the value given under its name when it has the field's
// type, and is empty otherwise. Other names are ignored. Never fails.
Song from_missing_data(const nlohmann::ordered_json& values);

// The raw answer of a Spotify track search for the term (first page). A
// missing answer is a SongError.
JsonPtr song_search(std::string_view search_term);

// The `url` of the largest image of a Spotify image list (width × height, a
// missing or null dimension counting as 0; the first one on equal areas);
// empty when the list holds none. Shared with the collections, which pick
// their covers the same way.
std::optional<std::string> largest_image_url(const nlohmann::ordered_json& images);

}  // namespace tunara
