#pragma once
// What the container writers and readers share: how a song's values become
// tag texts and how tag texts become the values of the result map.

#include "tunara/types/song.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara::detail {

// The common text tags by logical key, in the order they are written:
// artist, albumartist, title, date, encodedby, album, genre, copyright and
// (outside mp3) comment. Only keys with a value.
std::vector<std::pair<std::string, std::vector<std::string>>> common_tag_values(
    const Song& song, std::string_view encoding);

// Every letter that starts the text or follows a non-letter in upper case,
// the others in lower case ("k-pop" gives "K-Pop").
std::string title_case(std::string_view text);

// Whether the first five lines of the lyrics hold a line starting with a
// time tag.
bool is_synced_lyrics(std::string_view lyrics);

// The (text, milliseconds) entries of the lines that carry a time tag, in
// line order; lines with other tags, and times beyond the 32-bit
// milliseconds of the frames, are left out.
std::vector<std::pair<std::string, std::int64_t>> synced_entries(std::string_view lyrics);

// "text" or "" when absent.
inline std::string text_or_empty(const std::optional<std::string>& value) {
    return value ? *value : std::string();
}
inline std::string number_text(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string();
}

// The whole number a tag text holds; anything else is a MetadataError naming
// the file and the field.
int tag_number(std::string_view text, const std::filesystem::path& path, std::string_view field);

// The walk of the keys in TAG_PRESET order: `read_key` is called with each
// logical key and its song field (empty when it has none) and fills the
// map; the result is post-processed (artists always a list, genres a list,
// artist the first artist).
FileMetadata walk_tags(
    const std::function<void(const std::string& key, const std::string& field, FileMetadata& map)>&
        read_key);

// A text list as one value when it has exactly one entry, else as a list.
nlohmann::ordered_json single_or_list(const std::vector<std::string>& values);

}  // namespace tunara::detail
