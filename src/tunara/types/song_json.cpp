/*
 * Converts songs to and from their JSON dictionary form and picks cover images. The FIELDS table
 * pairs each key with a Song member, and std::visit on that member's type selects the conversion,
 * so writing and reading follow one list. from_data_dump parses text and hands it to from_dict,
 * which rejects unknown keys, missing required keys and wrong types. from_missing_data uses the
 * same assign step but ignores its refusals, leaving those fields empty.
 */
#include "tunara/types/song_json.hpp"

#include "tunara/base/json_access.hpp"
#include "tunara/base/json_parse.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace tunara {
namespace {

using nlohmann::ordered_json;
using Texts = std::vector<std::string>;

using Member = std::variant<std::optional<std::string> Song::*, std::optional<Texts> Song::*,
                            std::optional<int> Song::*, std::optional<bool> Song::*>;

// The variant remembers which type the member has, so a field of a new type needs another
// alternative in Member and a branch in both assign and expected_type.
struct Field {
    std::string_view key;
    Member member;
};

// One table drives the writer and both readers, so the three cannot drift
// apart in key order or names.
const std::array<Field, 30> FIELDS = {{
    {"name", &Song::name},
    {"artists", &Song::artists},
    {"artist", &Song::artist},
    {"genres", &Song::genres},
    {"disc_number", &Song::disc_number},
    {"disc_count", &Song::disc_count},
    {"album_name", &Song::album_name},
    {"album_artist", &Song::album_artist},
    {"duration", &Song::duration},
    {"year", &Song::year},
    {"date", &Song::date},
    {"track_number", &Song::track_number},
    {"tracks_count", &Song::tracks_count},
    {"song_id", &Song::song_id},
    {"explicit", &Song::explicit_},
    {"publisher", &Song::publisher},
    {"url", &Song::url},
    {"isrc", &Song::isrc},
    {"cover_url", &Song::cover_url},
    {"copyright_text", &Song::copyright_text},
    {"download_url", &Song::download_url},
    {"lyrics", &Song::lyrics},
    {"popularity", &Song::popularity},
    {"album_id", &Song::album_id},
    {"list_name", &Song::list_name},
    {"list_url", &Song::list_url},
    {"list_position", &Song::list_position},
    {"list_length", &Song::list_length},
    {"artist_id", &Song::artist_id},
    {"album_type", &Song::album_type},
}};

const Field* find_field(std::string_view key) {
    for (const auto& field : FIELDS) {
        if (field.key == key) return &field;
    }
    return nullptr;
}

// Other writers store whole numbers as reals (215.5, 12.0): the whole part
// is taken. A number no int can hold is refused, not clamped.
std::optional<int> as_int(const ordered_json& value) { return json_integer<int>(value); }

// Other writers store the flag as 0 or 1.
std::optional<bool> as_flag(const ordered_json& value) {
    if (value.is_boolean()) return value.get<bool>();
    // Numbers are compared by value, so 1.0 is accepted like 1, while 2 or 0.5 is refused.
    if (value.is_number() && (value == 0 || value == 1)) return value == 1;
    return std::nullopt;
}

// Older writers stored the year as text.
std::optional<int> year_from_text(const std::string& text) {
    // Nine digits at most keeps stoi within a 32-bit int: 999999999 fits below 2147483647. Signs
    // and spaces are refused, so "1999" gives 1999 but "-5" and " 1999" give nothing.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(text);
}

// One element that is no string refuses the whole list, so a partly read list never reaches the
// song.
std::optional<Texts> as_texts(const ordered_json& value) {
    if (!value.is_array()) return std::nullopt;
    Texts texts;
    for (const auto& element : value) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

// Reads a non-null value into the field; false when it has the wrong type.
bool assign(Song& song, const Field& field, const ordered_json& value) {
    // Each branch writes to the song only after its check has passed, so a false result leaves the
    // field as it was. from_missing_data depends on this.
    return std::visit(
        [&](auto member) {
            using Value = typename std::remove_reference_t<decltype(song.*member)>::value_type;
            if constexpr (std::is_same_v<Value, std::string>) {
                if (!value.is_string()) return false;
                song.*member = value.get<std::string>();
            } else if constexpr (std::is_same_v<Value, Texts>) {
                auto texts = as_texts(value);
                if (!texts) return false;
                song.*member = std::move(*texts);
            } else if constexpr (std::is_same_v<Value, bool>) {
                const auto flag = as_flag(value);
                if (!flag) return false;
                song.*member = *flag;
            } else {
                auto number = as_int(value);
                // Text is accepted for the year alone: "12" as track_number is refused.
                if (!number && field.key == "year" && value.is_string()) {
                    number = year_from_text(value.get<std::string>());
                }
                if (!number) return false;
                song.*member = *number;
            }
            return true;
        },
        field.member);
}

// Must name what assign accepts for the same member type, as from_dict puts it in its error
// message. Song{} stands inside decltype, so no song is built.
std::string_view expected_type(const Field& field) {
    return std::visit(
        [](auto member) -> std::string_view {
            using Value = typename std::remove_reference_t<decltype(Song{}.*member)>::value_type;
            if constexpr (std::is_same_v<Value, std::string>) return "a string";
            else if constexpr (std::is_same_v<Value, Texts>) return "a list of strings";
            else if constexpr (std::is_same_v<Value, bool>) return "true or false (or 0 or 1)";
            else return "a whole number";
        },
        field.member);
}

}  // namespace

// FIELDS must stay defined above this, since dynamic initialisation within a source file follows
// definition order. The two array sizes must also change together: the loop runs to FIELDS.size()
// and writes keys without a bounds check.
const std::array<std::string_view, 30> SONG_KEYS = [] {
    std::array<std::string_view, 30> keys{};
    for (std::size_t i = 0; i < FIELDS.size(); ++i) keys[i] = FIELDS[i].key;
    return keys;
}();

ordered_json song_to_json(const Song& song) {
    ordered_json dict = ordered_json::object();
    for (const auto& field : FIELDS) {
        std::visit(
            [&](auto member) {
                const auto& value = song.*member;
                // An empty field is written as null rather than left out, so the result holds each
                // key of the table, and ordered_json keeps them in insertion order.
                dict[std::string(field.key)] = value ? ordered_json(*value) : ordered_json(nullptr);
            },
            field.member);
    }
    return dict;
}

Song from_dict(const ordered_json& dict) {
    if (!dict.is_object()) {
        throw SongError("A song must be a JSON object, not " + std::string(dict.type_name()));
    }
    // Unknown keys are looked for first, so a dictionary with both an unknown and a missing key
    // reports the unknown one.
    for (const auto& [key, value] : dict.items()) {
        if (!find_field(key)) throw SongError("Unknown song key: \"" + key + "\"");
    }
    Song song;
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        const Field& field = FIELDS[i];
        const auto found = dict.find(std::string(field.key));
        if (found == dict.end()) {
            if (i < SONG_REQUIRED_KEYS) {
                throw SongError("Missing song key: \"" + std::string(field.key) + "\"");
            }
            continue;
        }
        // Null satisfies a required key and leaves the field empty. The dump in the message
        // replaces invalid UTF-8, because the default handling would throw a JSON exception in
        // place of the SongError.
        if (!found->is_null() && !assign(song, field, *found)) {
            throw SongError("Song key \"" + std::string(field.key) + "\" must hold " +
                            std::string(expected_type(field)) + " or null, not " +
                            found->dump(-1, ' ', false, ordered_json::error_handler_t::replace));
        }
    }
    return song;
}

