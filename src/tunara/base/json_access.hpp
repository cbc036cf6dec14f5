#pragma once
// Reading web answers whose members may be missing, and whose numbers may
// lie far outside what the program keeps them in. For .cpp files only: it
// pulls in the whole JSON library.

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace tunara {

// The member of an object, or null when the object lacks it (or is no object).
inline const nlohmann::ordered_json& json_member(const nlohmann::ordered_json& object,
                                                 std::string_view key) {
    static const nlohmann::ordered_json none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// What becomes of a number beyond the range of the integer it is read into.
enum class OutOfRange {
    // No value: for identifiers, where any value in range would name
    // something else.
    reject,
    // The nearest value in range: for counts, where "more than can be held"
    // is still nearly right.
    clamp,
};

// A JSON number as a whole number of type T. Services write whole numbers
// as floats at times (12.0, 1.2e4): a float is truncated toward zero. No
// value for anything but a number, for NaN, and (with reject) for a number
// beyond the range of T, 1e20 or 1e300 for a 64-bit T.
//
//   json_integer<std::int64_t>(entry["id"])                       // rejects
//   json_integer<std::int64_t>(entry["plays"], OutOfRange::clamp)
template <std::integral T, class Json>
std::optional<T> json_integer(const Json& value, OutOfRange out_of_range = OutOfRange::reject) {
    using Limits = std::numeric_limits<T>;
    const auto beyond = [&](bool below) -> std::optional<T> {
        if (out_of_range == OutOfRange::reject) return std::nullopt;
        return below ? Limits::min() : Limits::max();
    };
    if (value.is_number_unsigned()) {
        const auto number = value.template get<std::uint64_t>();
        return std::in_range<T>(number) ? std::optional<T>(static_cast<T>(number)) : beyond(false);
    }
    if (value.is_number_integer()) {
        const auto number = value.template get<std::int64_t>();
        return std::in_range<T>(number) ? std::optional<T>(static_cast<T>(number)) : beyond(number < 0);
    }
    if (!value.is_number_float()) return std::nullopt;
    const double number = std::trunc(value.template get<double>());
    if (std::isnan(number)) return std::nullopt;
    // Both bounds are powers of two (or zero), so exact as doubles; the
    // upper one is one past the largest value.
    const double lowest = static_cast<double>(Limits::min());
    const double past_highest = std::ldexp(1.0, Limits::digits);
    if (number < lowest) return beyond(true);
    if (number >= past_highest) return beyond(false);
    return static_cast<T>(number);
}

// A count (plays, views, bytes): clamped to 0 and to the largest 64-bit
// value, so that a count too big to hold still sorts above every other.
template <class Json>
std::optional<std::int64_t> json_count(const Json& value) {
    const auto count = json_integer<std::int64_t>(value, OutOfRange::clamp);
    if (count && *count < 0) return 0;
    return count;
}

}  // namespace tunara
