/*
 * Tests running a list of items on worker threads, a pool that takes single jobs, and a value kept
 * behind its lock. run_batch gives one outcome per item, holding a value, an error or a skip,
 * while WorkerPool hands back a future for each submitted job. Promises, atomics and sleeps bring
 * about the thread orders that the checks depend on. The signal test changes handlers shared by
 * the whole process and removes them at its end.
 */
#include "support/expect_error.hpp"
#include "tunara/base/concurrency.hpp"
#include "tunara/console/signals.hpp"
#include "tunara/log/logging.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tunara {
namespace {

using namespace std::chrono_literals;

TEST(RunBatch, GivesOutcomesInItemOrderWithErrorsKeptToTheirItem) {
    const std::vector<int> items{0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> finished;
    std::mutex finished_mutex;
    // Item 0 sleeps 45 ms and item 8 only 5 ms. With three workers, items 0, 1 and 2 start
    // together and 2 is due first, after 35 ms, so finished does not begin with 0.
    const auto outcomes = run_batch(items, {.workers = 3}, [&](int item) {
        // Later items finish first, so finishing order is not item order.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (9 - item)));
        {
            std::lock_guard lock(finished_mutex);
            finished.push_back(item);
        }
        if (item % 4 == 1) throw std::runtime_error("item " + std::to_string(item) + " failed");
        return item * 10;
    });

    ASSERT_EQ(outcomes.size(), items.size());
    EXPECT_NE(finished, items);
    for (int item : items) {
        const auto& outcome = outcomes[static_cast<std::size_t>(item)];
        EXPECT_FALSE(outcome.skipped());
        if (item % 4 == 1) {
            EXPECT_FALSE(outcome.value);
            // Rethrowing a null exception_ptr is undefined, so the test stops here if there is
            // none.
            ASSERT_TRUE(outcome.error);
            EXPECT_ERROR(std::rethrow_exception(outcome.error), std::runtime_error,
                         "item " + std::to_string(item) + " failed");
        } else {
            EXPECT_EQ(outcome.value, item * 10);
            EXPECT_FALSE(outcome.error);
        }
    }
}

TEST(RunBatch, RunsAtMostTheGivenNumberOfItemsAtOnceOnNamedThreads) {
    struct Case {
        std::size_t workers;
        std::size_t items;
        std::size_t expected_threads;
    };
    // The expected thread count is the smaller of workers and items: eight workers for two items
    // give two threads.
    for (const Case& c : {Case{3, 12, 3}, Case{1, 4, 1}, Case{8, 2, 2}}) {
        std::atomic<int> running{0};
        std::atomic<int> most{0};
        std::mutex names_mutex;
        std::set<std::string> names;
        std::vector<int> items(c.items);
        for (std::size_t i = 0; i < c.items; ++i) items[i] = static_cast<int>(i);
        const auto outcomes = run_batch(items, {.workers = c.workers, .name = "Resolve"}, [&](int item) {
            const int now = ++running;
            // Raises most to now unless another thread has already stored a count as high. A
            // failed exchange reloads seen, so the loop compares against the newest value and
            // tries again.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            {
                std::lock_guard lock(names_mutex);
                names.insert(thread_name());
            }
            // The first items wait for each other, so that every worker is
            // seen busy at once however slowly the threads start.
            const auto give_up = std::chrono::steady_clock::now() + 5s;
            // With three expected threads, items 0 to 2 stay here until three have been running at
            // once. The five-second limit turns a missing worker into a failed check instead of a
            // hang.
            while (static_cast<std::size_t>(item) < c.expected_threads &&
                   static_cast<std::size_t>(most.load()) < c.expected_threads &&
                   std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_for(2ms);
            --running;
        });
        ASSERT_EQ(outcomes.size(), c.items);
        for (const auto& outcome : outcomes) EXPECT_TRUE(outcome.value);  // std::monostate
        EXPECT_EQ(static_cast<std::size_t>(most.load()), c.expected_threads) << c.workers;
        EXPECT_EQ(names.size(), c.expected_threads) << c.workers;
        for (const auto& name : names) {
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(Resolve-\d+_\d)"))) << name;
        }
    }
    EXPECT_TRUE(run_batch(std::vector<int>{}, {.workers = 4}, [](int item) { return item; }).empty());
}

TEST(RunBatch, TwoPoolsOfOneNameHaveDifferentThreadNames) {
    // Both pools are alive together, so their names must differ by more than the shared prefix.
    // The one worker of each is numbered 0.
    WorkerPool first({.workers = 1, .name = "Same"});
    WorkerPool second({.workers = 1, .name = "Same"});
    EXPECT_NE(first.name(), second.name());
    EXPECT_EQ(first.submit([] { return thread_name(); }).get(), first.name() + "_0");
    EXPECT_EQ(second.submit([] { return thread_name(); }).get(), second.name() + "_0");
}

TEST(RunBatch, StopsTakingWorkWhenAskedToStop) {
    std::stop_source stop;
    const std::vector<int> items{0, 1, 2, 3, 4, 5};
    // One worker makes the order certain: items 0 to 2 have run when the stop arrives. With more
    // workers, a later item could have started already.
    const auto outcomes = run_batch(items, {.workers = 1, .stop = stop.get_token()}, [&](int item) {
        if (item == 2) stop.request_stop();
        return item;
    });
    // The item that asked to stop still finishes; the later ones never start.
    for (std::size_t i = 0; i <= 2; ++i) EXPECT_EQ(outcomes[i].value, static_cast<int>(i));
    for (std::size_t i = 3; i < items.size(); ++i) EXPECT_TRUE(outcomes[i].skipped()) << i;
}

// A pool in library code (a web route, a library user) is no business of the
// process's signals: only the stop it was given ends it (the console turns
// the signal into one, interrupt_stop_token).
TEST(RunBatch, AnInterruptSignalAloneDoesNotStopAPool) {
    // The handlers must be in place before the raise, since the default action of SIGINT would end
    // the test process.
    install_signal_handlers();
    std::raise(SIGINT);
    ASSERT_TRUE(signal_requested());
    std::atomic<int> started{0};
    const auto outcomes = run_batch(std::vector<int>{1, 2, 3}, {.workers = 2}, [&](int item) {
        ++started;
        return item;
    });
    install_signal_handlers();  // forgets the signal
    remove_signal_handlers();

    EXPECT_EQ(started.load(), 3);
    for (const auto& outcome : outcomes) EXPECT_FALSE(outcome.skipped());
}

TEST(WorkerPool, SubmittedWorkGivesItsResultOrErrorAndStoppingDropsTheRest) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    WorkerPool pool({.workers = 1, .name = "Routes"});
    EXPECT_EQ(pool.size(), 1u);

    auto ok = pool.submit([] { return std::string("answer"); });
    auto failed = pool.submit([]() -> int { throw std::runtime_error("no answer"); });
    EXPECT_EQ(ok.get(), "answer");
    EXPECT_ERROR(failed.get(), std::runtime_error, "no answer");

    std::promise<void> started;
    auto blocking = pool.submit([released, &started] {
        started.set_value();
        released.wait();
    });
    // Waits until the only worker is inside the blocking job. Without this, stop() could come
    // first and drop that job as well.
    started.get_future().wait();
    auto queued = pool.submit([] { return 1; });
    pool.stop();
    EXPECT_TRUE(pool.stopped());
    // Submitting to a stopped pool does not throw here; the error arrives through the future.
    auto late = pool.submit([] { return 2; });
    // Released only after stop(), so the worker had no chance to take the queued job before it.
    release.set_value();
    blocking.get();  // work that had started finishes
    EXPECT_ERROR(queued.get(), WorkInterrupted, "The work was not started: an interrupt was requested");
    EXPECT_ERROR(late.get(), WorkInterrupted, "The work was not started: an interrupt was requested");
}

TEST(Guarded, GivesTheValueOnlyUnderItsLock) {
    Guarded<std::vector<int>> numbers;
    {
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w) {
            writers.emplace_back([&numbers, w] {
                for (int i = 0; i < 1000; ++i) numbers.with([&](auto& list) { list.push_back(w); });
            });
        }
        for (auto& writer : writers) writer.join();
    }
    EXPECT_EQ(numbers.with([](const auto& list) { return list.size(); }), 4000u);

    // The optional lets reset() give up the lock before the end of the test.
    std::optional<Guarded<std::vector<int>>::Handle<std::vector<int>>> handle(numbers.lock());
    (*handle)->clear();
    (*handle)->push_back(7);
    // While the handle lives, another thread cannot get in.
    std::atomic<bool> got_in{false};
    std::thread other([&] { numbers.with([&](auto&) { got_in = true; }); });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(got_in.load());
    // The lock must go before the join, or this thread would wait for other while other waits for
    // the lock.
    handle.reset();
    other.join();
    EXPECT_TRUE(got_in.load());
    EXPECT_EQ(numbers.copy(), std::vector<int>{7});
}

}  // namespace
}  // namespace tunara
