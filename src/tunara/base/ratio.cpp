// The similarity of two sequences from their longest common subsequence:
// the insertions and deletions that turn one into the other number
// len1 + len2 - 2 * LCS. The LCS length comes from the bit-parallel
// recurrence over 64-bit words (one bit per element of the shorter
// sequence, carries rippling across words for long ones), so a pair costs
// len1 * len2 / 64 word steps instead of a table of len1 * len2 cells.
//
// Nothing is remembered between calls. The pairs compared here are titles,
// names and short word lists; for them the recurrence, once a shared start
// and end are stripped (eight bytes at a time), costs less than a memo does
// to consult: hashing both texts, taking a lock shared by every worker,
// copying the key on a miss. Only long pairs that differ all along would
// gain from one, and no caller asks for such a pair again and again. The
// tables of the recurrence are kept per thread, so a pair allocates nothing
// once its thread has seen one as long.

#include "tunara/base/ratio.hpp"
#include "tunara/base/utf8.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tunara {
namespace {

constexpr std::size_t WORD_BITS = 64;
// Texts up to this many bytes are decoded into buffers on the stack.
constexpr std::size_t STACK_TEXT_BYTES = 256;

char32_t symbol_of(char32_t c) { return c; }
std::string_view symbol_of(const std::string& word) { return word; }

// Eight bytes at a time: a byte loop is not vectorised at -O2, and over a
// long text this test would cost more than the rest of the ratio.
bool is_ascii(std::string_view text) {
    std::uint64_t seen = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        seen |= word;
    }
    for (; at < text.size(); ++at) seen |= static_cast<unsigned char>(text[at]);
    return (seen & 0x8080808080808080ULL) == 0;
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

template <class Element>
struct Alphabet;
template <>
struct Alphabet<char32_t> {
    using Masks = CodePointMasks;
};
template <>
struct Alphabet<std::string> {
    using Masks = WordMasks;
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

// Pattern bits for a pattern of several words: one row of `words` 64-bit
// words per distinct symbol of the pattern, the bits of the positions that
// hold it. The storage is kept per thread, so once a thread has compared a
// pair this long no later pair allocates.
class BlockRows {
public:
    explicit BlockRows(std::size_t words) : words_(words), bits_(storage()) { bits_.clear(); }
    BlockRows(const BlockRows&) = delete;
    BlockRows& operator=(const BlockRows&) = delete;

    [[nodiscard]] std::size_t words() const { return words_; }
    // A new row, all zero; rows are numbered from 1 so that 0 can mean none.
    std::uint32_t add() {
        bits_.resize(bits_.size() + words_);
        return static_cast<std::uint32_t>(bits_.size() / words_);
    }
    void set(std::uint32_t row, std::size_t position) {
        bits_[(row - 1) * words_ + position / WORD_BITS] |= std::uint64_t{1}
                                                            << (position % WORD_BITS);
    }
    [[nodiscard]] const std::uint64_t* get(std::uint32_t row) const {
        return row == 0 ? nullptr : &bits_[(row - 1) * words_];
    }

private:
    static std::vector<std::uint64_t>& storage() {
        thread_local std::vector<std::uint64_t> bits;
        return bits;
    }

    std::size_t words_;
    std::vector<std::uint64_t>& bits_;
};

// Row numbers of code points: a flat table for ASCII, an open-addressed
// table with linear probing for the rest, sized for the non-ASCII code
// points the pattern has (at most half full). The ASCII table is cleared
// whole; texts long enough to come here make that cheap against the rows.
class CodePointRows {
public:
    explicit CodePointRows(std::size_t non_ascii) : keys_(storage().keys), rows_(storage().rows) {
        ascii_.fill(0);
        keys_.clear();
        if (non_ascii == 0) return;
        std::size_t capacity = 16;
        while (capacity < 2 * non_ascii) capacity *= 2;
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        mask_ = capacity - 1;
        keys_.assign(capacity, 0);  // 0 is ASCII, so never a key here
        rows_.assign(capacity, 0);
    }
    [[nodiscard]] std::uint32_t find(char32_t cp) const {
        if (cp < ascii_.size()) return ascii_[cp];
        if (keys_.empty()) return 0;
        for (std::size_t slot = slot_of(cp);; slot = (slot + 1) & mask_) {
            if (keys_[slot] == cp) return rows_[slot];
            if (keys_[slot] == 0) return 0;
        }
    }
    std::uint32_t add(char32_t cp, BlockRows& rows) {
        if (cp < ascii_.size()) {
            if (ascii_[cp] == 0) ascii_[cp] = rows.add();
            return ascii_[cp];
        }
        std::size_t slot = slot_of(cp);
        while (keys_[slot] != 0 && keys_[slot] != cp) slot = (slot + 1) & mask_;
        if (keys_[slot] == 0) {
            keys_[slot] = cp;
            rows_[slot] = rows.add();
        }
        return rows_[slot];
    }

private:
    [[nodiscard]] std::size_t slot_of(char32_t cp) const {
        return static_cast<std::size_t>((std::uint64_t{cp} * 0x9E3779B97F4A7C15ULL) >> shift_);
    }

