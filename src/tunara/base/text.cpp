/*
 * Cuts, lowers, replaces and quotes text with plain byte searches, apart from unicode_lower, which
 * goes through ICU. The functions share no state and do not call one another. trim and split
 * return views, so the caller's text must outlive their results; the others return strings of
 * their own.
 */
#include "tunara/base/text.hpp"

#include <unicode/unistr.h>

#include <cstdio>

namespace tunara {

std::string_view trim(std::string_view text, std::string_view blank_set) {
    const auto first = text.find_first_not_of(blank_set);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blank_set);
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (true) {
        const auto at = text.find(separator);
        // Taken before the end test, so what follows the last separator counts even when empty:
        // "a," gives "a" and "". With no separator left, npos takes the whole rest.
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

std::vector<std::string> split_on(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t at = text.find(separator); at != std::string_view::npos;
         at = text.find(separator, start)) {
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    pieces.emplace_back(text.substr(start));
    return pieces;
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t at = text.find_first_not_of(blanks::WHITESPACE);
    while (at != std::string_view::npos) {
        const std::size_t end = text.find_first_of(blanks::WHITESPACE, at);
        // A word that touches the end of the text has no blank after it: substr then takes the
        // rest, and npos in `at` ends the loop.
        words.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
        at = end == std::string_view::npos ? end : text.find_first_not_of(blanks::WHITESPACE, end);
    }
    return words;
}

std::string unicode_lower(std::string_view text) {
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower()
        .toUTF8String(lowered);
    return lowered;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    // An empty `from` would match at the same place forever, so it skips the loop and the text
    // comes back unchanged.
    for (std::size_t at; !from.empty() && (at = text.find(from, start)) != std::string_view::npos;
         start = at + from.size()) {
        out.append(text.substr(start, at - start)).append(to);
    }
    return out.append(text.substr(start));
}

std::string quote_repr(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // Text with both kinds of quote gets single quotes, and the single quotes inside it are
    // escaped below.
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    for (const char c : text) {
        // Unsigned, because where char is signed the bytes of UTF-8 letters are negative, would
        // pass the test for less than 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == quote) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

}  // namespace tunara
