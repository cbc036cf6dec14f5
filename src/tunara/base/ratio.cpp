// The similarity of two sequences from their longest common subsequence:
// the insertions and deletions that turn one into the other number
// len1 + len2 - 2 * LCS. The LCS length comes from the bit-parallel
// recurrence over 64-bit words (one bit per element of the shorter
// sequence, carries rippling across words for long ones), so a title pair
// costs a few hundred word operations instead of a table of len1 * len2 cells.
//
// Titles are short. When the shorter side fits one word, the whole
// computation stays on the stack (on the bytes themselves when both texts
// are ASCII) and is cheaper than a memo lookup would be: hashing both texts,
// taking a lock and copying the key cost more than the recurrence. Only
// pairs whose shorter side needs several words per row are remembered.

#include "tunara/base/ratio.hpp"
#include "tunara/base/memo.hpp"
#include "tunara/base/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace tunara {
namespace {

constexpr std::size_t WORD_BITS = 64;
// Texts up to this many bytes are decoded into buffers on the stack.
constexpr std::size_t STACK_TEXT_BYTES = 256;
constexpr std::int32_t ABSENT = -1;

char32_t symbol_of(char c) { return static_cast<unsigned char>(c); }
char32_t symbol_of(char32_t c) { return c; }
std::string_view symbol_of(const std::string& word) { return word; }

bool is_ascii(std::string_view text) {
    unsigned char seen = 0;
    for (const char c : text) seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

// The pattern bits of each ASCII character. Clearing the whole table would
// cost more than the rest of a title pair, so only the entries of the
// characters that occur are cleared: use() for every character of both
// sides before any add(); no other entry is ever read.
class AsciiMasks {
public:
    void use(char32_t c) { masks_[c] = 0; }
    void add(char32_t c, std::uint64_t bit) { masks_[c] |= bit; }
    [[nodiscard]] std::uint64_t get(char32_t c) const { return masks_[c]; }

private:
    std::array<std::uint64_t, 128> masks_;
};

// The pattern bits of each code point, for a pattern of at most one word.
// ASCII has a table of its own; other code points (at most 64 distinct ones)
// go to a small open-addressed table, set up only when one occurs.
class CodePointMasks {
public:
    void use(char32_t cp) {
        if (cp < 128) ascii_.use(cp);
    }
    void add(char32_t cp, std::uint64_t bit) {
        if (cp < 128) {
            ascii_.add(cp, bit);
            return;
        }
        if (!others_used_) {
            keys_.fill(0);  // 0 is ASCII, so never a key here
            others_used_ = true;
        }
        std::size_t slot = slot_of(cp);
        while (keys_[slot] != 0 && keys_[slot] != cp) slot = (slot + 1) % keys_.size();
        if (keys_[slot] == 0) {
            keys_[slot] = cp;
            values_[slot] = 0;
        }
        values_[slot] |= bit;
    }
    [[nodiscard]] std::uint64_t get(char32_t cp) const {
        if (cp < 128) return ascii_.get(cp);
        if (!others_used_) return 0;
        for (std::size_t slot = slot_of(cp); keys_[slot] != 0; slot = (slot + 1) % keys_.size()) {
            if (keys_[slot] == cp) return values_[slot];
        }
        return 0;
    }

private:
    static std::size_t slot_of(char32_t cp) {
        return static_cast<std::size_t>((cp * 0x9E3779B1U) >> 25);  // 7 bits: 128 slots
    }

    AsciiMasks ascii_;
    bool others_used_ = false;
    std::array<char32_t, 128> keys_;
    std::array<std::uint64_t, 128> values_;
};

// The pattern bits of each distinct word, for a pattern of at most one word
// of bits; word sequences are short, so a linear search beats hashing.
class WordMasks {
public:
    void use(std::string_view) {}
    void add(std::string_view word, std::uint64_t bit) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (words_[i] == word) {
                masks_[i] |= bit;
                return;
            }
        }
        words_[count_] = word;
        masks_[count_++] = bit;
    }
    [[nodiscard]] std::uint64_t get(std::string_view word) const {
        for (std::size_t i = 0; i < count_; ++i) {
            if (words_[i] == word) return masks_[i];
        }
        return 0;
    }

private:
    std::array<std::string_view, WORD_BITS> words_;
    std::array<std::uint64_t, WORD_BITS> masks_;
    std::size_t count_ = 0;
};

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
    std::uint32_t add(std::string_view word) {
        return ids_.try_emplace(word, next_).second ? next_++ : ids_[word];
    }
    std::int32_t find(std::string_view word) const {
        const auto it = ids_.find(word);
        return it == ids_.end() ? ABSENT : static_cast<std::int32_t>(it->second);
    }
    std::size_t size() const { return next_; }

