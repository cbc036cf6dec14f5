// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/tag_values.hpp"

#include "tunara/base/regex.hpp"
#include "tunara/base/text.hpp"
#include "tunara/base/utf8.hpp"
#include "tunara/formatter/formatter.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdint>
#include <limits>

namespace tunara::detail {

std::vector<std::pair<std::string, std::vector<std::string>>> common_tag_values(
    const Song& song, std::string_view encoding) {
    std::vector<std::pair<std::string, std::vector<std::string>>> values;
    const std::vector<std::string> artists = song.artists.value_or(std::vector<std::string>{});
    values.emplace_back("artist", artists);
    if (song.album_artist && !song.album_artist->empty()) {
        values.push_back({"albumartist", {*song.album_artist}});
    } else {
        values.push_back({"albumartist", {text_or_empty(song.artist)}});
    }
    values.push_back({"title", {text_or_empty(song.name)}});
    values.push_back({"date", {text_or_empty(song.date)}});
    values.push_back({"encodedby", {text_or_empty(song.publisher)}});
    if (song.album_name && !song.album_name->empty()) values.push_back({"album", {*song.album_name}});
    if (song.genres && !song.genres->empty()) {
        // Only the first genre is used, in title case.
        values.push_back({"genre", {title_case(song.genres->front())}});
    }
    if (song.copyright_text && !song.copyright_text->empty()) {
        values.push_back({"copyright", {*song.copyright_text}});
    }
    if (song.download_url && encoding != "mp3") values.push_back({"comment", {*song.download_url}});
    return values;
}

// Raises a letter that follows a non-letter and lowers the others, so "hip-hop" becomes "Hip-Hop",
// but also "80s" becomes "80S" and "don't" becomes "Don'T". Working on code points rather than
// bytes keeps accented and non-Latin letters whole.
std::string title_case(std::string_view text) {
    std::string result;
    bool after_letter = false;
    for (const char32_t code_point : decode_utf8(text)) {
        const auto c = static_cast<UChar32>(code_point);
        const bool letter = u_isalpha(c) != 0;
        const UChar32 cased = !letter ? c : after_letter ? u_tolower(c) : u_toupper(c);
        append_utf8(result, static_cast<char32_t>(cased));
        after_letter = letter;
    }
    return result;
}

namespace {

// Compiled on first use and then shared, so that checking lyrics does not rebuild the pattern for
// every line.
const Regex& lrc_tag() {
    static const Regex pattern(LRC_REGEX);
    return pattern;
}

// Refuses empty text, signs and blanks, and accepts ASCII digits only.
bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
    if (what.empty()) return text;
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // cannot loop forever. An empty search text would match everywhere, hence the early return.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
    return text;
}

}  // namespace

// One matching line among the first five is enough. Blank lines are not tested but still count
// towards the five.
bool is_synced_lyrics(std::string_view lyrics) {
    const auto lines = split(lyrics, '\n');
    for (std::size_t i = 0; i < lines.size() && i < 5; ++i) {
        if (!lines[i].empty() && lrc_tag().match(lines[i])) return true;
    }
    return false;
}

// For "[01:02.50]Hello" the tag is "[01:02.50]", which becomes "01:02:50" and then the parts 01,
// 02 and 50; the entry's text is "Hello". Lines without such a time are skipped: "[ar:Name]" gives
// only two parts.
std::vector<std::pair<std::string, std::int64_t>> synced_entries(std::string_view lyrics) {
    std::vector<std::pair<std::string, std::int64_t>> entries;
    for (const std::string_view line : split(lyrics, '\n')) {
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos) continue;
        const std::string tag(line.substr(0, close + 1));
        std::string time = replace_all(replace_all(replace_all(tag, "[", ""), "]", ""), ".", ":");
        const auto parts = split(time, ':');
        if (parts.size() != 3 || !all_digits(parts[0]) || !all_digits(parts[1]) || !all_digits(parts[2])) {
            continue;
        }
        std::int64_t ms = 0;
        try {
            ms = to_ms({.min = TimeValue(std::string(parts[0])),
                        .sec = TimeValue(std::string(parts[1])),
                        .ms = TimeValue(std::string(parts[2]))});
        } catch (const FormatterError&) {
            continue;  // no time at all: digits enough to overflow
        }
        // The frames count 32-bit milliseconds (49 days); a later time is no
        // time of a song.
        if (ms > std::numeric_limits<std::uint32_t>::max()) continue;
        // Removes each repeat of this same tag from the line; a different time tag further on
        // stays in the text.
        entries.emplace_back(replace_all(std::string(line), tag, ""), ms);
    }
    return entries;
}

// Accepts surrounding blanks and a leading plus, which from_chars itself refuses: " +7 " gives 7.
// The whole text must be consumed, so "3/12" stops at the slash and throws, as do an empty text
// and a number too large for int.
int tag_number(std::string_view text, const std::filesystem::path& path, std::string_view field) {
    const std::string_view digits = trim(text);
    int value = 0;
    const char* begin = digits.data();
    if (!digits.empty() && digits.front() == '+') ++begin;
    const auto [end, error] = std::from_chars(begin, digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        throw MetadataError("The " + std::string(field) + " tag of " + path.string() +
                            " is not a whole number: \"" + std::string(text) +
                            "\". Correct or remove that tag and try again.");
    }
    return value;
}

// Calls read_key for each key of TAG_PRESET, then evens out the shapes the callbacks left. The
// field is empty for keys without a song field, such as "tempo", and callbacks must skip those.
FileMetadata walk_tags(
    const std::function<void(const std::string& key, const std::string& field, FileMetadata& map)>&
        read_key) {
    FileMetadata map = FileMetadata::object();
    for (const auto& [key, unused] : TAG_PRESET) {
        read_key(key, table_value(TAG_TO_SONG, key).value_or(""), map);
    }
    // The map keeps its entries in a vector: no reference into it survives
    // an insertion, so values are copied out and stored back.
    FileMetadata artists = map.contains("artists") ? map["artists"] : FileMetadata();
    // A default-constructed value is null, so a missing field and a null one both become an empty
    // list. A single value "A" becomes ["A"].
    if (artists.is_null()) {
        artists = FileMetadata::array();
    } else if (!artists.is_array()) {
        artists = FileMetadata::array({artists});
    }
    map["artists"] = artists;
    if (map.contains("genres") && map["genres"].is_string()) {
        map["genres"] = FileMetadata::array({map["genres"]});
    }
    // The first artist, or null when the list is empty.
    map["artist"] = artists.empty() ? FileMetadata() : artists.front();
    return map;
}

// One value becomes a plain string; none or several become an array, so callers that want null for
// "no value" must test for that first.
nlohmann::ordered_json single_or_list(const std::vector<std::string>& values) {
    if (values.size() == 1) return values.front();
    return values;
}

}  // namespace tunara::detail
