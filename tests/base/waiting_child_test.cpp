// Children started before their input is known (WaitingChild), with small
// shell scripts as children.

#include "support/process_groups.hpp"
#include "tunara/base/child_process.hpp"
#include "tunara/base/stop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tunara {
namespace {

using namespace std::chrono_literals;

// Finishes the child and returns its lines in the order they arrive, each marked with its stream,
// such as "out:early" or "err:oops". The outcome is assigned only after finish returns, so a
// finish that throws leaves the caller's outcome as it was.
std::vector<std::string> lines_of(WaitingChild& child, std::string_view input,
                                  ChildOutcome& outcome, const ChildOptions& options = {}) {
    std::vector<std::string> lines;
    outcome = child.finish(input, options, [&](ChildStream stream, std::string_view line) {
        lines.push_back((stream == ChildStream::out ? "out:" : "err:") + std::string(line));
    });
    return lines;
}

// The only group registered now that was not before.
int group_started_since(const std::vector<int>& before) {
    for (const int group : running_child_groups()) {
        if (std::find(before.begin(), before.end(), group) == before.end()) return group;
    }
    // No new group was found. Callers check for a value above 0, so this fails their test.
    return -1;
}

TEST(WaitingChild, RunsFromTheStartAndReadsItsInputOnlyWhenFinished) {
    // Taken before the child starts, since its group is found by comparing the two lists.
    const auto before = running_child_groups();
    // The child proves it ran before it had the input: it wrote a line then.
    WaitingChild child("/bin/sh",
                       {"-c", "echo early; read link; echo \"got $link\"; echo oops >&2; exit 3"});
    ASSERT_EQ(child.spawn_error(), 0);
    const int group = group_started_since(before);
    ASSERT_GT(group, 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(child.waiting());

    ChildOutcome outcome;
    const auto lines = lines_of(child, "http://127.0.0.1/watch?v=1\n", outcome);
    EXPECT_EQ(lines, (std::vector<std::string>{"out:early", "out:got http://127.0.0.1/watch?v=1",
                                               "err:oops"}));
    EXPECT_EQ(outcome.status, 3);
    EXPECT_FALSE(child.waiting());
    EXPECT_FALSE(test::group_alive(group));
    // A child can be finished once; a second finish throws instead of giving another outcome.
    EXPECT_THROW(lines_of(child, "again\n", outcome), ChildProcessError);
}

TEST(WaitingChild, OneNeverFinishedIsEndedWithItsGroup) {
    const auto before = running_child_groups();
    int group = -1;
    {
        // The shell puts a sleep in the background and then blocks on read, so the group holds a
        // grandchild too when the scope ends without a finish.
        WaitingChild child("/bin/sh", {"-c", "sleep 30 & read link; wait"});
        group = group_started_since(before);
        ASSERT_GT(group, 0);
        EXPECT_TRUE(test::group_alive(group));
    }
    // The grandchild too; a killed process may take a moment to go.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Ten seconds is well short of the sleep's thirty, so a grandchild that survived would still
    // be found alive below.
    while (test::group_alive(group) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(test::group_alive(group));
    EXPECT_EQ(running_child_groups(), before);
}

TEST(WaitingChild, OneThatEndedMeanwhileReportsItselfAndTheInputIsNoSignal) {
    // Ended on its own, and ended with the running children (an interrupt).
    for (const bool ended_by_us : {false, true}) {
        SCOPED_TRACE(ended_by_us ? "ended by end_running_children" : "ended on its own");
        // One child exits by itself with 5; the other blocks on read until it is signalled.
        WaitingChild child("/bin/sh", {"-c", ended_by_us ? "read link" : "echo gone; exit 5"});
        if (ended_by_us) end_running_children();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (child.waiting() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(child.waiting());
        // Writing to it must not raise SIGPIPE, which would end this process.
        ChildOutcome outcome;
        const auto lines = lines_of(child, std::string(1 << 20, 'x'), outcome);
        // A child ended by a signal reports 128 plus the signal's number, so SIGTERM, 15, gives
        // 143.
        EXPECT_EQ(outcome.status, ended_by_us ? 128 + SIGTERM : 5);
        if (!ended_by_us) {
            EXPECT_EQ(lines, std::vector<std::string>{"out:gone"});
        }
    }
}

TEST(WaitingChild, FollowsTheStopAndTheIdleLimitOfItsFinish) {
    {
        SCOPED_TRACE("a stop while it works");
        WaitingChild child("/bin/sh", {"-c", "read link; echo working; sleep 30"});
        std::stop_source job;
        std::thread stopper([&] {
            std::this_thread::sleep_for(100ms);
            job.request_stop();
        });
        ChildOutcome outcome;
        // The child would sleep for 30 seconds after its line; the stop after about 100 ms makes
        // finish throw instead of returning an outcome.
        EXPECT_THROW(lines_of(child, "x\n", outcome, {.stop = job.get_token()}), StopRequested);
        stopper.join();
    }
    {
        SCOPED_TRACE("the idle limit counts from the finish");
        WaitingChild child("/bin/sh", {"-c", "read link; echo \"$link\""});
        std::this_thread::sleep_for(300ms);  // longer than the limit, before the finish
        ChildOutcome outcome;
        // Were the limit counted from the child's start, the 300 ms already spent would exceed the
        // 200 ms allowed.
        const auto lines = lines_of(child, "fine\n", outcome, {.idle_timeout = 200ms});
        EXPECT_FALSE(outcome.timed_out);
        EXPECT_EQ(lines, std::vector<std::string>{"out:fine"});
    }
}

TEST(WaitingChild, AMissingProgramIsASpawnErrorAndTheEndingProcessStartsNone) {
    // A failed start is not thrown here; it is kept in spawn_error(), and the child counts as not
    // waiting.
    WaitingChild missing("/nonexistent/program", {});
    EXPECT_NE(missing.spawn_error(), 0);
    EXPECT_FALSE(missing.waiting());

    end_all_children();
    EXPECT_THROW(WaitingChild("/bin/sh", {"-c", "read link"}), ChildProcessError);
    // The refusal to start children would outlast this test, so it is reset for later tests in the
    // same process.
    reset_child_ending_for_testing();
}

}  // namespace
}  // namespace tunara
