/*
 * Walks UTF-8 text one sequence at a time. sequence_length is the single judge of what is well
 * formed; the decoding, counting, cutting and replacing functions step by its result, or by one
 * byte when it returns 0, and so agree on where characters begin. A malformed byte decodes to a
 * value in the surrogate range, which well-formed text cannot yield, and append_utf8 recognises
 * that value and writes the original byte back.
 */
#include "tunara/base/utf8.hpp"

namespace tunara {
namespace {

constexpr char32_t ESCAPED_BYTE_BASE = 0xDC80;

// Length of the well-formed sequence at text[i], or 0 when it is malformed.
std::size_t sequence_length(std::string_view text, std::size_t i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        out = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, and continuation bytes cannot lead, so both
    // fall through to the 0 below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is malformed; checking first keeps the loop below
    // inside the text.
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: for C3 A9, 0x03 shifted left by six plus 0x29
        // gives 0xE9, é.
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    out = value;
    return length;
}

}  // namespace

std::size_t decode_utf8_to(std::string_view text, char32_t* out) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = sequence_length(text, i, cp);
        if (n == 0) {
            out[count++] = ESCAPED_BYTE_BASE + static_cast<unsigned char>(text[i]);
            // Only one byte is skipped, so a good character after a broken one survives: E3 81 41
            // gives two escaped bytes and then A.
            ++i;
        } else {
            out[count++] = cp;
            i += n;
        }
    }
    return count;
}

std::u32string decode_utf8(std::string_view text) {
    // Sized for the worst case of one code point per byte, then cut to the number written.
    std::u32string out(text.size(), U'\0');
    out.resize(decode_utf8_to(text, out.data()));
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Must come before the length tests, since these values would otherwise be written as three
    // bytes: 0xDD7F gives back the byte 0xFF.
    if (cp >= ESCAPED_BYTE_BASE + 0x80 && cp <= ESCAPED_BYTE_BASE + 0xFF) {
        out.push_back(static_cast<char>(cp - ESCAPED_BYTE_BASE));
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view code_points) {
    std::string out;
    out.reserve(code_points.size());
    for (const char32_t cp : code_points) {
        append_utf8(out, cp);
    }
    return out;
}

std::size_t utf8_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        char32_t cp = 0;
        const std::size_t n = sequence_length(text, i, cp);
        i += n == 0 ? 1 : n;
    }
    return count;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_code_points) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < max_code_points; ++count) {
        char32_t cp = 0;
        const std::size_t n = sequence_length(text, i, cp);
        i += n == 0 ? 1 : n;
    }
    return text.substr(0, i);
}

std::string_view utf8_prefix_bytes(std::string_view text, std::size_t max_bytes) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t n = sequence_length(text, i, cp);
        const std::size_t next = i + (n == 0 ? 1 : n);
        // Tested before i moves, so the cut stays on a boundary: "aé" with max_bytes 2 gives "a",
        // as é would end at 3.
        if (next > max_bytes) break;
        i = next;
    }
    return text.substr(0, i);
}

std::string replace_malformed_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = sequence_length(text, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace tunara
