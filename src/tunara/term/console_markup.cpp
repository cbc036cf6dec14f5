// Part of the console unit (console.hpp).
// Console markup: "[style]text[/style]" tags and their escaping.

#include <algorithm>
#include <cstddef>

#include "tunara/term/console.hpp"
#include "tunara/base/text.hpp"

namespace tunara {
namespace {

// Digits and upper-case letters are left out, so "[0]" or "[INFO]" stays plain text. parse_markup
// and escape_markup both reach this test through tag_end; their round trip depends on agreeing
// about what a tag is.
bool starts_tag_name(char c) { return (c >= 'a' && c <= 'z') || c == '#' || c == '/' || c == '@'; }

// The position of the "]" that ends a tag opened by the "[" at `open`, or
// npos when no tag starts there.
std::size_t tag_end(std::string_view text, std::size_t open) {
    if (open + 1 >= text.size() || !starts_tag_name(text[open + 1])) {
        return std::string_view::npos;
    }
    for (std::size_t i = open + 2; i < text.size(); ++i) {
        if (text[i] == ']') {
            return i;
        }
        if (text[i] == '[') {
            return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// Stops at `floor`, the first byte not yet copied, so the callers' length arithmetic cannot run
// below zero and no backslash is counted twice.
std::size_t backslashes_before(std::string_view text, std::size_t pos, std::size_t floor) {
    std::size_t count = 0;
    while (pos > floor && text[pos - 1] == '\\') {
        --pos;
        ++count;
    }
    return count;
}

}  // namespace

Text parse_markup(std::string_view markup) {
    struct Open {
        std::string name;
        std::size_t start;
        std::size_t order;
    };
    struct Closed {
        Span span;
        std::size_t order;
    };
    Text text;
    std::vector<Open> open;
    std::vector<Closed> closed;
    std::size_t opened = 0;
    std::size_t literal_from = 0;

    // The span ends where the plain text ends now, so the literal text before a closing tag must
    // be appended first. A tag with nothing inside, as in "[bold][/]", leaves no span.
    auto close = [&](std::size_t index) {
        Open tag = std::move(open[index]);
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(index));
        if (tag.start < text.plain.size()) {
            closed.push_back({{tag.start, text.plain.size(), std::move(tag.name)}, tag.order});
        }
    };

    for (std::size_t i = 0; i < markup.size(); ++i) {
        if (markup[i] != '[') {
            continue;
        }
        const std::size_t end = tag_end(markup, i);
        if (end == std::string_view::npos) {
            continue;
        }
        // Each pair of backslashes becomes one, and an odd one left over makes the tag literal:
        // two before "[b]" give one backslash and a working tag, three give one backslash and the
        // text "[b]". Backslashes before a "[" that starts no tag are kept unchanged.
        const std::size_t slashes = backslashes_before(markup, i, literal_from);
        text.plain.append(markup.substr(literal_from, i - slashes - literal_from));
        text.plain.append(slashes / 2, '\\');
        const std::string_view tag = markup.substr(i, end + 1 - i);
        literal_from = end + 1;
        if (slashes % 2 == 1) {
            text.plain.append(tag);
        } else {
            const std::string_view content = trim(tag.substr(1, tag.size() - 2), blanks::SPACES);
            if (content.starts_with('/')) {
                const std::string_view name = trim(content.substr(1), blanks::SPACES);
                std::optional<std::size_t> match;
                // Searches from the innermost open tag outwards. Tags need not nest: in
                // "[a][b]x[/a]y" only "a" is closed, and "b" goes on to cover "y".
                for (std::size_t k = open.size(); k-- > 0;) {
                    if (name.empty() || open[k].name == name) {
                        match = k;
                        break;
                    }
                }
                if (match) {
                    close(*match);
                } else {
                    text.plain.append(tag);  // closes nothing: show it as written
                }
            } else {
                open.push_back({std::string(content), text.plain.size(), opened++});
            }
        }
        i = end;
    }
    text.plain.append(markup.substr(literal_from));
    // Tags never closed style everything up to the end of the text.
    while (!open.empty()) {
        close(open.size() - 1);
    }
    // Outer styles first so that the inner ones win where they overlap.
    std::stable_sort(closed.begin(), closed.end(), [](const Closed& a, const Closed& b) {
        // Inner tags usually close first, so `closed` is not in opening order. In
        // "[red][bold]x[/][/]" both spans start at 0, and red's lower `order` puts it before bold.
        return a.span.start != b.span.start ? a.span.start < b.span.start : a.order < b.order;
    });
    for (auto& entry : closed) {
        text.spans.push_back(std::move(entry.span));
    }
    return text;
}

std::string escape_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '[') {
            continue;
        }
        const std::size_t end = tag_end(text, i);
        if (end == std::string_view::npos) {
            continue;
        }
        const std::size_t slashes = backslashes_before(text, i, copied);
        out.append(text.substr(copied, i - copied));
        // The n backslashes before the tag were just copied, so this makes 2n+1. The parser halves
        // that to n and takes the odd one as the escape.
        out.append(slashes + 1, '\\');
        // The "[" itself is not copied yet; it goes out with the next piece or the final append.
        copied = i;
        i = end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace tunara
