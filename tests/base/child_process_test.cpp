// The child-process runner with small shell scripts as children.

#include "support/expect_error.hpp"
#include "support/process_groups.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/child_process.hpp"
#include "tunara/base/stop.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace tunara {
namespace {

using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;

// One line as the callback received it, with the stream it came from. The default comparison lets
// whole lists be checked at once, order included.
struct Line {
    ChildStream stream;
    std::string text;
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this function through the namespace of Line, so it must stay beside the type. A
// failed comparison then shows entries like out:"a" instead of raw bytes.
void PrintTo(const Line& line, std::ostream* out) {
    *out << (line.stream == ChildStream::out ? "out:" : "err:") << '"' << line.text << '"';
}

struct ChildRun {
    ChildOutcome outcome;
    std::vector<Line> lines;
};

// Runs the script through the shell and collects each line in the order the callback gets it.
ChildRun run_sh(const std::string& script, const ChildOptions& options) {
    ChildRun run;
    run.outcome = run_child("/bin/sh", {"-c", script}, options,
                            [&](ChildStream stream, std::string_view line) {
                                // The text is copied, so the record does not depend on how long
                                // the view stays valid.
                                run.lines.push_back({stream, std::string(line)});
                            });
    return run;
}

TEST(ChildProcess, DeliversLinesByStreamOrJoinedInWrittenOrder) {
    const auto out = ChildStream::out;
    const auto err = ChildStream::err;
    struct Case {
        std::string name;
        std::string script;
        ChildOptions options;
        std::vector<Line> lines;
        int status;
    };
    // The last two cases send the same bytes. By default both the carriage return and the line
    // feed end a line and empty pieces are dropped, which leaves a, b and c. Raw lines are cut at
    // line feeds only, so "a\r", an empty line and "b\rc" remain. In both, the final piece is
    // delivered although no line end follows it.
    const std::vector<Case> cases = {
        // Writes to the two streams are apart in time, so that even separate
        // pipes see them in order.
        {"separate streams", "echo a; sleep 0.1; echo b >&2; exit 3", {},
         {{out, "a"}, {err, "b"}}, 3},
        // Joined, the order is the program's own, however fast it writes.
        {"joined", "echo a; echo b >&2; echo c; echo d >&2", {.join_error = true},
         {{out, "a"}, {out, "b"}, {out, "c"}, {out, "d"}}, 0},
        {"carriage returns end lines, empty lines are left out",
         R"(printf 'a\r\n\nb\rc')", {}, {{out, "a"}, {out, "b"}, {out, "c"}}, 0},
        {"raw lines keep both", R"(printf 'a\r\n\nb\rc')", {.raw_lines = true},
         {{out, "a\r"}, {out, ""}, {out, "b\rc"}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildRun run = run_sh(c.script, c.options);
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(run.outcome.status, c.status);
        EXPECT_FALSE(run.outcome.timed_out);
        // Zero means the program was started. A failed start puts its errno value here.
        EXPECT_EQ(run.outcome.spawn_error, 0);
    }
}

TEST(ChildProcess, TheIdleTimeOutStopsOnlyASilentChild) {
    // Talkative for longer than the limit in all: it runs to its end.
    ChildRun run = run_sh("for i in 1 2 3 4 5 6; do echo $i; sleep 0.1; done",
                     {.idle_timeout = 400ms});
    // The loop takes about 600 ms, longer than the limit of 400, but its pauses are only about 100
    // ms each. The limit is therefore counted anew from each output.
    EXPECT_FALSE(run.outcome.timed_out);
    EXPECT_EQ(run.outcome.status, 0);
    EXPECT_EQ(run.lines.size(), 6u);

    // The 5 seconds of silence exceed the limit, so "late" must not arrive, while the line from
    // before the pause is kept.
    run = run_sh("echo start; sleep 5; echo late", {.idle_timeout = 300ms});
    EXPECT_TRUE(run.outcome.timed_out);
    EXPECT_EQ(run.lines, (std::vector<Line>{{ChildStream::out, "start"}}));

    // Without a limit, silence is no reason to stop.
    run = run_sh("sleep 0.5; echo done", {});
    EXPECT_FALSE(run.outcome.timed_out);
    EXPECT_EQ(run.lines, (std::vector<Line>{{ChildStream::out, "done"}}));
}

TEST(ChildProcess, AMissingProgramIsASpawnError) {
    const ChildOutcome outcome =
        run_child("/nonexistent/program", {}, {}, [](ChildStream, std::string_view) {});
    // A program that cannot be started is reported in the outcome, not by an exception.
    EXPECT_EQ(outcome.spawn_error, ENOENT);
}

TEST(FindProgram, TakesRunnableFilesOnly) {
    TempDir dir;
    // Writes a small script and sets its mode. The stream is a temporary, so the file is closed
    // before chmod runs.
    const auto make = [&](const std::string& name, unsigned mode) {
        const auto path = dir.path() / name;
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), mode);
        return path;
    };
    const auto runnable = make("tool", 0755);
    make("plain", 0644);
    // A directory normally has execute bits too, so looking at the permissions alone would accept
    // it.
    std::filesystem::create_directory(dir.path() / "folder");
    // The first entry does not exist, so the search has to go on to the second.
    ScopedEnv path("PATH", "/nonexistent:" + dir.path().string());

    EXPECT_EQ(find_program("tool"), runnable);
    // A name with a slash is taken as a path and not searched for in PATH.
    EXPECT_EQ(find_program(runnable.string()), runnable);
    EXPECT_EQ(find_program("plain"), std::nullopt);
    EXPECT_EQ(find_program("folder"), std::nullopt);
    EXPECT_EQ(find_program("missing"), std::nullopt);
    // A full path has to pass the same test: the file exists but has no execute bit.
    EXPECT_EQ(find_program((dir.path() / "plain").string()), std::nullopt);
    EXPECT_EQ(find_program(""), std::nullopt);
}

}  // namespace
}  // namespace tunara

