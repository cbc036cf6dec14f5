#pragma once
// What the manual page and the completion scripts read from the option
// table, so that both describe the options the parser accepts.

#include "tunara/config/arguments.hpp"

#include <string>
#include <vector>

namespace tunara::detail {

// Every action of the full parser (with the operation and the query), in
// help order: -h/--help, the two positionals, then the options.
std::vector<const OptionSpec*> documented_actions();

// Whether the option reads the next word (or several) as its value.
bool takes_value(const OptionSpec& option);

// The option's value as the help screen names it: its metavar, else the
// destination key in capitals.
std::string value_name(const OptionSpec& option);

// The first sentence of a help text (the first line of an "N|" text), for
// the one-line descriptions of the completion menus.
std::string help_summary(const OptionSpec& option);

// A help text as running prose: an "N|" text's line breaks kept.
std::vector<std::string> help_lines(const OptionSpec& option);

}  // namespace tunara::detail
