/*
 * Pins down what callers can expect from Regex: how searches are anchored, how groups are read,
 * and what replacing does with empty matches and malformed UTF-8. A pattern that cannot be
 * compiled and a request for an unknown group both raise RegexError, while a failed match is just
 * an empty result.
 */
#include "tunara/base/regex.hpp"

#include "support/expect_error.hpp"

#include <gtest/gtest.h>

namespace tunara {
namespace {

TEST(Regex, LookbehindFindsTheLiteralTextOfATemplate) {
    // The lookbehind stops a run from starting right after "{", but "rtists" inside {artists}
    // would still pass it. The lookahead rules that out, since a "}" follows with no other brace
    // between.
    const Regex literal("(?<!{)[^{}]+(?![^{}]*})");
    EXPECT_EQ(literal.findall("{artists} - {title}.{output-ext}"),
              (std::vector<std::string>{" - ", "."}));
    EXPECT_EQ(literal.findall("Music/{album}/{title}"), (std::vector<std::string>{"Music/", "/"}));
}

TEST(Regex, SearchMatchAndFullmatchDifferInAnchoring) {
    const Regex word("\\w+");
    EXPECT_EQ(word.search("  Über straße")->group(), "Über");  // Unicode-aware \w
    EXPECT_EQ(word.search("  Über straße")->start(), 2u);
    EXPECT_EQ(word.search("ab cd", 2)->group(), "cd");
    EXPECT_FALSE(word.match("  x").has_value());
    EXPECT_TRUE(word.match("x  ").has_value());
    EXPECT_FALSE(word.fullmatch("x  ").has_value());
    EXPECT_TRUE(word.fullmatch("xyz").has_value());
    EXPECT_TRUE(Regex("straSSE", {.caseless = true}).contains("Straße straSSe"));
}

TEST(Regex, GroupsByNumberAndName) {
    const Regex time("(?:(?P<min>\\d+):)?(?P<sec>\\d+)\\.(?P<ms>\\d+)");
    auto m = time.search("at 12.50");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group_count(), 3u);
    // A group that took no part still counts in group_count() but reads differently per accessor:
    // nullopt, an empty string, or npos as its start.
    EXPECT_FALSE(m->matched(1));
    EXPECT_EQ(m->optional_group("min"), std::nullopt);
    EXPECT_EQ(m->group("min"), "");
    EXPECT_EQ(m->start(1), std::string::npos);
    EXPECT_EQ(m->group("sec"), "12");
    EXPECT_EQ(m->group(3), "50");
    EXPECT_ERROR((void)m->group("nope"), RegexError, "No such group: nope");
    EXPECT_ERROR((void)m->group(4), RegexError, "No such group: 4");
}

TEST(Regex, IteratesOverEmptyMatchesOnce) {
    // The four results are the empty match before "a", the "x", the empty match between "x" and
    // "b", and the one at the end.
    EXPECT_EQ(Regex("x*").findall("axb"), (std::vector<std::string>{"", "x", "", ""}));
    EXPECT_EQ(Regex("x*").replace("axb", "-"), "-a--b-");
    // Empty matches advance by whole characters, so no separator lands inside a multi-byte one.
    EXPECT_EQ(Regex("").replace("日本", "|"), "|日|本|");
}

TEST(Regex, ReplacesWithTextOrFunctionAndCount) {
    const Regex digits("\\d+");
    EXPECT_EQ(digits.replace("a1b22c333", "#"), "a#b#c#");
    EXPECT_EQ(digits.replace("a1b22c333", "#", 2), "a#b#c333");
    EXPECT_EQ(digits.replace("a1b22", [](const RegexMatch& m) { return "<" + m.group() + ">"; }),
              "a<1>b<22>");
    EXPECT_EQ(digits.replace("$1 \\0", "x"), "$x \\x");  // replacement text is literal
}

TEST(Regex, MalformedUtf8NeverMatchesAndNeverFails) {
    const std::string subject = "a\xff\xfe b\xc3";
    EXPECT_EQ(Regex(".").findall(subject), (std::vector<std::string>{"a", " ", "b"}));
    // Even a negated class skips the malformed bytes: only the space is replaced, and the bytes
    // pass through unchanged.
    EXPECT_EQ(Regex("[^a-z]+").replace(subject, "-"), "a\xff\xfe-b\xc3");
}

TEST(Regex, BadPatternIsARegexError) {
    EXPECT_THROW(Regex("(unclosed"), RegexError);
    EXPECT_THROW(Regex("[z-a]"), RegexError);
}

TEST(Regex, EscapeMakesTextLiteral) {
    const std::string text = "a.b*c(d)[e]{f}$^|?+\\ é";
    EXPECT_TRUE(Regex(Regex::escape(text)).fullmatch(text));
    EXPECT_FALSE(Regex(Regex::escape("a.b")).contains("axb"));
}

}  // namespace
}  // namespace tunara
