#pragma once
// The keys of the template language (formatter/formatter.hpp) that the
// output, M3U and search-query settings may hold; the help screen lists them.

#include <array>
#include <string_view>

namespace tunara {

// The template keys, in the order in which help texts list them.
inline constexpr std::array<std::string_view, 20> VARS = {
    "{title}",        "{artists}",      "{artist}",        "{album}",       "{album-artist}",
    "{genre}",        "{disc-number}",  "{disc-count}",    "{duration}",    "{year}",
    "{original-date}", "{track-number}", "{tracks-count}", "{isrc}",        "{track-id}",
    "{publisher}",    "{list-length}",  "{list-position}", "{list-name}",   "{output-ext}",
};

}  // namespace tunara