    // Kept per thread, like the rows, so that no pair allocates.
    struct Storage {
        std::vector<char32_t> keys;
        std::vector<std::uint32_t> rows;
    };
    static Storage& storage() {
        thread_local Storage storage;
        return storage;
    }

    std::array<std::uint32_t, 128> ascii_;
    unsigned shift_ = 0;
    std::size_t mask_ = 0;
    std::vector<char32_t>& keys_;
    std::vector<std::uint32_t>& rows_;
};

// Row numbers of whole words. Sequences of more than 64 words are rare, so
// a hash map is good enough.
class WordRows {
public:
    [[nodiscard]] std::uint32_t find(std::string_view word) const {
        const auto it = rows_.find(word);
        return it == rows_.end() ? 0 : it->second;
    }
    std::uint32_t add(std::string_view word, BlockRows& rows) {
        const auto [it, inserted] = rows_.try_emplace(word, 0);
        if (inserted) it->second = rows.add();
        return it->second;
    }

private:
    std::unordered_map<std::string_view, std::uint32_t> rows_;
};

template <class Element>
auto make_symbol_rows(std::span<const Element> pattern) {
    if constexpr (std::is_same_v<Element, std::string>) {
        return WordRows{};
    } else {
        std::size_t non_ascii = 0;
        for (const Element element : pattern) non_ascii += symbol_of(element) >= 128 ? 1 : 0;
        return CodePointRows(non_ascii);
    }
}

// a + b + carry, with the carry out of the word left in carry: one add with
// carry on x86-64, where GCC makes more of a 128-bit sum and spills the row
// of the fixed sizes to memory for it.
[[gnu::always_inline]] inline std::uint64_t add_with_carry(std::uint64_t a, std::uint64_t b,
                                                           std::uint64_t& carry) {
#if defined(__x86_64__)
    unsigned long long sum;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &sum);
    return sum;
#else
    const std::uint64_t partial = a + carry;
    const std::uint64_t sum = partial + b;
    carry = static_cast<std::uint64_t>(partial < a) | static_cast<std::uint64_t>(sum < b);
    return sum;
#endif
}

// Zero bits among the first pattern_size bits of row: the LCS length.
std::size_t used_bits(std::span<const std::uint64_t> row, std::size_t pattern_size) {
    std::size_t lcs = 0;
    for (std::size_t w = 0; w < row.size(); ++w) {
        std::uint64_t used = ~row[w];
        if (w == row.size() - 1 && pattern_size % WORD_BITS != 0) {
            used &= (std::uint64_t{1} << (pattern_size % WORD_BITS)) - 1;
        }
        lcs += static_cast<std::size_t>(std::popcount(used));
    }
    return lcs;
}

// One step of the recurrence of lcs_one_word on Words words of a longer
// row: the sum carries from each word into the next (carry in and out),
// the rest is word by word. The additions come one after the other, so that
// the carry can stay in the processor's flag between them.
template <std::size_t Words>
[[gnu::always_inline]] inline void step_words(std::uint64_t* row, const std::uint64_t* masks,
                                              std::uint64_t& carry) {
    std::array<std::uint64_t, Words> u;
    std::array<std::uint64_t, Words> rest;
    for (std::size_t w = 0; w < Words; ++w) {
        u[w] = row[w] & masks[w];
        rest[w] = row[w] - u[w];
    }
    for (std::size_t w = 0; w < Words; ++w) row[w] = add_with_carry(row[w], u[w], carry);
    for (std::size_t w = 0; w < Words; ++w) row[w] |= rest[w];
}

// The recurrence over a row of several words. masks_of(j) gives the pattern
// bits of the text's j-th element, or nullptr when the pattern lacks it (the
// row then stays as it is).
template <class MasksOf>
std::size_t lcs_blocks_any(std::size_t pattern_size, std::size_t words, std::size_t text_size,
                           const MasksOf& masks_of) {
    thread_local std::vector<std::uint64_t> state;
    state.assign(words, ~std::uint64_t{0});
    std::uint64_t* const row = state.data();
    for (std::size_t j = 0; j < text_size; ++j) {
        const std::uint64_t* masks = masks_of(j);
        if (masks == nullptr) continue;
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t v = row[w];
            const std::uint64_t u = v & masks[w];
            row[w] = add_with_carry(v, u, carry) | (v - u);
        }
    }
    return used_bits(state, pattern_size);
}

// The same for a fixed number of words, so that the row stays in registers.
template <std::size_t Words, class MasksOf>
std::size_t lcs_blocks_fixed(std::size_t pattern_size, std::size_t text_size,
                             const MasksOf& masks_of) {
    std::array<std::uint64_t, Words> row;
    row.fill(~std::uint64_t{0});
    for (std::size_t j = 0; j < text_size; ++j) {
        const std::uint64_t* masks = masks_of(j);
        if (masks == nullptr) continue;
        std::uint64_t carry = 0;
        step_words<Words>(row.data(), masks, carry);
    }
    return used_bits(row, pattern_size);
}

