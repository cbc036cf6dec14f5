#include "tunara/formatter/formatter.hpp"
#include "tunara/base/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

namespace tunara {
namespace {

// Lets the table give scores to two places: 11 shared characters out of 25 + 11 score 2*11/36 =
// 61.111..., which becomes 61.11.
double round2(double value) { return std::round(value * 100.0) / 100.0; }

// Textbook dynamic-programming LCS, to check the bit-parallel one against.
template <class Seq>
std::size_t reference_lcs(const Seq& a, const Seq& b) {
    // One row is enough: row[j] is the LCS length of the part of a read so far and the first j
    // elements of b. row[0] stays 0 for the empty prefix, so row[j - 1] is valid at j = 1, and an
    // empty b returns 0.
    std::vector<std::size_t> row(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = 0;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before it is overwritten, because the next column needs the previous row's
            // value as its diagonal.
            const std::size_t above = row[j];
            // At this point row[j] still belongs to the previous row and row[j - 1] already to the
            // current one. For "abc" and "abd" the row ends as 0 1 2 2, so the LCS is 2 and the
            // score 2*2/6 = 66.67.
            row[j] = a[i - 1] == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The ratio exactly as computed from an LCS length: the answer the
// bit-parallel LCS must reproduce bit for bit.
double ratio_from_lcs(std::size_t lcs, std::size_t total) {
    return total == 0
               ? 100.0
               : 100.0 * (1.0 - static_cast<double>(total - 2 * lcs) / static_cast<double>(total));
}

double reference_ratio(const std::string& a, const std::string& b) {
    const std::u32string ca = decode_utf8(a);
    const std::u32string cb = decode_utf8(b);
    return ratio_from_lcs(reference_lcs(ca, cb), ca.size() + cb.size());
}

// Alphabets for random texts, each element one code point: few and many
// letters, characters of two to four bytes in UTF-8, far more distinct
// code points than one word of bits has, and a malformed byte.
std::vector<std::string> alphabet(std::string_view kind) {
    std::vector<std::string> letters;
    const auto add = [&letters](char32_t from, char32_t to) {
        for (char32_t cp = from; cp <= to; ++cp) {
            std::string text;
            append_utf8(text, cp);
            letters.push_back(text);
        }
    };
    if (kind == "two letters") add(U'a', U'b');
    if (kind == "printable") add(U' ', U'~');
    if (kind == "accents") {
        add(U'a', U'e');
        add(U'\u00e0', U'\u00e5');
        add(U'\U0001F3B5', U'\U0001F3B7');
        letters.push_back("\xff");
    }
    if (kind == "many CJK") {
        add(U'\u4e00', U'\u4f8f');  // 400 of them
        add(U'a', U'c');
    }
    return letters;
}

std::string random_text(std::mt19937& random, const std::vector<std::string>& letters,
                        std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += letters[random() % letters.size()];
    return text;
}

TEST(Ratio, MatchesPlainLcsAroundWordBoundaries) {
    // Lengths in code points on both sides of one, two and many 64-bit words
    // (the shorter side sets the words per row), and far apart.
    const std::pair<std::size_t, std::size_t> lengths[] = {
        {0, 0},      {0, 65},    {1, 2048},  {63, 63},   {63, 64},     {64, 64},     {64, 65},
        {65, 65},    {65, 1000}, {127, 128}, {128, 128}, {128, 129},   {129, 129},   {129, 300},
        {200, 2048}, {400, 401}, {511, 513}, {577, 600}, {2048, 2048}, {2049, 2100},
    };
    std::mt19937 random(2027);
    for (const char* kind : {"two letters", "printable", "accents", "many CJK"}) {
        const auto letters = alphabet(kind);
        for (const auto& [la, lb] : lengths) {
            const std::string a = random_text(random, letters, la);
            const std::string b = random_text(random, letters, lb);
            const double expected = reference_ratio(a, b);
            ASSERT_EQ(ratio(a, b), expected) << kind << ' ' << la << " x " << lb;
            ASSERT_EQ(ratio(b, a), expected) << kind << ' ' << lb << " x " << la;
        }
    }
}

TEST(Ratio, MatchesPlainLcsOnAdversarialLongTexts) {
    const auto repeat = [](std::string_view unit, std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i) text += unit;
        return text;
    };
    struct Case {
        const char* what;
        std::string a, b;
    };
    const Case cases[] = {
        // Every step adds across all words of the row: carries ripple the
        // whole length.
        {"shifted halves", repeat("ab", 100), repeat("ba", 100)},
        {"one letter against runs", repeat("a", 130), repeat("b", 64) + repeat("a", 200)},
        {"runs against runs", repeat("aaaaaaab", 40), repeat("abbbbbbb", 45)},
        {"reversed", repeat("abcdefghij", 30),
         [&] {
             std::string r = repeat("abcdefghij", 30);
             std::reverse(r.begin(), r.end());
             return r;
         }()},
        // Nothing in common, or one side inside the other.
        {"disjoint", repeat("xy", 70), repeat("pq", 90)},
        {"subsequence", repeat("abc", 50), repeat("a-b-c-", 50)},
        {"equal but one end", "z" + repeat("ab", 1100), repeat("ab", 1100) + "z"},
        // The same letters in other scripts: only equal code points match.
        {"multi-byte runs", repeat("\u00e9\u3042", 70), repeat("\u3042\u00e9e", 60)},
        {"emoji against ASCII", repeat("\U0001F3B5a", 80), repeat("a\U0001F3B5\U0001F3B6", 70)},
    };
    for (const auto& c : cases) {
        const double expected = reference_ratio(c.a, c.b);
        ASSERT_EQ(ratio(c.a, c.b), expected) << c.what;
        ASSERT_EQ(ratio(c.b, c.a), expected) << c.what;
    }
}

TEST(Ratio, LongPairsLeaveNothingForTheNext) {
    // Tables kept from one call must not leak into the next: a pattern with
    // letters the next pattern lacks, and a next text full of them.
    const std::string first_a(150, 'q');
    const std::string first_b = std::string(150, 'q') + "\u00e9\u00e9";
    const std::string second_a = "abcd" + std::string(140, 'e');
    const std::string second_b = std::string(100, 'q') + "\u00e9" + "abcd" + std::string(100, 'e');
    for (int round = 0; round < 2; ++round) {
        (void)ratio(first_a + "\u00e9", first_b);
        (void)ratio(first_a, first_b + "x");
        EXPECT_EQ(ratio(second_a, second_b), reference_ratio(second_a, second_b));
        EXPECT_EQ(ratio(second_b, second_a), reference_ratio(second_a, second_b));
    }
}

TEST(Ratio, LongTextsFromSeveralThreadsGiveTheAnswerAlone) {
    std::mt19937 random(77);
    const auto ascii = alphabet("printable");
    const auto cjk = alphabet("many CJK");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < 24; ++i) {
        const auto& letters = i % 2 == 0 ? ascii : cjk;
        const std::size_t length = 65 + (i * 97) % 700;
        pairs.emplace_back(random_text(random, letters, length),
                           random_text(random, letters, length + i));
    }
    std::vector<double> alone;
    for (const auto& [a, b] : pairs) alone.push_back(ratio(a, b));

    constexpr int THREADS = 4;
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < 3 * pairs.size(); ++k) {
                const std::size_t i = (k * (t + 1) + t) % pairs.size();
                if (ratio(pairs[i].first, pairs[i].second) != alone[i]) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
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
        // Swapping the sides must not change the score; this is compared unrounded.
        EXPECT_DOUBLE_EQ(ratio(c.a, c.b), ratio(c.b, c.a)) << c.a << " | " << c.b;
    }
}

// Absent is not the same as empty: two empty texts score 100, two absent ones 0.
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
    // Order counts: only one of the two words can be kept in sequence, so 2*1/4 gives 50.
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
        // Between 1 and 6 letters. With one letter each text is a run of "a", and the LCS is
        // simply the shorter length.
        const std::size_t alphabet = 1 + random() % 6;
        const auto make = [&](std::size_t length) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i) text.push_back(static_cast<char>('a' + random() % alphabet));
            return text;
        };
        std::string a = make(random() % 300);
        std::string b = make(random() % 300);
        // Every third round a gets the shared text at both ends but b only at the start, so a
        // common prefix is certain while a common suffix is left to chance.
        if (round % 3 == 0) {
            const std::string shared = make(random() % 70);
            a = shared + a + shared;
            b = shared + b;
        }
        // Both lengths can be drawn as 0, and the formula would then divide by zero. Otherwise it
        // is one minus the distance over the total: with lengths 3 and 2 and an LCS of 2, the
        // distance is 5 - 4 = 1 and the score 100 * (1 - 1/5) = 80.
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
        // at runs up to length itself so that the insertion also lands behind the last character;
        // there the other two variants stay equal to a and must score 100. X does not occur in
        // base, so for length 4 a change scores 200*3/8 = 75 and a removal 200*3/7 = 85.71.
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

