#pragma once
// Maintenance actions: run instead of any operation, before the command
// line is parsed, without settings or logging; they talk to the user with
// plain console output and yes-or-no questions.

#include <functional>
#include <iosfwd>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

// Writes the default configuration file, asking first when one exists.
void generate_config(std::istream& in, std::ostream& out);
void generate_config();

// Prints the update report of the program's repository.
void check_for_updates(std::ostream& out);
void check_for_updates();

// Fetches ffmpeg into the per-user program directory, asking first when an
// ffmpeg is there already. (The fetch itself, without questions, is the
// download_ffmpeg() of the ffmpeg unit.)
void download_ffmpeg(std::istream& in, std::ostream& out);

using Action = std::function<void()>;

// Option text to action, in the order in which they are looked for.
const std::vector<std::pair<std::string_view, Action>>& ACTIONS();

}  // namespace tunara
