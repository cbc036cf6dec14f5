// Whole numbers read from web answers, whatever size the answer claims.

#include "tunara/base/json_access.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace tunara {
namespace {

using json = nlohmann::json;
// This is 2^63 - 1, which a double cannot hold; the nearest double is 2^63, already one too large.
// The lower limit, -2^63, is exact as a double.
constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

TEST(JsonInteger, RejectsOrClampsWhatA64BitIntegerCannotHold) {
    // The two expectations for one text: what the default call gives, and what it gives when asked
    // to clamp. They differ only for numbers outside the range.
    struct Case {
        const char* text;
        std::optional<std::int64_t> rejected;
        std::optional<std::int64_t> clamped;
    };
    // Fractions are cut toward zero, so 215.9 gives 215 and -3.7 gives -3. Clamping helps only
    // numbers: strings, null, booleans and arrays give no value either way, even the string "12".
    const Case cases[] = {
        {"12", 12, 12},
        {"12.0", 12, 12},
        {"215.9", 215, 215},
        {"-3.7", -3, -3},
        {"1e20", std::nullopt, MAX},
        {"1e300", std::nullopt, MAX},
        {"-1e300", std::nullopt, MIN},
        {"9223372036854775807", MAX, MAX},
        // One past the largest: the reader keeps it unsigned.
        {"9223372036854775808", std::nullopt, MAX},
        {"18446744073709551615", std::nullopt, MAX},
        // 2^63 and -2^63 written as floats.
        {"9.223372036854775808e18", std::nullopt, MAX},
        {"-9.223372036854775808e18", MIN, MIN},
        {"\"12\"", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const json value = json::parse(c.text);
        EXPECT_EQ(json_integer<std::int64_t>(value), c.rejected);
        EXPECT_EQ(json_integer<std::int64_t>(value, OutOfRange::clamp), c.clamped);
        // The ordered kind of JSON value must be read by the same rules.
        EXPECT_EQ(json_integer<std::int64_t>(nlohmann::ordered_json::parse(c.text)), c.rejected);
    }
    // NaN lies on neither side of the range, so there is no limit to clamp it to. It is built from
    // a double because JSON text has no way to write it.
    for (double odd : {std::nan(""), -std::nan("")}) {
        EXPECT_EQ(json_integer<std::int64_t>(json(odd), OutOfRange::clamp), std::nullopt);
    }
    EXPECT_EQ(json_integer<std::int64_t>(json(INFINITY), OutOfRange::clamp), MAX);
    EXPECT_EQ(json_integer<std::int64_t>(json(-INFINITY)), std::nullopt);
}

TEST(JsonInteger, TheRangeIsThatOfTheTypeAskedFor) {
    EXPECT_EQ(json_integer<int>(json::parse("2147483647")), 2147483647);
    EXPECT_EQ(json_integer<int>(json::parse("2147483648")), std::nullopt);
    EXPECT_EQ(json_integer<int>(json::parse("3e9"), OutOfRange::clamp), 2147483647);
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, and the
    // minus sign is applied only after the literal is read.
    EXPECT_EQ(json_integer<int>(json::parse("-3e9"), OutOfRange::clamp), -2147483647 - 1);
    EXPECT_EQ(json_integer<std::uint64_t>(json::parse("18446744073709551615")),
              std::numeric_limits<std::uint64_t>::max());
    // This is 2^64, one past the largest unsigned value. A double cannot tell the two apart, so
    // the limit itself must not be compared as a double that was rounded up.
    EXPECT_EQ(json_integer<std::uint64_t>(json::parse("1.8446744073709551616e19")), std::nullopt);
    EXPECT_EQ(json_integer<std::uint64_t>(json::parse("-1")), std::nullopt);
    EXPECT_EQ(json_integer<std::uint64_t>(json::parse("-1"), OutOfRange::clamp), 0u);
}

// Counts are clamped on both sides: -5 becomes 0 and 1e20 becomes MAX. Something that is no number
// still gives no value, so an unknown count is not mistaken for zero.
TEST(JsonCount, NeverNegativeAndAtMostTheLargestCount) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"182734", 182734}, {"7.0", 7},  {"-5", 0},          {"-1e300", 0},
        {"1e20", MAX},      {"1e300", MAX}, {"null", std::nullopt}, {"\"9\"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(json_count(json::parse(text)), expected) << text;
    }
}

}  // namespace
}  // namespace tunara