private:
    std::unordered_map<std::string_view, std::uint32_t> ids_;
    std::uint32_t next_ = 0;
};

template <class Element>
struct Alphabet;
template <>
struct Alphabet<char> {  // only ever ASCII
    using Ids = CodePointIds;
};
template <>
struct Alphabet<char32_t> {
    using Masks = CodePointMasks;
    using Ids = CodePointIds;
};
template <>
struct Alphabet<std::string> {
    using Masks = WordMasks;
    using Ids = WordIds;
};

// LCS length when the pattern has at most WORD_BITS elements: one word per
// row, no carries.
template <class Element>
std::size_t lcs_one_word(std::span<const Element> pattern, std::span<const Element> text) {
    typename Alphabet<Element>::Masks masks;
    for (const Element& element : pattern) masks.use(symbol_of(element));
    for (const Element& element : text) masks.use(symbol_of(element));
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        masks.add(symbol_of(pattern[i]), std::uint64_t{1} << i);
    }
    // Zero bits of row mark the pattern positions used by the LCS so far.
    std::uint64_t row = ~std::uint64_t{0};
    for (const Element& element : text) {
        const std::uint64_t u = row & masks.get(symbol_of(element));
        row = (row + u) | (row - u);
    }
    std::uint64_t used = ~row;
    if (pattern.size() < WORD_BITS) used &= (std::uint64_t{1} << pattern.size()) - 1;
    return static_cast<std::size_t>(std::popcount(used));
}

// The same on ASCII bytes, with a table per thread that is all zero between
// calls: only the pattern's entries are written, and cleared again after.
template <>
std::size_t lcs_one_word(std::span<const char> pattern, std::span<const char> text) {
    thread_local std::array<std::uint64_t, 128> masks{};
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        masks[static_cast<unsigned char>(pattern[i])] |= std::uint64_t{1} << i;
    }
    std::uint64_t row = ~std::uint64_t{0};
    for (const char c : text) {
        const std::uint64_t u = row & masks[static_cast<unsigned char>(c)];
        row = (row + u) | (row - u);
    }
    for (const char c : pattern) masks[static_cast<unsigned char>(c)] = 0;
    std::uint64_t used = ~row;
    if (pattern.size() < WORD_BITS) used &= (std::uint64_t{1} << pattern.size()) - 1;
    return static_cast<std::size_t>(std::popcount(used));
}

// LCS length of a pattern of dense symbol ids (0 .. alphabet-1) and a text
// whose elements are those ids or ABSENT for symbols the pattern lacks.
std::size_t lcs_many_words(const std::vector<std::uint32_t>& pattern, std::size_t alphabet,
                           const std::vector<std::int32_t>& text) {
    const std::size_t m = pattern.size();
    const std::size_t words = (m + WORD_BITS - 1) / WORD_BITS;
    // match[symbol * words + w]: bits of the pattern positions holding symbol.
    std::vector<std::uint64_t> match(alphabet * words, 0);
    for (std::size_t i = 0; i < m; ++i) {
        match[pattern[i] * words + i / WORD_BITS] |= std::uint64_t{1} << (i % WORD_BITS);
    }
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
        if (w == words - 1 && m % WORD_BITS != 0) {
            used &= (std::uint64_t{1} << (m % WORD_BITS)) - 1;
        }
        lcs += static_cast<std::size_t>(std::popcount(used));
    }
    return lcs;
}

// Symbol ids for the elements of two sequences: dense over the pattern,
// ABSENT in the text for elements the pattern lacks.
template <class Element>
std::size_t lcs_long(std::span<const Element> pattern, std::span<const Element> text) {
    typename Alphabet<Element>::Ids ids;
    std::vector<std::uint32_t> pattern_ids;
    pattern_ids.reserve(pattern.size());
    for (const Element& element : pattern) pattern_ids.push_back(ids.add(symbol_of(element)));
    std::vector<std::int32_t> text_ids;
    text_ids.reserve(text.size());
    for (const Element& element : text) text_ids.push_back(ids.find(symbol_of(element)));
    return lcs_many_words(pattern_ids, ids.size(), text_ids);
}

// Length of the shared prefix, and of the shared suffix of what is left.
template <class Element>
std::pair<std::size_t, std::size_t> shared_affixes(std::span<const Element> a,
                                                   std::span<const Element> b) {
    std::size_t prefix = 0;
    const std::size_t shorter = std::min(a.size(), b.size());
    while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    return {prefix, suffix};
}