template <class MasksOf>
std::size_t lcs_blocks(std::size_t pattern_size, std::size_t words, std::size_t text_size,
                       const MasksOf& masks_of) {
    switch (words) {
        case 2:
            return lcs_blocks_fixed<2>(pattern_size, text_size, masks_of);
        case 3:
            return lcs_blocks_fixed<3>(pattern_size, text_size, masks_of);
        case 4:
            return lcs_blocks_fixed<4>(pattern_size, text_size, masks_of);
        case 5:
            return lcs_blocks_fixed<5>(pattern_size, text_size, masks_of);
        case 6:
            return lcs_blocks_fixed<6>(pattern_size, text_size, masks_of);
        case 7:
            return lcs_blocks_fixed<7>(pattern_size, text_size, masks_of);
        case 8:
            return lcs_blocks_fixed<8>(pattern_size, text_size, masks_of);
        default:
            return lcs_blocks_any(pattern_size, words, text_size, masks_of);
    }
}

std::size_t words_for(std::size_t pattern_size) {
    return (pattern_size + WORD_BITS - 1) / WORD_BITS;
}

// LCS length when the pattern needs several words per row. The text is
// looked up once into row pointers, so the recurrence itself does no
// hashing.
template <class Element>
std::size_t lcs_long(std::span<const Element> pattern, std::span<const Element> text) {
    BlockRows rows(words_for(pattern.size()));
    auto symbols = make_symbol_rows(pattern);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        rows.set(symbols.add(symbol_of(pattern[i]), rows), i);
    }
    thread_local std::vector<const std::uint64_t*> text_rows;
    text_rows.clear();
    text_rows.reserve(text.size());
    for (const Element& element : text) {
        text_rows.push_back(rows.get(symbols.find(symbol_of(element))));
    }
    return lcs_blocks(pattern.size(), rows.words(), text.size(),
                      [&](std::size_t j) { return text_rows[j]; });
}

// The same on ASCII bytes, with rows indexed by the byte itself: a table per
// thread, all zero between calls, of which only the pattern's rows are
// written and cleared again after.
template <>
std::size_t lcs_long(std::span<const char> pattern, std::span<const char> text) {
    const std::size_t words = words_for(pattern.size());
    thread_local std::vector<std::uint64_t> table;
    if (table.size() < 128 * words) table.resize(128 * words);
    // Which bytes the pattern has, kept in registers while the rows are
    // written (an array indexed by the byte would make each write wait for
    // the last).
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        table[c * words + i / WORD_BITS] |= std::uint64_t{1} << (i % WORD_BITS);
        const std::uint64_t bit = std::uint64_t{1} << (c % WORD_BITS);
        low |= c < WORD_BITS ? bit : 0;
        high |= c < WORD_BITS ? 0 : bit;
    }
    const std::array<std::uint64_t, 2> present{low, high};
    // Cleared on every way out: the row of the recurrence may need memory.
    struct Clear {
        std::vector<std::uint64_t>& table;
        const std::array<std::uint64_t, 2>& present;
        std::size_t words;
        ~Clear() {
            for (std::size_t half = 0; half < present.size(); ++half) {
                for (std::uint64_t bits = present[half]; bits != 0; bits &= bits - 1) {
                    const std::size_t c =
                        half * WORD_BITS + static_cast<std::size_t>(std::countr_zero(bits));
                    std::fill_n(&table[c * words], words, 0);
                }
            }
        }
    } clear{table, present, words};
    const std::uint64_t* const rows = table.data();
    return lcs_blocks(
        pattern.size(), words, text.size(), [&](std::size_t j) -> const std::uint64_t* {
            const auto c = static_cast<unsigned char>(text[j]);
            return (present[c / WORD_BITS] >> (c % WORD_BITS) & 1) != 0 ? rows + c * words
                                                                        : nullptr;
        });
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
    thread_local std::vector<char32_t> a;
    thread_local std::vector<char32_t> b;
    a.resize(std::max(a.size(), s1.size()));
    b.resize(std::max(b.size(), s2.size()));
    const std::size_t n1 = decode_utf8_to(s1, a.data());
    const std::size_t n2 = decode_utf8_to(s2, b.data());
    return code_point_ratio({a.data(), n1}, {b.data(), n2});
}

double words_ratio(const std::vector<std::string>& s1, const std::vector<std::string>& s2) {
    return indel_ratio(lcs_of(std::span<const std::string>(s1), std::span<const std::string>(s2)),
                       s1.size() + s2.size());
}

}  // namespace

double ratio(std::optional<std::string_view> s1, std::optional<std::string_view> s2) {
    if (!s1 || !s2) {
        return 0.0;
    }
    return text_ratio(*s1, *s2);
}

double ratio(const std::vector<std::string>& s1, const std::vector<std::string>& s2) {
    return words_ratio(s1, s2);
}

}  // namespace tunara
