#pragma once
// The child-process plumbing of the media-extraction handler: one program
// run with its standard output and error read line by line as they arrive.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

enum class ChildStream { out, err };

struct ChildOutcome {
    int spawn_error = 0;  // errno of a program that could not be started
    int status = -1;      // exit status, or 128 + signal number
    bool timed_out = false;
};

// Runs the program (looked up on PATH when the name has no slash) with the
// words as its arguments, standard input empty, in a process group of its
// own. Every line (without its end) goes to on_line on the calling thread.
// A child silent for longer than idle_timeout is killed with its group; so
// is one whose on_line throws, and the error then goes on to the caller.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& words,
                       std::chrono::milliseconds idle_timeout,
                       const std::function<void(ChildStream, std::string_view)>& on_line);

}  // namespace tunara
