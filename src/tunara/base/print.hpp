#pragma once
// Results that go to standard output (save to "-", url), written whole
// lines at a time. Worker threads print concurrently; one process-wide lock
// keeps their lines from interleaving. Logs and progress go to standard
// error and never take this lock.
//
//   tunara::print_line(info.url);   // "https://...\n", in one piece

#include <string_view>

namespace tunara {

// Writes the text and one line break to standard output and flushes it, as
// one unit with respect to every other print_line.
void print_line(std::string_view text);

// Flushes standard output under the same lock, for a process that is about
// to end without running its normal exit (a forced end after a signal).
void flush_output();

}  // namespace tunara