Song from_data_dump(std::string_view text) {
    ordered_json dict;
    // Only the parsing is inside the try; errors from from_dict already are SongErrors and pass
    // through unchanged.
    try {
        dict = parse_outside_json<ordered_json>(text);
    } catch (const ordered_json::parse_error& error) {
        throw SongError(std::string("Song data is not valid JSON: ") + error.what());
    }
    return from_dict(dict);
}

Song from_missing_data(const ordered_json& values) {
    Song song;
    if (!values.is_object()) return song;
    for (const auto& field : FIELDS) {
        const auto found = values.find(std::string(field.key));
        // The result of assign is dropped on purpose: a value of the wrong type counts as not
        // given.
        if (found != values.end() && !found->is_null()) assign(song, field, *found);
    }
    return song;
}

std::optional<std::string> largest_image_url(const ordered_json& images) {
    if (!images.is_array()) return std::nullopt;
    const ordered_json* best = nullptr;
    // Starting below zero lets an image without dimensions, area 0, still be chosen when nothing
    // larger is listed.
    double best_area = -1;
    for (const auto& image : images) {
        if (!image.is_object()) continue;
        const auto dimension = [&](const char* key) {
            const auto found = image.find(key);
            return found != image.end() && found->is_number() ? found->get<double>() : 0.0;
        };
        const double area = dimension("width") * dimension("height");
        // The strict comparison keeps the earlier image on a tie. 640 x 640 gives 409600 and beats
        // 300 x 300 with 90000.
        if (area > best_area) {
            best_area = area;
            best = &image;
        }
    }
    if (!best) return std::nullopt;
    // Only the chosen image is asked for its url; if it has none, the result is empty and no
    // smaller image is tried.
    const auto url = best->find("url");
    if (url == best->end() || !url->is_string()) return std::nullopt;
    return url->get<std::string>();
}

}  // namespace tunara
