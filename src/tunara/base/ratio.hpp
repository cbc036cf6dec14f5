#pragma once
// The fuzzy ratio of two texts or two word sequences, the similarity measure
// of every fuzzy comparison. Safe to call from many threads.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// The fuzzy ratio (0 to 100) of two texts, by code point:
// 100 * (1 - indel distance / total length). 100 for two empty texts, 0 when
// either is absent.
double ratio(std::optional<std::string_view> s1, std::optional<std::string_view> s2);
// The same over word sequences, each word one element.
double ratio(const std::vector<std::string>& s1, const std::vector<std::string>& s2);

}  // namespace tunara