// One character beyond ASCII at every place of an otherwise ASCII text:
// in each byte of the words the text is tested by, and in the tail.
TEST(Ratio, OneCharacterBeyondAsciiAnywhereIsSeen) {
    const std::string plain = "harbour lights at night ";  // 24 bytes: three words
    for (std::size_t length : {7u, 8u, 17u, 24u}) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string text = plain.substr(0, length);
            text.replace(at, 1, "\u00e9");
            const std::string other = plain.substr(0, length);
            EXPECT_EQ(round2(ratio(text, other)), round2(reference_ratio(text, other)))
                << length << " bytes, beyond ASCII at " << at;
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
            // Only the first used entries are drawn, so low values give plain ASCII; the malformed
            // byte can appear from used = 5 and the CJK run from used = 12.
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
        // The reference must run on code points: on bytes, different characters could share part
        // of their encoding and the lengths would be wrong.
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

TEST(Ratio, LongWordSequencesMatchPlainLcs) {
    // More words than one 64-bit word has bits, from a few distinct words
    // and from more distinct ones than that.
    std::mt19937 random(64);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 300; ++i) vocabulary.push_back("w" + std::to_string(i));
    const std::pair<std::size_t, std::size_t> lengths[] = {
        {64, 65}, {65, 65}, {100, 128}, {129, 129}, {130, 400}};
    for (const std::size_t used : {std::size_t{3}, vocabulary.size()}) {
        for (const auto& [la, lb] : lengths) {
            std::vector<std::string> a(la), b(lb);
            for (auto& w : a) w = vocabulary[random() % used];
            for (auto& w : b) w = vocabulary[random() % used];
            const double expected = ratio_from_lcs(reference_lcs(a, b), a.size() + b.size());
            ASSERT_EQ(ratio(a, b), expected) << used << ' ' << la << " x " << lb;
            ASSERT_EQ(ratio(b, a), expected) << used << ' ' << lb << " x " << la;
        }
    }
}

TEST(Ratio, WordSequencesMatchPlainLcs) {
    std::mt19937 random(99);
    const std::vector<std::string> vocabulary = {"the", "a", "love", "song", "remix", "live"};
    for (int round = 0; round < 100; ++round) {
        std::vector<std::string> a(random() % 150), b(random() % 150);
        for (auto& w : a) w = vocabulary[random() % vocabulary.size()];
        for (auto& w : b) w = vocabulary[random() % vocabulary.size()];
        // The formula below would divide by zero here; the fixed cases cover two empty lists.
        if (a.empty() && b.empty()) continue;
        const double expected =
            200.0 * static_cast<double>(reference_lcs(a, b)) / static_cast<double>(a.size() + b.size());
        ASSERT_NEAR(ratio(a, b), expected, 1e-9);
    }
}

}  // namespace
}  // namespace tunara
