// The watcher that turns a signal into the end of the run, with the process
// end replaced by a note so that the suite goes on.

#include "tunara/console/signals.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>

namespace tunara {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Notes {
    std::atomic<int> stops{0};
    std::atomic<int> finishes{0};
    std::atomic<bool> finished_on_main{false};
    std::promise<Clock::time_point> ended;
};

InterruptPlan noting_plan(Notes& notes, std::thread::id main) {
    return {.stop = [&notes] { ++notes.stops; },
            .finish =
                [&notes, main] {
                    ++notes.finishes;
                    notes.finished_on_main = std::this_thread::get_id() == main;
                },
            .finish_grace = 150ms,
            .exit_limit = 400ms,
            .end_process = [&notes] { notes.ended.set_value(Clock::now()); }};
}

TEST(InterruptWatcher, EndsTheRunOnceWhetherOrNotTheMainThreadGetsThere) {
    struct Case {
        std::string name;
        int signal;
        bool main_finishes;  // else the main thread is stuck (in a network call)
        std::chrono::milliseconds earliest_end;
    };
    const std::vector<Case> cases = {
        // The main thread does the work; the process still goes at the limit.
        {"main thread in time", SIGINT, true, 400ms},
        // After the grace the watcher does the work and ends the process.
        {"main thread stuck", SIGTERM, false, 150ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        install_signal_handlers();
        Notes notes;
        auto ended = notes.ended.get_future();
        {
            InterruptWatcher watcher(noting_plan(notes, std::this_thread::get_id()));
            const auto signalled = Clock::now();
            std::raise(c.signal);
            if (c.main_finishes) {
                while (notes.stops == 0) std::this_thread::sleep_for(1ms);
                watcher.finish();
                watcher.finish();
            }
            ASSERT_EQ(ended.wait_for(5s), std::future_status::ready);
            const auto end = ended.get() - signalled;
            EXPECT_EQ(notes.stops, 1);
            EXPECT_EQ(notes.finishes, 1);
            EXPECT_EQ(notes.finished_on_main, c.main_finishes);
            EXPECT_GE(end, c.earliest_end);
        }
        EXPECT_EQ(notes.finishes, 1);
        remove_signal_handlers();
    }
}

TEST(InterruptWatcher, WithoutASignalCallsNothing) {
    install_signal_handlers();
    Notes notes;
    {
        InterruptWatcher watcher(noting_plan(notes, std::this_thread::get_id()));
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(notes.stops, 0);
    EXPECT_EQ(notes.finishes, 0);
    EXPECT_EQ(notes.ended.get_future().wait_for(0ms), std::future_status::timeout);
    remove_signal_handlers();
}

}  // namespace
}  // namespace tunara
