#pragma once
// Slugs: the lower-case ASCII form of a title that every comparison of names
// rests on. Safe to call from many threads.

#include "tunara/base/regex.hpp"

#include <string>
#include <string_view>

namespace tunara {

// One character of Japanese text: CJK symbols, kana, full- and half-width
// forms, CJK ideographs (with extension A).
extern const Regex JAP_REGEX;
// Runs of characters that never appear in a slug.
extern const Regex DISALLOWED_REGEX;

// Lower-case ASCII words joined by single hyphens; Japanese is read as
// Hepburn romaji. Slugs of text that is not ASCII once its character
// references are decoded (the only ones that take long) are remembered.
std::string slugify(std::string_view text);

}  // namespace tunara
