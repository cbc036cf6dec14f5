#pragma once
// Running another program as a child process: its output read line by line
// as it arrives, its end reported with the exit status. Every program the
// system starts (the media extractor, ffmpeg) goes through run_child.
//
//   const auto outcome = tunara::run_child(
//       "ffmpeg", {"-version"}, {.join_error = true},
//       [&](tunara::ChildStream, std::string_view line) { lines.emplace_back(line); });
//   if (outcome.spawn_error != 0) ...        // no such program, not executable
//   else if (outcome.status != 0) ...        // the program failed
//
// The child gets an empty standard input and a process group of its own; it
// never outlives the call. Calls from several threads at once are safe: each
// owns its child and its pipes, and no pipe end leaks into another thread's
// child.
//
// A child belongs to the job that started it: when the job's stop is
// requested (ChildOptions::stop, or the calling thread's StopScope, see
// base/stop.hpp), that child and no other is ended, and run_child raises
// StopRequested. Every running child is also registered, so that a process
// that must end at once (an interrupt) can stop them all from any thread
// with end_all_children(); from then on run_child refuses to start anything.
//
//   std::stop_source job;
//   StopScope scope(job.get_token());  // every run_child on this thread
//   ...                                // another thread: job.request_stop()

#include "tunara/errors.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// A child refused because the process is ending (end_all_children).
TUNARA_DECLARE_ERROR(ChildProcessError);

enum class ChildStream { out, err };

struct ChildOutcome {
    int spawn_error = 0;  // errno of a program that could not be started
    int status = -1;      // exit status, or 128 + signal number
    bool timed_out = false;
};

struct ChildOptions {
    // Standard error goes into the pipe of standard output, so that the
    // lines keep the order in which the program wrote them; they all arrive
    // as ChildStream::out.
    bool join_error = false;
    // A child that writes nothing for this long is killed with its group
    // (timed_out). Absent: the child may stay silent as long as it likes.
    // A limit on silence rather than on the whole run, so that a long but
    // talkative job is never cut short.
    std::optional<std::chrono::milliseconds> idle_timeout{};
    // Lines end at a line feed only and arrive as written: empty lines and
    // carriage returns included. Otherwise a carriage return ends a line too
    // (progress bars redraw their line that way) and empty lines are left out.
    bool raw_lines = false;
    // When this stop is requested the child is ended with its group
    // (SIGTERM, then SIGKILL after a short grace) and run_child raises
    // StopRequested; requested before the start, nothing starts. Without a
    // token of its own the child follows the calling thread's StopScope.
    std::stop_token stop{};
};

using ChildLineHandler = std::function<void(ChildStream, std::string_view)>;

// Runs the program (looked up on PATH when the name has no slash) with the
// words as its arguments. Every line (without its end) goes to on_line on
// the calling thread; a last line without an end is delivered too. A child
// whose on_line throws is killed with its group, and the error goes on to
// the caller. StopRequested when the child's job was stopped.
ChildOutcome run_child(const std::string& program, const std::vector<std::string>& words,
                       const ChildOptions& options, const ChildLineHandler& on_line);

// A child started before its input is known: it runs at once, with a
// socket for its standard input, so that a program's own start-up overlaps
// whatever its caller does before it has the input. finish() hands the input
// over, ends the input, and from there on reads the child as run_child does
// (lines, limits, stops: the idle time counts from then). The child is
// registered as a running one from its start; destroyed unfinished, it is
// ended with its group and reaped. One thread at a time.
//
//   WaitingChild ahead("yt-dlp", {"-a", "-"});          // starts now
//   ...                                                  // the link is found
//   if (ahead.waiting()) outcome = ahead.finish(link + "\n", options, on_line);
class WaitingChild {
public:
    // Starts the program; a program that cannot be started leaves
    // spawn_error set. ChildProcessError when the process is ending.
    WaitingChild(const std::string& program, const std::vector<std::string>& words,
                 bool join_error = false);
    ~WaitingChild();
    WaitingChild(WaitingChild&&) noexcept;
    WaitingChild& operator=(WaitingChild&&) noexcept;

    [[nodiscard]] int spawn_error() const;
    // Started, not finished, and still running (not ended on its own or by
    // end_running_children meanwhile).
    [[nodiscard]] bool waiting() const;
    // Writes the input and closes it, then runs the child to its end like
    // run_child (options.join_error is the constructor's). Once only.
    ChildOutcome finish(std::string_view input, const ChildOptions& options,
                        const ChildLineHandler& on_line);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Ends every child of the process running now with its process group:
// SIGTERM first, SIGKILL for the groups still there after a short grace.
// Safe from any thread; returns without waiting for the callers of run_child
// to return. Children started afterwards run as usual. Only for a process
// that ends as a whole: one job's children are ended through its stop token.
void end_running_children();

// end_running_children for a process that is ending: from the first call
// on, run_child fails with ChildProcessError instead of starting a program,
// so that nothing new starts while the process winds down.
void end_all_children();

// Whether end_all_children has been called.
[[nodiscard]] bool children_ending();

// The process groups of the children running now (each child leads its own).
[[nodiscard]] std::vector<int> running_child_groups();

// Lets run_child start programs again after end_all_children, for a process
// that goes on (a test suite).
void reset_child_ending_for_testing();

// The file that run_child would start for this name: a name with a slash as
// it is, else the first file of that name in the folders of PATH; only a
// regular file that the user may execute counts.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace tunara
