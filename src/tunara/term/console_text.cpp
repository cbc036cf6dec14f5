// Part of the console unit (console.hpp).
// Styled text and its width on the terminal.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "tunara/term/console.hpp"

namespace tunara {

// Spans are half-open byte ranges into plain, not cell positions. An empty style or an empty text
// adds none, so a span made here covers at least one byte.
Text::Text(std::string plain_, std::string style) : plain(std::move(plain_)) {
    if (!style.empty() && !plain.empty()) {
        spans.push_back({0, plain.size(), std::move(style)});
    }
}

void Text::append(std::string_view text, std::string_view style) {
    const std::size_t start = plain.size();
    plain.append(text);
    if (!style.empty() && !text.empty()) {
        spans.push_back({start, plain.size(), std::string(style)});
    }
}

void Text::append(const Text& other) {
    const std::size_t offset = plain.size();
    plain += other.plain;
    for (const Span& span : other.spans) {
        spans.push_back({span.start + offset, span.end + offset, span.style});
    }
}

// The end is clamped to the text, so a caller may pass a huge value to mean "up to the end"; an
// empty or reversed range is ignored.
void Text::stylize(std::string_view style, std::size_t start, std::size_t end) {
    end = std::min(end, plain.size());
    if (style.empty() || start >= end) {
        return;
    }
    spans.push_back({start, end, std::string(style)});
}

// Both offsets are clamped, end first, so a start beyond it gives an empty Text. Spans are cut to
// the window and shifted to its origin: a span 0..3 seen through slice(2, 5) becomes 0..1.
Text Text::slice(std::size_t start, std::size_t end) const {
    end = std::min(end, plain.size());
    start = std::min(start, end);
    Text out;
    out.plain = plain.substr(start, end - start);
    for (const Span& span : spans) {
        const std::size_t a = std::max(span.start, start);
        const std::size_t b = std::min(span.end, end);
        if (a < b) {
            out.spans.push_back({a - start, b - start, span.style});
        }
    }
    return out;
}

// Yields at least one line, even for empty text, and a trailing newline yields an empty last line:
// "a\n" gives "a" and "".
std::vector<Text> Text::split_lines() const {
    std::vector<Text> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t newline = plain.find('\n', start);
        if (newline == std::string::npos) {
            lines.push_back(slice(start, plain.size()));
            break;
        }
        lines.push_back(slice(start, newline));
        start = newline + 1;
    }
    return lines;
}

std::size_t Text::cell_length() const { return cell_len(plain); }

std::size_t cell_len(std::string_view text) {
    std::size_t cells = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i past what it read, also for a malformed sequence, so the loop makes
        // progress on any input.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            cells += 1;  // a broken byte still takes a cell once replaced
            continue;
        }
        // Control characters, newline and tab among them, count as zero cells.
        if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
            continue;
        }
        const auto category = static_cast<UCharCategory>(u_charType(c));
        if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK ||
            category == U_FORMAT_CHAR) {
            continue;
        }
        // East Asian characters of ambiguous width fall into the one-cell case.
        const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
        cells += (width == U_EA_WIDE || width == U_EA_FULLWIDTH) ? 2 : 1;
    }
    return cells;
}

}  // namespace tunara
