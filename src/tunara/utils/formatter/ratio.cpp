// The similarity of two sequences from their longest common subsequence:
// the insertions and deletions that turn one into the other number
// len1 + len2 - 2 * LCS. The LCS length comes from the bit-parallel
// recurrence over 64-bit words (one bit per element of the shorter
// sequence, carries rippling across words for long ones), so a title pair
// costs a few hundred word operations instead of a table of len1 * len2 cells.

#include "tunara/utils/formatter/ratio.hpp"
#include "tunara/base/memo.hpp"
#include "tunara/base/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

namespace tunara {
namespace {

constexpr std::int32_t ABSENT = -1;

// LCS length of a pattern of dense symbol ids (0 .. alphabet-1) and a text
// whose elements are those ids or ABSENT for symbols the pattern lacks.
std::size_t lcs_length(const std::vector<std::uint32_t>& pattern, std::size_t alphabet,
                       const std::vector<std::int32_t>& text) {
    const std::size_t m = pattern.size();
    if (m == 0 || text.empty()) {
        return 0;
    }
    const std::size_t words = (m + 63) / 64;
    // match[symbol * words + w]: bits of the pattern positions holding symbol.
    std::vector<std::uint64_t> match(alphabet * words, 0);
    for (std::size_t i = 0; i < m; ++i) {
        match[pattern[i] * words + i / 64] |= std::uint64_t{1} << (i % 64);
    }
    // Zero bits of row mark the pattern positions used by the LCS so far.
    std::vector<std::uint64_t> row(words, ~std::uint64_t{0});
    for (const std::int32_t symbol : text) {
        if (symbol == ABSENT) {
            continue;  // matches nothing: the row stays as it is
        }
        const std::uint64_t* masks = &match[static_cast<std::size_t>(symbol) * words];
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t v = row[w];
            const std::uint64_t u = v & masks[w];
            const std::uint64_t x = v + carry;
            const std::uint64_t carry1 = x < carry ? 1 : 0;
            const std::uint64_t sum = x + u;
            const std::uint64_t carry2 = sum < u ? 1 : 0;
            carry = carry1 | carry2;
            row[w] = sum | (v - u);
        }
    }
    std::size_t lcs = 0;
    for (std::size_t w = 0; w < words; ++w) {
        std::uint64_t used = ~row[w];
        if (w == words - 1 && m % 64 != 0) {
            used &= (std::uint64_t{1} << (m % 64)) - 1;
        }
        lcs += static_cast<std::size_t>(std::popcount(used));
    }
    return lcs;
}

// Symbol ids for the elements of two sequences: dense over the shorter one
// (the pattern), ABSENT in the other for elements the pattern lacks.
template <class Sequence, class Map>
std::size_t lcs_of(const Sequence& a, const Sequence& b, Map ids) {
    // A shared prefix and suffix belong to every LCS; strip them first.
    std::size_t begin = 0;
    std::size_t end_a = a.size();
    std::size_t end_b = b.size();
    while (begin < end_a && begin < end_b && a[begin] == b[begin]) ++begin;
    while (end_a > begin && end_b > begin && a[end_a - 1] == b[end_b - 1]) --end_a, --end_b;
    const std::size_t affix = begin + (a.size() - end_a);

    const bool a_shorter = end_a - begin <= end_b - begin;
    const auto& pattern_src = a_shorter ? a : b;
    const auto& text_src = a_shorter ? b : a;
    const std::size_t p_end = a_shorter ? end_a : end_b;
    const std::size_t t_end = a_shorter ? end_b : end_a;

    std::vector<std::uint32_t> pattern;
    pattern.reserve(p_end - begin);
    for (std::size_t i = begin; i < p_end; ++i) {
        pattern.push_back(ids.add(pattern_src[i]));
    }
    std::vector<std::int32_t> text;
    text.reserve(t_end - begin);
    for (std::size_t i = begin; i < t_end; ++i) {
        text.push_back(ids.find(text_src[i]));
    }
    return affix + lcs_length(pattern, ids.size(), text);
}

class CodePointIds {
public:
    CodePointIds() { ascii_.fill(ABSENT); }
    std::uint32_t add(char32_t cp) {
        if (cp < ascii_.size()) {
            if (ascii_[cp] == ABSENT) ascii_[cp] = static_cast<std::int32_t>(next_++);
            return static_cast<std::uint32_t>(ascii_[cp]);
        }
        return others_.try_emplace(cp, next_).second ? next_++ : others_[cp];
    }
    std::int32_t find(char32_t cp) const {
        if (cp < ascii_.size()) return ascii_[cp];
        const auto it = others_.find(cp);
        return it == others_.end() ? ABSENT : static_cast<std::int32_t>(it->second);
    }
    std::size_t size() const { return next_; }

private:
    std::array<std::int32_t, 128> ascii_{};
    std::unordered_map<char32_t, std::uint32_t> others_;
    std::uint32_t next_ = 0;
};

class WordIds {
public:
    std::uint32_t add(const std::string& word) {
        return ids_.try_emplace(word, next_).second ? next_++ : ids_[word];
    }
    std::int32_t find(const std::string& word) const {
        const auto it = ids_.find(word);
        return it == ids_.end() ? ABSENT : static_cast<std::int32_t>(it->second);
    }
    std::size_t size() const { return next_; }

private:
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::uint32_t next_ = 0;
};

double indel_ratio(std::size_t lcs, std::size_t total) {
    if (total == 0) {
        return 100.0;
    }
    const std::size_t distance = total - 2 * lcs;
    return 100.0 * (1.0 - static_cast<double>(distance) / static_cast<double>(total));
}

double text_ratio(std::string_view s1, std::string_view s2) {
    const std::u32string a = decode_utf8(s1);
    const std::u32string b = decode_utf8(s2);
    return indel_ratio(lcs_of(a, b, CodePointIds{}), a.size() + b.size());
}

double words_ratio(const std::vector<std::string>& s1, const std::vector<std::string>& s2) {
    return indel_ratio(lcs_of(s1, s2, WordIds{}), s1.size() + s2.size());
}

template <class T>
std::size_t hash_pair(const T& first, const T& second) {
    const std::size_t h1 = std::hash<T>{}(first);
    const std::size_t h2 = std::hash<T>{}(second);
    return h1 ^ (h2 + 0x9e3779b97f4a7c15ULL + (h1 << 6) + (h1 >> 2));
}

using TextPair = std::pair<std::string, std::string>;
using TextPairView = std::pair<std::string_view, std::string_view>;

struct TextPairHash {
    using is_transparent = void;
    template <class P>
    std::size_t operator()(const P& pair) const noexcept {
        return hash_pair(std::string_view(pair.first), std::string_view(pair.second));
    }
};

struct TextPairEqual {
    using is_transparent = void;
    template <class P, class Q>
    bool operator()(const P& a, const Q& b) const noexcept {
        return std::string_view(a.first) == std::string_view(b.first) &&
               std::string_view(a.second) == std::string_view(b.second);
    }
};

using WordsPair = std::pair<std::vector<std::string>, std::vector<std::string>>;

struct WordsPairHash {
    std::size_t operator()(const WordsPair& pair) const noexcept {
        std::size_t h = pair.first.size();
        const auto mix = [&h](const std::string& word) {
            h ^= std::hash<std::string>{}(word) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        };
        for (const auto& word : pair.first) mix(word);
        h ^= 0xff51afd7ed558ccdULL;  // keeps (["a"], []) apart from ([], ["a"])
        for (const auto& word : pair.second) mix(word);
        return h;
    }
};

LruMemo<TextPair, double, TextPairHash, TextPairEqual>& text_memo() {
    static LruMemo<TextPair, double, TextPairHash, TextPairEqual> memo;
    return memo;
}

LruMemo<WordsPair, double, WordsPairHash>& words_memo() {
    static LruMemo<WordsPair, double, WordsPairHash> memo;
    return memo;
}

}  // namespace

double ratio(std::optional<std::string_view> s1, std::optional<std::string_view> s2) {
    if (!s1 || !s2) {
        return 0.0;
    }
    return text_memo().get_or_compute(TextPairView(*s1, *s2),
                                      [&] { return text_ratio(*s1, *s2); });
}

double ratio(const std::vector<std::string>& s1, const std::vector<std::string>& s2) {
    return words_memo().get_or_compute(WordsPair(s1, s2), [&] { return words_ratio(s1, s2); });
}

}  // namespace tunara
