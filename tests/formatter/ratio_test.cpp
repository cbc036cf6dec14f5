#include "tunara/formatter/formatter.hpp"
#include "tunara/base/utf8.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tunara {
namespace {

double round2(double value) { return std::round(value * 100.0) / 100.0; }

// Textbook dynamic-programming LCS, to check the bit-parallel one against.
template <class Seq>
std::size_t reference_lcs(const Seq& a, const Seq& b) {
    std::vector<std::size_t> row(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = 0;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = a[i - 1] == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return row[b.size()];
}

TEST(Ratio, TextsByCodePoint) {
    struct Case {
        std::string a, b;
        double expected;
    };
    const Case cases[] = {
        {"amberstatic-velvetorchard", "amberstatic", 61.11},
        {"", "", 100.0},
        {"abc", "", 0.0},
        {"abc", "abc", 100.0},
        {"abc", "abd", 66.67},
        {"ABC", "abc", 0.0},          // no case folding
        {"héllo", "hello", 80.0},     // é is one element, not two bytes
        {"日本語", "日本", 80.0},
        {"kitten", "sitting", 61.54},  // LCS "ittn": 2*4/13
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(round2(ratio(c.a, c.b)), c.expected) << c.a << " | " << c.b;
        EXPECT_DOUBLE_EQ(ratio(c.a, c.b), ratio(c.b, c.a)) << c.a << " | " << c.b;
    }
}

TEST(Ratio, AbsentSideGivesZero) {
    EXPECT_EQ(ratio(std::nullopt, "abc"), 0.0);
    EXPECT_EQ(ratio("abc", std::nullopt), 0.0);
    EXPECT_EQ(ratio(std::nullopt, std::nullopt), 0.0);
    const std::optional<std::string> present = "x";
    const std::optional<std::string> absent;
    EXPECT_EQ(ratio(present, present), 100.0);
    EXPECT_EQ(ratio(present, absent), 0.0);
}

TEST(Ratio, WordSequencesCompareWholeWords) {
    using Words = std::vector<std::string>;
    EXPECT_DOUBLE_EQ(ratio(Words{"a", "b", "c"}, Words{"a", "c"}), 80.0);
    EXPECT_DOUBLE_EQ(ratio(Words{}, Words{}), 100.0);
    EXPECT_DOUBLE_EQ(ratio(Words{"x"}, Words{}), 0.0);
    EXPECT_DOUBLE_EQ(ratio(Words{"hello world"}, Words{"hello", "world"}), 0.0);
    EXPECT_DOUBLE_EQ(ratio(Words{"love", "song"}, Words{"song", "love"}), 50.0);
    // The word table and the text table must not mix up their entries.
    EXPECT_DOUBLE_EQ(ratio("ab", "ab"), 100.0);
    EXPECT_DOUBLE_EQ(ratio(Words{"ab"}, Words{"a", "b"}), 0.0);
}

TEST(Ratio, MatchesPlainLcsOnLongAndRepetitiveTexts) {
    // Small alphabets and lengths across several 64-bit words exercise the
    // carries between words; shared prefixes and suffixes the affix stripping.
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        const std::size_t alphabet = 1 + random() % 6;
        const auto make = [&](std::size_t length) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + random() % alphabet));
            return text;
        };
        std::string a = make(random() % 300);
        std::string b = make(random() % 300);
        if (round % 3 == 0) {
            const std::string shared = make(random() % 70);
            a = shared + a + shared;
            b = shared + b;
        }
        const double expected = a.empty() && b.empty()
                                    ? 100.0
                                    : 100.0 * (1.0 - static_cast<double>(a.size() + b.size() -
                                                                         2 * reference_lcs(a, b)) /
                                                         static_cast<double>(a.size() + b.size()));
        ASSERT_DOUBLE_EQ(ratio(a, b), expected) << a << " | " << b;
    }
}

TEST(Ratio, MatchesPlainLcsWhenTextsDifferInOnePlace) {
    // Shared starts and ends of every length, around the one difference: the
    // stripping of common affixes must stop exactly there.
    const std::string base = "the-lamplighters-paper-lanterns-live-at-harbour-hall";
    const auto expected = [](const std::string& a, const std::string& b) {
        return a.empty() && b.empty() ? 100.0
                                      : 200.0 * static_cast<double>(reference_lcs(a, b)) /
                                            static_cast<double>(a.size() + b.size());
    };
    for (std::size_t length = 0; length <= base.size(); ++length) {
        const std::string a = base.substr(0, length);
        for (std::size_t at = 0; at <= length; ++at) {
            std::string changed = a;
            if (at < length) changed[at] = 'X';
            std::string inserted = a;
            inserted.insert(at, "X");
            std::string removed = a;
            if (at < length) removed.erase(at, 1);
            for (const std::string* b : {&changed, &inserted, &removed}) {
                ASSERT_NEAR(ratio(a, *b), expected(a, *b), 1e-9) << a << " | " << *b;
                ASSERT_NEAR(ratio(*b, a), expected(a, *b), 1e-9) << *b << " | " << a;
            }
        }
    }
}

TEST(Ratio, MatchesPlainLcsOnTextsBeyondAscii) {
    // ASCII mixed with two-, three- and four-byte characters and a malformed
    // byte; many distinct code points crowd the table of the short path, and
    // lengths run from a few characters to past the stack buffers.
    std::vector<std::string> alphabet = {"a", "b", " ", "-", "\xff"};
    for (char32_t cp : {U'\u00e9', U'\u00fc', U'\u0416', U'\u3042', U'\u6771', U'\U0001F3B5'}) {
        std::string text;
        append_utf8(text, cp);
        alphabet.push_back(text);
    }
    for (char32_t cp = 0x4E00; cp < 0x4E00 + 90; ++cp) {
        std::string text;
        append_utf8(text, cp);
        alphabet.push_back(text);
    }
    std::mt19937 random(4321);
    for (int round = 0; round < 400; ++round) {
        const std::size_t used = 2 + random() % (alphabet.size() - 1);  // 2 .. all of them
        const auto make = [&](std::size_t length) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % used];
            return text;
        };
        const std::size_t limit = round % 4 == 0 ? 200 : 70;
        std::string a = make(random() % limit);
        std::string b = make(random() % limit);
        if (round % 3 == 0) {
            const std::string shared = make(random() % 10);
            a = shared + a + shared;
            b = shared + b;
        }
        const std::u32string ca = decode_utf8(a);
        const std::u32string cb = decode_utf8(b);
        const double expected =
            ca.empty() && cb.empty()
                ? 100.0
                : 200.0 * static_cast<double>(reference_lcs(ca, cb)) / static_cast<double>(ca.size() + cb.size());
        ASSERT_NEAR(ratio(a, b), expected, 1e-9) << a << " | " << b;
        ASSERT_EQ(ratio(a, b), ratio(b, a)) << a << " | " << b;
    }
}

TEST(Ratio, WordSequencesMatchPlainLcs) {
    std::mt19937 random(99);
    const std::vector<std::string> vocabulary = {"the", "a", "love", "song", "remix", "live"};
    for (int round = 0; round < 100; ++round) {
        std::vector<std::string> a(random() % 150), b(random() % 150);
        for (auto& w : a) w = vocabulary[random() % vocabulary.size()];
        for (auto& w : b) w = vocabulary[random() % vocabulary.size()];
        if (a.empty() && b.empty()) continue;
        const double expected =
            200.0 * static_cast<double>(reference_lcs(a, b)) / static_cast<double>(a.size() + b.size());
        ASSERT_NEAR(ratio(a, b), expected, 1e-9);
    }
}

}  // namespace
}  // namespace tunara
