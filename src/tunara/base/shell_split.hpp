#pragma once
// Splits a command-line text into words the way a POSIX shell does, without
// any expansion: blanks separate words; single quotes keep everything up to
// the next single quote; double quotes keep everything, with a backslash
// escaping only $ ` " \ and a line break there; a backslash outside quotes
// keeps the next character as it is (a backslash before a line break joins
// the lines); quoted empty text is a word of its own. "#", "$", "*" and the
// like have no special meaning.

#include "tunara/errors.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// A quote that is never closed.
TUNARA_DECLARE_ERROR(ShellSplitError);

std::vector<std::string> shell_split(std::string_view text);

}  // namespace tunara
