#pragma once
// Small text helpers on bytes, shared by every layer. None of them knows
// about Unicode: blanks and letters are ASCII, other bytes pass through
// untouched, so UTF-8 text is safe in and out.
//
//   trim("  a b \n")                  -> "a b"
//   trim(" a\t", blanks::SPACES)      -> "a\t"
//   split("a,,b", ',')                -> {"a", "", "b"}
//   split_words(" a  b\n")            -> {"a", "b"}
//   join(std::vector{"a", "b"}, ", ") -> "a, b"
//   ascii_lower("ÀB")                 -> "Àb"
//   quote_repr("it's")                -> "\"it's\""

#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// The sets of blank bytes that trim can cut.
namespace blanks {
// What C's isspace accepts: space, tab, line feed, carriage return, form
// feed, vertical tab.
inline constexpr std::string_view WHITESPACE = " \t\n\r\f\v";
// Space, tab and the line ends: what surrounds a value in a line of a header
// or a link pasted into a terminal.
inline constexpr std::string_view LINE = " \t\r\n";
// Space and tab only.
inline constexpr std::string_view SPACE_AND_TAB = " \t";
// The space character alone.
inline constexpr std::string_view SPACES = " ";
}  // namespace blanks

// The text without the given blanks at either end.
std::string_view trim(std::string_view text, std::string_view blank_set = blanks::WHITESPACE);

// The pieces between separators, empty ones included: n separators give
// n + 1 pieces. The pieces point into the text.
std::vector<std::string_view> split(std::string_view text, char separator);

// The words between runs of blanks (blanks::WHITESPACE); no empty words.
std::vector<std::string> split_words(std::string_view text);

// The pieces between occurrences of a non-empty separator text, owned:
// split_on("a; b;", "; ") -> {"a", "b;"}; text without it is one piece.
std::vector<std::string> split_on(std::string_view text, std::string_view separator);

// The parts with the separator between neighbours.
template <typename Parts>
std::string join(const Parts& parts, std::string_view separator) {
    // Sized first: matching joins word lists for every candidate it scores.
    std::size_t size = 0;
    for (const auto& part : parts) size += std::string_view(part).size() + separator.size();
    std::string out;
    out.reserve(size);
    bool first = true;
    for (const auto& part : parts) {
        if (!first) out += separator;
        out += part;
        first = false;
    }
    return out;
}

// ASCII letters lowered; every other byte kept.
std::string ascii_lower(std::string_view text);

// Every occurrence of `from` (not empty) replaced by `to`, left to right; the
// replacements are not searched again: replace_all("aa", "a", "aa") -> "aaaa".
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Every letter lowered, in any script ("ÀB" -> "àb"): for comparing names,
// titles and artists, which carry any script. Malformed bytes become U+FFFD.
std::string unicode_lower(std::string_view text);

// The text quoted the way Python's repr() quotes a string: in single quotes,
// or in double quotes when it holds a single quote and no double quote;
// backslashes, the chosen quote, line ends, tabs and other control bytes
// escaped. Error messages and the matching trace quote values this way.
std::string quote_repr(std::string_view text);

}  // namespace tunara
