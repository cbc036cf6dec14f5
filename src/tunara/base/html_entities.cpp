/*
 * Replaces character references in a single left-to-right pass. decode_html_entities copies
 * ordinary bytes through and hands each '&' to decode_one, which either appends the decoded
 * character and returns how many input bytes it used, or returns 0 with the output untouched, so
 * that the '&' is copied like any other byte. Decoded output is not scanned again: "&amp;lt;"
 * becomes "&lt;", not "<".
 */
#include "tunara/base/html_entities.hpp"

#include "tunara/base/utf8.hpp"

#include <libxml/HTMLparser.h>

#include <array>

namespace tunara {
namespace {

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Browsers read numeric references to the C1 controls as windows-1252.
constexpr std::array<char32_t, 32> WINDOWS_1252_C1 = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    // Setting bit 0x20 folds 'A'..'F' onto 'a'..'f', so 'F' gives 15. Only meaningful for
    // characters that passed is_hex.
    return (c | 0x20) - 'a' + 10;
}

char32_t numeric_character(std::uint64_t value, bool overflow) {
    if (overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return REPLACEMENT_CHARACTER;
    }
    if (value >= 0x80 && value <= 0x9F) {
        // "&#128;" arrives as 0x80 and takes index 0, the euro sign U+20AC.
        return WINDOWS_1252_C1[value - 0x80];
    }
    return static_cast<char32_t>(value);
}

// Decodes the reference at text[at] ('&') into out; returns its length, or 0
// when there is none.
std::size_t decode_one(std::string_view text, std::size_t at, std::string& out) {
    std::size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const std::size_t digits_start = i;
        std::uint64_t value = 0;
        bool overflow = false;
        while (i < text.size() && (hex ? is_hex(text[i]) : is_digit(text[i]))) {
            value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(hex_value(text[i]));
            overflow = overflow || value > 0x10FFFF;
            // Pinned just past the limit, so a digit string of any length cannot wrap the 64-bit
            // value back into range.
            if (overflow) value = 0x110000;
            ++i;
        }
        if (i == digits_start) {
            return 0;
        }
        // The semicolon is optional for numeric references: "&#233 " decodes too, and the blank
        // stays in the text.
        if (i < text.size() && text[i] == ';') ++i;
        append_utf8(out, numeric_character(value, overflow));
        return i - at;
    }
    if (i >= text.size() || !is_alpha(text[i])) {
        return 0;
    }
    const std::size_t name_start = i;
    while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]))) ++i;
    // Names do need it, which keeps "AT&T" and "?a=1&lt=2" as they are.
    if (i >= text.size() || text[i] != ';') {
        return 0;
    }
    const std::string name(text.substr(name_start, i - name_start));
    if (name == "apos") {  // not among the HTML 4 names, yet common
        out.push_back('\'');
        return i + 1 - at;
    }
    const htmlEntityDesc* entity = htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()));
    if (entity == nullptr) {
        return 0;
    }
    append_utf8(out, static_cast<char32_t>(entity->value));
    // i stands on the semicolon, so one more counts it: "&lt;" at offset 0 ends with i = 3 and
    // returns 4.
    return i + 1 - at;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
    if (text.find('&') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            if (const std::size_t n = decode_one(text, i, out); n > 0) {
                i += n;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

}  // namespace tunara
