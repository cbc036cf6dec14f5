#pragma once
// Code-point level helpers for UTF-8 text. Malformed bytes never fail: each
// one stands for itself as a code point of its own (U+DC80 + byte, as the
// surrogate escape does), so lengths and comparisons stay total and
// encoding the code points again gives back the original bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace tunara {

// The code points of UTF-8 text.
std::u32string decode_utf8(std::string_view text);

// The code points of UTF-8 text written to out, which must have room for
// text.size() of them (a text never has more code points than bytes); returns
// how many were written. For callers that keep short texts on the stack.
std::size_t decode_utf8_to(std::string_view text, char32_t* out);

// UTF-8 of code points; escaped malformed bytes come back as those bytes.
std::string encode_utf8(std::u32string_view code_points);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

// The text with each byte that is not part of well-formed UTF-8 replaced by
// U+FFFD, the replacement character: text from another program read the way
// a decoder that must not fail reads it.
std::string replace_malformed_utf8(std::string_view text);

// Number of code points.
std::size_t utf8_length(std::string_view text);

// The first max_code_points code points (all of the text when it is shorter).
std::string_view utf8_prefix(std::string_view text, std::size_t max_code_points);

// The longest start of the text that fits in max_bytes without cutting a
// character in two (a malformed byte counts as a character of its own).
std::string_view utf8_prefix_bytes(std::string_view text, std::size_t max_bytes);

}  // namespace tunara
