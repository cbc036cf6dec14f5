#pragma once
// The two roads to a slug, apart so that tests can hold them against each
// other: every text that takes the ASCII road must come out byte for byte as
// the general road makes it.

#include <optional>
#include <string>
#include <string_view>

namespace tunara::formatter_detail {

// The slug of a text that is ASCII once its character references are
// decoded, worked out without the transliterator or the pattern engine;
// nothing for any other text.
std::optional<std::string> ascii_slug(std::string_view text);

// The slug by the general road (references, Japanese readings,
// transliteration, the disallowed pattern), for any text. Not remembered.
std::string general_slug(std::string_view text);

}  // namespace tunara::formatter_detail
