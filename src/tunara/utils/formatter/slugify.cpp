#include "tunara/utils/formatter/slugify.hpp"
#include "tunara/base/html_entities.hpp"
#include "tunara/base/memo.hpp"
#include "tunara/base/romaji.hpp"
#include "tunara/base/transliterate.hpp"
#include "tunara/base/utf8.hpp"

#include <functional>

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

std::string compute_slug(std::string_view text) {
    const std::string decoded = decode_html_entities(text);
    if (!JAP_REGEX.contains(decoded)) {
        return plain_slug(decoded);
    }
    return plain_slug(romanize(decoded));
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

std::string slugify(std::string_view text) {
    return slug_memo().get_or_compute(text, [&] { return compute_slug(text); });
}

}  // namespace tunara
