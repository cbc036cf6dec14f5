/*
 * Checks the small text helpers by value: trimming, splitting and joining, lowercasing, replacing
 * and quoting. The inputs include the edges of the rules, such as empty text, blanks outside the
 * chosen set and UTF-8 sequences.
 */
#include "tunara/base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tunara {
namespace {

TEST(Text, TrimCutsOnlyTheNamedBlanks) {
    struct Case {
        std::string_view text;
        std::string_view blank_set;
        std::string_view expected;
    };
    // The blank set decides what goes: the tab stays with SPACES and the form feed with LINE. The
    // UTF-8 no-break space, bytes c2 a0, stays even with WHITESPACE.
    const Case cases[] = {
        {"  a b \n", blanks::WHITESPACE, "a b"},
        {"\f\v x \t", blanks::WHITESPACE, "x"},
        {" \t\r\n", blanks::WHITESPACE, ""},
        {"", blanks::WHITESPACE, ""},
        {" a\t", blanks::SPACES, "a\t"},
        {"\tname: value\r\n", blanks::LINE, "name: value"},
        {"\fx\f", blanks::LINE, "\fx\f"},
        {" \tx\n", blanks::SPACE_AND_TAB, "x\n"},
        {"\xc2\xa0x\xc2\xa0", blanks::WHITESPACE, "\xc2\xa0x\xc2\xa0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim(c.text, c.blank_set), c.expected) << '"' << c.text << '"';
    }
}

TEST(Text, SplitKeepsEmptyPiecesAndJoinPutsThemBack) {
    EXPECT_EQ(split("a,,b", ','), (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_EQ(split("", ','), (std::vector<std::string_view>{""}));
    EXPECT_EQ(split(",", ','), (std::vector<std::string_view>{"", ""}));
    for (const std::string text : {"a,,b", "", ",", "one"}) {
        EXPECT_EQ(join(split(text, ','), ","), text);
    }
    EXPECT_EQ(join(std::vector<std::string>{"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(join(std::vector<std::string>{"", "b"}, "/"), "/b");
    // Unlike split, a run of blanks counts as one separator and gives no empty words.
    EXPECT_EQ(split_words(" a  b\n\tc "), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(split_words(" \n "), std::vector<std::string>{});
}

TEST(Text, AsciiLowerLeavesOtherBytesAlone) {
    EXPECT_EQ(ascii_lower("MiXeD 123"), "mixed 123");
    // The literal is in two parts because a hex escape takes in every hex digit that follows, and
    // B is one.
    EXPECT_EQ(ascii_lower("\xc3\x80" "B"), "\xc3\x80" "b");  // "ÀB": only the B changes
}

TEST(Text, ReplaceAllReplacesEveryOccurrenceOnce) {
    EXPECT_EQ(replace_all("it's 'x'", "'", "'\\''"), "it'\\''s '\\''x'\\''");
    EXPECT_EQ(replace_all("aa", "a", "aa"), "aaaa");  // replacements are not searched again
    EXPECT_EQ(replace_all("abcabc", "bc", ""), "aa");
    EXPECT_EQ(replace_all("none", "x", "y"), "none");
    EXPECT_EQ(replace_all("keep", "", "y"), "keep");
}

TEST(Text, QuoteReprQuotesLikePython) {
    EXPECT_EQ(quote_repr("plain"), "'plain'");
    // Double quotes are chosen when the text holds a single quote and no double one. With both,
    // single quotes stay and the inner one is escaped.
    EXPECT_EQ(quote_repr("it's"), "\"it's\"");
    EXPECT_EQ(quote_repr("it's \"x\""), "'it\\'s \"x\"'");
    EXPECT_EQ(quote_repr("a\\b\n\t\x01"), "'a\\\\b\\n\\t\\x01'");
    EXPECT_EQ(quote_repr("Beyonc\xc3\xa9"), "'Beyonc\xc3\xa9'");
}

}  // namespace
}  // namespace tunara
