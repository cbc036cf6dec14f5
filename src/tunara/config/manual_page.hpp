#pragma once
// The manual page tunara(1), made from the option table when the program is
// built, so that it never lags behind the options the parser accepts.

#include <string>
#include <string_view>

namespace tunara {

// The page in the man macros of roff: the operations, the query forms, every
// option of the help screen (by help section) with its value, choices and
// default, the environment variables and the program's files.
std::string manual_page();

// A text as roff prose: backslashes, dashes (kept ASCII) and non-ASCII
// characters escaped, and a line that would start with a control character
// guarded. Line breaks are kept.
std::string roff_text(std::string_view text);

}  // namespace tunara