// The same for bytes, eight at a time: title pairs often share a long
// start (the artist) or end.
std::uint64_t load_word(const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

std::pair<std::size_t, std::size_t> shared_byte_affixes(std::span<const char> a,
                                                        std::span<const char> b) {
    if constexpr (std::endian::native != std::endian::little) {
        return shared_affixes(a, b);
    }
    constexpr std::size_t STEP = sizeof(std::uint64_t);
    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t prefix = 0;
    while (prefix + STEP <= shorter) {
        const std::uint64_t diff = load_word(&a[prefix]) ^ load_word(&b[prefix]);
        if (diff != 0) {
            prefix += static_cast<std::size_t>(std::countr_zero(diff)) / 8;
            break;
        }
        prefix += STEP;
    }
    if (prefix + STEP > shorter) {
        while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
    }
    std::size_t suffix = 0;
    const std::size_t rest = shorter - prefix;
    while (suffix + STEP <= rest) {
        const std::uint64_t diff = load_word(&a[a.size() - suffix - STEP]) ^
                                   load_word(&b[b.size() - suffix - STEP]);
        if (diff != 0) {
            suffix += static_cast<std::size_t>(std::countl_zero(diff)) / 8;
            return {prefix, suffix};
        }
        suffix += STEP;
    }
    while (suffix < rest && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) ++suffix;
    return {prefix, suffix};
}

template <class Element>
std::size_t lcs_of(std::span<const Element> a, std::span<const Element> b) {
    // A shared prefix and suffix belong to every LCS; strip them first.
    std::pair<std::size_t, std::size_t> affixes;
    if constexpr (std::is_same_v<Element, char>) {
        affixes = shared_byte_affixes(a, b);
    } else {
        affixes = shared_affixes(a, b);
    }
    const auto [prefix, suffix] = affixes;
    const std::size_t affix = prefix + suffix;
    a = a.subspan(prefix, a.size() - affix);
    b = b.subspan(prefix, b.size() - affix);
    const auto pattern = a.size() <= b.size() ? a : b;
    const auto text = a.size() <= b.size() ? b : a;
    if (pattern.empty()) return affix;
    if (pattern.size() <= WORD_BITS) return affix + lcs_one_word(pattern, text);
    return affix + lcs_long(pattern, text);
}

double indel_ratio(std::size_t lcs, std::size_t total) {
    if (total == 0) {
        return 100.0;
    }
    const std::size_t distance = total - 2 * lcs;
    return 100.0 * (1.0 - static_cast<double>(distance) / static_cast<double>(total));
}

double code_point_ratio(std::span<const char32_t> a, std::span<const char32_t> b) {
    return indel_ratio(lcs_of(a, b), a.size() + b.size());
}

double text_ratio(std::string_view s1, std::string_view s2) {
    if (is_ascii(s1) && is_ascii(s2)) {
        return indel_ratio(lcs_of(std::span<const char>(s1), std::span<const char>(s2)),
                           s1.size() + s2.size());
    }
    if (s1.size() <= STACK_TEXT_BYTES && s2.size() <= STACK_TEXT_BYTES) {
        std::array<char32_t, STACK_TEXT_BYTES> a;
        std::array<char32_t, STACK_TEXT_BYTES> b;
        const std::size_t n1 = decode_utf8_to(s1, a.data());
        const std::size_t n2 = decode_utf8_to(s2, b.data());
        return code_point_ratio({a.data(), n1}, {b.data(), n2});
    }
    const std::u32string a = decode_utf8(s1);
    const std::u32string b = decode_utf8(s2);
    return code_point_ratio(a, b);
}

double words_ratio(const std::vector<std::string>& s1, const std::vector<std::string>& s2) {
    return indel_ratio(lcs_of(std::span<const std::string>(s1), std::span<const std::string>(s2)),
                       s1.size() + s2.size());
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
    // No side has more code points than bytes, so a shorter side of at most
    // one word of bytes always takes the one-word path.
    if (std::min(s1->size(), s2->size()) <= WORD_BITS) {
        return text_ratio(*s1, *s2);
    }
    return text_memo().get_or_compute(TextPairView(*s1, *s2),
                                      [&] { return text_ratio(*s1, *s2); });
}

double ratio(const std::vector<std::string>& s1, const std::vector<std::string>& s2) {
    if (std::min(s1.size(), s2.size()) <= WORD_BITS) {
        return words_ratio(s1, s2);
    }
    return words_memo().get_or_compute(WordsPair(s1, s2), [&] { return words_ratio(s1, s2); });
}

}  // namespace tunara
