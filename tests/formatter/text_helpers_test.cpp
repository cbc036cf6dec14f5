/*
 * Checks the helpers that turn text into durations, milliseconds and argument lists. The two time
 * helpers treat bad input differently: parse_duration gives zero, while to_ms throws. The argument
 * tests cover quoting first, then how a user's words join the default options and how a quoting
 * error is reported.
 */
#include "support/expect_error.hpp"
#include "tunara/base/shell_split.hpp"
#include "tunara/formatter/formatter.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tunara {
namespace {

TEST(ParseDuration, ReadsSecondsMinutesAndHoursFromTheRight) {
    // Fields count from the right as seconds, minutes and hours: "25:36:59" is 25*3600 + 36*60 +
    // 59 = 92219. A fourth field is not even read as a number, so "x" there does no harm, but a
    // bad field among the last three makes the whole result zero.
    const std::pair<std::optional<std::string>, double> cases[] = {
        {"3:05", 185.0},
        {"25:36:59", 92219.0},
        {"1:02:03:04", 7384.0},  // the leftmost field is ignored
        {"x:1:02:03", 3723.0},
        {"42", 42.0},
        {"", 0.0},
        {"3.5", 0.0},
        {"3:x", 0.0},
        {"::", 0.0},
        {std::nullopt, 0.0},
    };
    for (const auto& [text, seconds] : cases) {
        EXPECT_EQ(parse_duration(text), seconds) << text.value_or("<absent>");
    }
}

TEST(ToMs, CombinesTheParts) {
    // The ms part is a count, not a decimal fraction: "50" adds 50, giving 62000 + 50.
    EXPECT_EQ(to_ms({.min = "01", .sec = "02", .ms = "50"}), 62050);
    EXPECT_EQ(to_ms({.hour = 1}), 3600000);
    // Each part may be text or an integer, mixed freely in one call.
    EXPECT_EQ(to_ms({.hour = "1", .min = 2, .sec = std::int64_t{3}, .ms = 4}), 3723004);
    EXPECT_EQ(to_ms({}), 0);
    EXPECT_ERROR((void)to_ms({.sec = "1.5"}), FormatterError, "Invalid sec value: '1.5'");
}

TEST(ToMs, ATimeBeyondWhatMillisecondsHoldIsAnError) {
    // 18 digits of minutes pass the number reader and overflow on the way.
    EXPECT_ERROR((void)to_ms({.min = "111111111111111111", .ms = "99"}), FormatterError,
                 "Invalid time: too long to count in milliseconds");
    EXPECT_ERROR((void)to_ms({.hour = std::numeric_limits<std::int64_t>::max()}), FormatterError,
                 "Invalid time: too long to count in milliseconds");
    // The sum would be -9223372036854775809, one below the smallest 64-bit value. The next case
    // lands exactly on the largest and must still pass.
    EXPECT_ERROR((void)to_ms({.sec = "-9223372036854775", .ms = "-809"}), FormatterError,
                 "Invalid time: too long to count in milliseconds");
    EXPECT_EQ(to_ms({.sec = "9223372036854775", .ms = "807"}),
              std::numeric_limits<std::int64_t>::max());
}

TEST(ShellSplit, FollowsShellQuoting) {
    using Words = std::vector<std::string>;
    // Inside double quotes a backslash escapes a quote, dollar or backtick but stays before "n";
    // inside single quotes it is plain text. Empty quotes make an empty word, and variables,
    // globs, tildes and # are left unexpanded.
    const std::pair<std::string, Words> cases[] = {
        {"a b\t c\n", {"a", "b", "c"}},
        {"'a b' \"c d\"", {"a b", "c d"}},
        {"a\\ b c\\\\d", {"a b", "c\\d"}},
        {R"("a\"b" "x\$y\`z" "keep\n")", {"a\"b", "x$y`z", "keep\\n"}},
        {R"('no \escapes "here"')", {"no \\escapes \"here\""}},
        {"'' \"\" x''", {"", "", "x"}},
        {"a'b'\"c\"d", {"abcd"}},
        {R"('it'\''s')", {"it's"}},
        {"$HOME *.mp3 ~ #c", {"$HOME", "*.mp3", "~", "#c"}},
        {"line\\\njoined", {"linejoined"}},
        {"end\\", {"end\\"}},
        {"   ", {}},
    };
    for (const auto& [text, words] : cases) {
        EXPECT_EQ(shell_split(text), words) << text;
    }
    EXPECT_ERROR((void)shell_split("a 'b"), ShellSplitError, "unbalanced quote");
    // The escaped quote does not close the string, so it counts as unbalanced.
    EXPECT_ERROR((void)shell_split("a \"b\\\""), ShellSplitError, "unbalanced quote");
}

TEST(ArgsToExtractorOptions, AppendsTheUsersWordsAfterTheDefaults) {
    const std::vector<std::string> defaults = {"-f", "bestaudio", "--retries", "5"};
    EXPECT_EQ(args_to_extractor_options(std::nullopt, defaults), defaults);
    // A repeated option does not replace the default: both -f pairs stay, the user's last.
    EXPECT_EQ(args_to_extractor_options("--proxy 'socks5://h:1' -f \"best audio\"", defaults),
              (std::vector<std::string>{"-f", "bestaudio", "--retries", "5", "--proxy",
                                        "socks5://h:1", "-f", "best audio"}));
    EXPECT_EQ(args_to_extractor_options("--no-check-certificates"),
              (std::vector<std::string>{"--no-check-certificates"}));
}

TEST(ArgsToExtractorOptions, UnbalancedQuoteIsAClearError) {
    // The caller gets ExtractorArgsError rather than ShellSplitError, with the reason and the full
    // input in its message.
    EXPECT_ERROR((void)args_to_extractor_options("--format 'best"), ExtractorArgsError,
                 "Could not read --extraction-args: unbalanced quote in \"--format 'best\"");
}

}  // namespace
}  // namespace tunara