namespace tunara {
namespace {

// A child that starts a grandchild in its group, says "started" and waits.
struct EndingCase {
    std::string name;
    std::string script;
    bool whole_process;  // end_all_children, else end_running_children
    // 128 plus the signal's number, as shells report it: 143 for SIGTERM (15) and 137 for SIGKILL
    // (9).
    int status;          // of the child once ended
};

TEST(ChildProcess, EndingChildrenStopsTheirGroups) {
    // The background sleep is the grandchild, and wait keeps the shell alive beside it. The trap
    // is set before "started" is printed, so the signal cannot arrive ahead of it.
    const std::vector<EndingCase> cases = {
        {"ends on SIGTERM", "sleep 30 & echo started; wait", false, 128 + SIGTERM},
        // Ignored signals stay ignored across exec: the grandchild too.
        {"ignores SIGTERM, so SIGKILL", "trap '' TERM; sleep 30 & echo started; wait", false,
         128 + SIGKILL},
        {"the process ends", "sleep 30 & echo started; wait", true, 128 + SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::promise<void> started;
        ChildOutcome outcome;
        // run_child returns only when the child has ended, so it needs a thread of its own while
        // this one does the ending.
        std::thread runner([&] {
            bool told = false;
            outcome =
                run_child("/bin/sh", {"-c", c.script}, {}, [&](ChildStream, std::string_view) {
                    // A promise can be set only once and throws the second time, so only the first
                    // line sets it.
                    if (!std::exchange(told, true)) started.set_value();
                });
        });
        started.get_future().wait();
        // Taken before the ending, because the list is empty afterwards and the id is still needed
        // to look for survivors.
        const std::vector<int> groups = running_child_groups();
        ASSERT_EQ(groups.size(), 1u);

        const auto begin = std::chrono::steady_clock::now();
        if (c.whole_process) {
            end_all_children();
        } else {
            end_running_children();
        }
        runner.join();
        // Far below the 30 seconds of the sleep, so the children were ended and did not run out.
        // The limit also covers the step from SIGTERM to SIGKILL.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_FALSE(test::group_alive(groups[0]));  // grandchild included
        EXPECT_TRUE(running_child_groups().empty());

        // Only the end of the process refuses later children.
        EXPECT_EQ(children_ending(), c.whole_process);
        if (c.whole_process) {
            // The refusal is an exception, unlike a missing program, which only sets spawn_error.
            EXPECT_THROW(run_sh("echo late", {}), ChildProcessError);
            // The refusal lasts until it is reset, and without this the next run and the later
            // cases would be refused too.
            reset_child_ending_for_testing();
        }
        EXPECT_EQ(run_sh("echo again", {}).outcome.status, 0);
    }
}

// A job's stop ends the children of that job, grandchildren included, and no
// other: the bystander of another job (another web session) runs to its end.
TEST(ChildProcess, AJobsStopEndsItsOwnChildrenOnly) {
    struct Case {
        std::string name;
        std::string script;
        bool through_scope;  // the thread's StopScope, else ChildOptions::stop
    };
    const std::vector<Case> cases = {
        {"ends on SIGTERM", "sleep 30 & echo started; wait", false},
        {"ignores SIGTERM, so SIGKILL", "trap '' TERM; sleep 30 & echo started; wait", false},
        {"follows the thread's job", "sleep 30 & echo started; wait", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source job;
        std::promise<void> started;
        // An exception that leaves a thread's function ends the program, so it is carried over and
        // rethrown after the join.
        std::exception_ptr raised;
        std::thread runner([&] {
            // The scope belongs to the thread that creates it, so it is made here and not in the
            // test's thread. Declared outside the if, it lasts until run_child is done.
            std::optional<StopScope> scope;
            ChildOptions options;
            if (c.through_scope) {
                scope.emplace(job.get_token());
            } else {
                // Only one of the two ways is used in a case, so each is shown to work without the
                // other.
                options.stop = job.get_token();
            }
            bool told = false;
            try {
                run_child("/bin/sh", {"-c", c.script}, options, [&](ChildStream, std::string_view) {
                    if (!std::exchange(told, true)) started.set_value();
                });
            } catch (...) {
                raised = std::current_exception();
            }
        });
        std::promise<void> bystander_started;
        ChildOutcome bystander;
        std::thread other([&] {
            // A job of its own that is never asked to stop.
            std::stop_source other_job;
            bool told = false;
            bystander =
                run_child("/bin/sh", {"-c", "echo started; sleep 1; echo done"},
                          {.stop = other_job.get_token()}, [&](ChildStream, std::string_view) {
                              if (!std::exchange(told, true)) bystander_started.set_value();
                          });
        });
        started.get_future().wait();
        bystander_started.get_future().wait();
        const std::vector<int> before = running_child_groups();
        // The list covers the whole process, so the children of both jobs appear in it.
        ASSERT_EQ(before.size(), 2u);

        job.request_stop();  // returns at once: the runner's thread does the ending
        runner.join();
        EXPECT_ERROR(std::rethrow_exception(raised), StopRequested,
                     "Stopped /bin/sh: the work it was part of was cancelled.");
        other.join();
        // The bystander sleeps for a second around the stop and must still end normally.
        EXPECT_EQ(bystander.status, 0);
        // Both threads have been joined, so neither group may be left, the bystander's included.
        for (const int group : before) EXPECT_FALSE(test::group_alive(group));

        // Stopped before the start: nothing starts.
        std::vector<std::string> lines;
        // The token is already stopped. The call has to throw before the script runs, which the
        // empty list confirms.
        EXPECT_THROW(
            run_child("/bin/sh", {"-c", "echo ran"}, {.stop = job.get_token()},
                      [&](ChildStream, std::string_view line) { lines.emplace_back(line); }),
            StopRequested);
        EXPECT_TRUE(lines.empty());
    }
}

TEST(ChildProcess, OnlyRunningChildrenAreRegistered) {
    EXPECT_TRUE(running_child_groups().empty());
    std::vector<int> seen;
    // The callback runs while the child is still registered, so the list it reads holds that
    // child's group. The runner must therefore allow this query from inside a callback.
    run_child("/bin/sh", {"-c", "echo one"}, {},
              [&](ChildStream, std::string_view) { seen = running_child_groups(); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(running_child_groups().empty());
    // Nothing to end: returns at once, yet still refuses later children.
    end_all_children();
    EXPECT_THROW(run_sh("echo late", {}), ChildProcessError);
    // The refusal is shared by the whole process, so it is lifted for tests that run after this
    // one.
    reset_child_ending_for_testing();
}

}  // namespace
}  // namespace tunara
