#pragma once

#include <string_view>

namespace tunara {

// The program's name in messages and help, and its version text.
inline constexpr std::string_view PROGRAM_NAME = "tunara";
inline constexpr std::string_view VERSION = "4.2.10";

}  // namespace tunara
