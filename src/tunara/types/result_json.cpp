// Part of the result unit (result.hpp).
// The dictionary form of a result: what the matching trace shows and what
// from_dict reads back.

#include "tunara/types/result.hpp"
#include "tunara/base/json_parse.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <type_traits>
#include <variant>

namespace tunara {
namespace {

using nlohmann::ordered_json;
using Fields = Result::Fields;
using Texts = std::vector<std::string>;

using Member =
    std::variant<std::string Fields::*, bool Fields::*, double Fields::*,
                 std::optional<bool> Fields::*, std::optional<std::string> Fields::*,
                 std::optional<Texts> Fields::*, std::optional<std::int64_t> Fields::*,
                 std::optional<int> Fields::*>;

// Pairs a dictionary key with a pointer to the member it fills. The pointer's type carries the
// value type, so std::visit picks the matching conversion at compile time. A field of a new type
// needs its own alternative in Member and a branch in read_plain, which otherwise finds nothing to
// read.
struct Field {
    std::string_view key;
    Member member;
};

// One table for the writer and the reader, so key names and order agree.
const std::array<Field, 17> FIELDS = {{
    {"source", &Fields::source},
    {"url", &Fields::url},
    {"verified", &Fields::verified},
    {"name", &Fields::name},
    {"duration", &Fields::duration},
    {"author", &Fields::author},
    {"result_id", &Fields::result_id},
    {"isrc_search", &Fields::isrc_search},
    {"search_query", &Fields::search_query},
    {"artists", &Fields::artists},
    {"views", &Fields::views},
    {"explicit", &Fields::explicit_},
    {"album", &Fields::album},
    {"year", &Fields::year},
    {"track_number", &Fields::track_number},
    {"genre", &Fields::genre},
    {"lyrics", &Fields::lyrics},
}};

// Tells optional members from plain ones; this alone decides which keys may be missing or null.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
ordered_json to_json(const T& value) {
    // An absent value is written as an explicit null rather than left out, so every key appears in
    // the output.
    if constexpr (is_optional<T>::value) {
        return value ? ordered_json(*value) : ordered_json(nullptr);
    } else {
        return ordered_json(value);
    }
}

// The value as T, or nothing when the JSON value has another type.
template <class T>
std::optional<T> read_plain(const ordered_json& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (value.is_string()) return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        // Tested ahead of the integer branch because bool is an integral type too; there, the
        // numbers 0 and 1 would pass as booleans.
        if (value.is_boolean()) return value.get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
        // Any JSON number will do, so a duration written as 201 reads as 201.0.
        if (value.is_number()) return value.get<double>();
    } else if constexpr (std::is_same_v<T, Texts>) {
        if (!value.is_array()) return std::nullopt;
        Texts texts;
        for (const auto& element : value) {
            // One element that is not a string rejects the whole list; no partial list is
            // returned.
            if (!element.is_string()) return std::nullopt;
            texts.push_back(element.get<std::string>());
        }
        return texts;
    } else if constexpr (std::is_integral_v<T>) {
        // is_number_integer is also true for unsigned values, so these are sent to their own
        // branch: one above the int64 range would wrap if read as signed. Each branch checks the
        // range before narrowing. For an int field, 3000000000 exceeds the maximum of 2147483647
        // and yields nothing, which the caller reports as a wrong type.
        if (value.is_number_integer() && !value.is_number_unsigned()) {
            const auto number = value.get<std::int64_t>();
            if (number >= std::numeric_limits<T>::min() && number <= std::numeric_limits<T>::max())
                return static_cast<T>(number);
        } else if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                return static_cast<T>(number);
        }
    }
    return std::nullopt;
}

// Required means that the member is not an optional. Only the member's type is examined; no Fields
// object is created.
bool is_required(const Member& member) {
    return std::visit(
        [](auto m) {
            using T = std::remove_reference_t<decltype(std::declval<Fields&>().*m)>;
            return !is_optional<T>::value;
        },
        member);
}

// Reads the value into the field; false when it has the wrong type.
bool assign(Fields& fields, const Member& member, const ordered_json& value) {
    return std::visit(
        [&](auto m) {
            using T = std::remove_reference_t<decltype(fields.*m)>;
            if constexpr (is_optional<T>::value) {
                // Null is accepted only here, as the counterpart of what to_json writes for an
                // absent value. For a required field null goes to read_plain, which has no match
                // for it, and the assignment fails.
                if (value.is_null()) {
                    fields.*m = std::nullopt;
                    return true;
                }
                auto read = read_plain<typename T::value_type>(value);
                if (!read) return false;
                fields.*m = std::move(*read);
            } else {
                auto read = read_plain<T>(value);
                if (!read) return false;
                fields.*m = std::move(*read);
            }
            return true;
        },
        member);
}

// Returns null for a key outside the table. A linear scan is enough for 17 entries.
const Field* find_field(std::string_view key) {
    for (const auto& field : FIELDS) {
        if (field.key == key) return &field;
    }
    return nullptr;
}

}  // namespace

ordered_json Result::json() const {
    ordered_json dict = ordered_json::object();
    for (const auto& field : FIELDS) {
        // ordered_json keeps insertion order, so the table's order becomes the order of the keys.
        dict[std::string(field.key)] =
            std::visit([&](auto m) { return to_json(fields_.*m); }, field.member);
    }
    return dict;
}

Result Result::from_dict(const ordered_json& dict) {
    if (!dict.is_object()) {
        throw ResultError("A result must be a JSON object, got " + std::string(dict.type_name()));
    }
    // Unknown keys are looked for before any field is read, so a dictionary with both a misspelled
    // and a missing key is reported for the unknown one.
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (find_field(it.key()) == nullptr) {
            throw ResultError("Unknown result field: " + it.key());
        }
    }
    Fields fields;
    for (const auto& field : FIELDS) {
        const auto it = dict.find(std::string(field.key));
        if (it == dict.end()) {
            if (is_required(field.member)) {
                throw ResultError("Missing result field: " + std::string(field.key));
            }
            // The member keeps its default, which is an empty optional.
            continue;
        }
        if (!assign(fields, field.member, *it)) {
            // The offending value is quoted in the message. The replace handler substitutes
            // invalid UTF-8 bytes; with the default strict handler dump would throw its own
            // type_error instead of letting the ResultError out.
            throw ResultError("Result field " + std::string(field.key) +
                              " has a value of the wrong type: " +
                              it->dump(-1, ' ', false, ordered_json::error_handler_t::replace));
        }
    }
    // The constructor puts the duration through its plausibility check and computes the hash, so a
    // result read back follows the same rules as one built by a provider.
    return Result(std::move(fields));
}

Result Result::from_data_dump(std::string_view text) {
    ordered_json dict;
    // Only the parsing is guarded. Text that is valid JSON but no object, such as a bare number,
    // passes here and is refused by from_dict.
    try {
        dict = parse_outside_json<ordered_json>(text);
    } catch (const ordered_json::parse_error& error) {
        throw ResultError(std::string("Result data is not JSON: ") + error.what());
    }
    return from_dict(dict);
}

}  // namespace tunara
