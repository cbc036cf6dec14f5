// Most titles are plain ASCII. Their slug is one pass over the bytes, cheaper
// than looking it up in a memo, so only texts that need the transliterator or
// the Japanese reader (several microseconds each) are remembered.

#include "tunara/base/slugify.hpp"
#include "tunara/base/detail/slugify_detail.hpp"
#include "tunara/base/html_entities.hpp"
#include "tunara/base/memo.hpp"
#include "tunara/base/romaji.hpp"
#include "tunara/base/transliterate.hpp"
#include "tunara/base/utf8.hpp"

#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace tunara {

const Regex JAP_REGEX(
    "[\\x{3000}-\\x{303f}\\x{3040}-\\x{309f}\\x{30a0}-\\x{30ff}\\x{ff00}-\\x{ff9f}"
    "\\x{4e00}-\\x{9faf}\\x{3400}-\\x{4dbf}]");
const Regex DISALLOWED_REGEX("[^-a-zA-Z0-9\\!\\@\\$]+");

namespace {

bool is_japanese(char32_t cp) {
    return (cp >= 0x3000 && cp <= 0x30FF) || (cp >= 0xFF00 && cp <= 0xFF9F) ||
           (cp >= 0x4E00 && cp <= 0x9FAF) || (cp >= 0x3400 && cp <= 0x4DBF);
}

// Transliterated, lower-cased, disallowed runs as single hyphens, no hyphens
// at the ends.
std::string plain_slug(std::string_view text) {
    std::string ascii = transliterate_to_ascii(text);
    for (char& c : ascii) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::string hyphenated = DISALLOWED_REGEX.replace(ascii, "-");
    std::string slug;
    slug.reserve(hyphenated.size());
    for (const char c : hyphenated) {
        if (c == '-' && (slug.empty() || slug.back() == '-')) {
            continue;
        }
        slug.push_back(c);
    }
    while (!slug.empty() && slug.back() == '-') {
        slug.pop_back();
    }
    return slug;
}

// Japanese runs replaced by their romaji. The converter separates the words
// inside a run with blanks, which become the hyphens between consecutive
// Japanese words; text next to a run joins its first or last word as it is.
std::string romanize(std::string_view text) {
    const std::u32string code_points = decode_utf8(text);
    std::string out;
    std::u32string run;
    const auto flush = [&] {
        if (!run.empty()) {
            out += japanese_to_romaji(encode_utf8(run));
            run.clear();
        }
    };
    for (const char32_t cp : code_points) {
        if (is_japanese(cp)) {
            run.push_back(cp);
        } else {
            flush();
            append_utf8(out, cp);
        }
    }
    flush();
    return out;
}

bool is_ascii(std::string_view text) {
    unsigned char seen = 0;
    for (const char c : text) seen |= static_cast<unsigned char>(c);
    return seen < 0x80;
}

// What each ASCII character becomes in a slug: itself or its lower case,
// or 0 for a character that separates words (hyphens included).
constexpr std::array<char, 128> SLUG_CHARACTERS = [] {
    std::array<char, 128> table{};
    for (char c = 'a'; c <= 'z'; ++c) table[static_cast<unsigned char>(c)] = c;
    for (char c = 'A'; c <= 'Z'; ++c) table[static_cast<unsigned char>(c)] = static_cast<char>(c - 'A' + 'a');
    for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = c;
    for (const char c : {'!', '@', '$'}) table[static_cast<unsigned char>(c)] = c;
    return table;
}();

// plain_slug of ASCII text, where transliteration changes nothing. Every
// hyphen written stands for at least one separating character, so the slug
// is never longer than the text.
std::string slug_of_ascii(std::string_view text) {
    std::string slug(text.size(), '\0');
    char* const begin = slug.data();
    char* out = begin;
    bool separated = false;
    for (const char c : text) {
        const char kept = SLUG_CHARACTERS[static_cast<unsigned char>(c)];
        if (kept == 0) {
            separated = true;
            continue;
        }
        if (separated && out != begin) *out++ = '-';
        separated = false;
        *out++ = kept;
    }
    slug.resize(static_cast<std::size_t>(out - begin));
    return slug;
}

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

using SlugMemo = LruMemo<std::string, std::string, TextHash, std::equal_to<>>;

SlugMemo& slug_memo() {
    static SlugMemo memo;
    return memo;
}

}  // namespace

namespace formatter_detail {

std::optional<std::string> ascii_slug(std::string_view text) {
    if (!is_ascii(text)) return std::nullopt;
    if (text.find('&') == std::string_view::npos) return slug_of_ascii(text);
    // A reference may stand for any character ("&eacute;", "&#26481;").
    const std::string decoded = decode_html_entities(text);
    if (!is_ascii(decoded)) return std::nullopt;
    return slug_of_ascii(decoded);
}

std::string general_slug(std::string_view text) {
    const std::string decoded = decode_html_entities(text);
    if (!JAP_REGEX.contains(decoded)) {
        return plain_slug(decoded);
    }
    return plain_slug(romanize(decoded));
}

}  // namespace formatter_detail

std::string slugify(std::string_view text) {
    if (auto slug = formatter_detail::ascii_slug(text)) return std::move(*slug);
    return slug_memo().get_or_compute(text, [&] { return formatter_detail::general_slug(text); });
}

}  // namespace tunara
