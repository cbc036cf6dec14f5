#pragma once
// Durations written as "[[h:]m:]s".

#include <optional>
#include <string_view>

namespace tunara {

// Seconds of "[[h:]m:]s" (fields left of the hours are ignored); 0.0 for an
// absent or unreadable value.
double parse_duration(std::optional<std::string_view> duration);

}  // namespace tunara
