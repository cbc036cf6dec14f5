/*
 * Runs posted jobs on a fixed set of named threads that take them in order from one queue, which
 * shares a single mutex with the two flags. Closing, set by the destructor, lets the workers empty
 * the queue before they end; stopping, through a call or the options' stop token, cancels what is
 * still queued. Neither a job's run nor its cancel is called under the lock.
 */
#include "tunara/base/concurrency.hpp"

#include "tunara/base/thread_name.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

namespace tunara {
namespace {

std::atomic<int> next_pool_number{0};

struct Job {
    std::function<void()> run;
    std::function<void()> cancel;
};

}  // namespace

struct WorkerPool::State {
    PoolOptions options;
    std::string name;

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool closing = false;
    bool stopped = false;

    std::vector<std::thread> threads;

    bool stop_asked() const { return options.stop.stop_requested(); }

    // Dropped items are cancelled outside the lock: a cancel may wake
    // whoever waits on the item's future.
    void stop_taking_work(std::deque<Job> also = {}) {
        {
            std::lock_guard lock(mutex);
            stopped = true;
            for (auto& job : queue) also.push_back(std::move(job));
            queue.clear();
        }
        wake.notify_all();
        for (auto& job : also) job.cancel();
    }

    void work(std::string own_name) {
        set_thread_name(std::move(own_name));
        while (true) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return closing || stopped || !queue.empty(); });
                // Closing alone does not end a worker: with three jobs still queued, the wait
                // returns at once until all three are taken, and then the empty queue ends the
                // thread.
                if (queue.empty()) return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            // The token is checked after a job is taken and before it runs. The job in hand is
            // then cancelled ahead of those still queued, and the next round ends this worker.
            if (stop_asked()) {
                std::deque<Job> dropped;
                dropped.push_back(std::move(job));
                stop_taking_work(std::move(dropped));
                continue;
            }
            job.run();
        }
    }
};

WorkerPool::WorkerPool(PoolOptions options) : state_(std::make_unique<State>()) {
    state_->options = std::move(options);
    state_->name = state_->options.name + "-" + std::to_string(next_pool_number++);
    // Asking for 0 workers gives 1, so that posted jobs have a thread to run them.
    const std::size_t workers = std::max<std::size_t>(state_->options.workers, 1);
    state_->threads.reserve(workers);
    try {
        for (std::size_t index = 0; index < workers; ++index) {
            state_->threads.emplace_back(
                [state = state_.get(), own_name = state_->name + "_" + std::to_string(index)] {
                    state->work(own_name);
                });
        }
    } catch (...) {
        // Workers already started must end before their state goes away.
        {
            std::lock_guard lock(state_->mutex);
            state_->closing = true;
        }
        state_->wake.notify_all();
        for (auto& thread : state_->threads) thread.join();
        throw;
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->closing = true;
    }
    state_->wake.notify_all();
    for (auto& thread : state_->threads) thread.join();
}

void WorkerPool::post(std::function<void()> run, std::function<void()> cancel) {
    {
        std::lock_guard lock(state_->mutex);
        // Checked under the lock that empties the queue on a stop, so no job can slip in
        // afterwards and be left there.
        if (!state_->stopped) {
            state_->queue.push_back(Job{std::move(run), std::move(cancel)});
            state_->wake.notify_one();
            return;
        }
    }
    cancel();
}

void WorkerPool::stop() { state_->stop_taking_work(); }

bool WorkerPool::stopped() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopped;
}

std::size_t WorkerPool::size() const { return state_->threads.size(); }

const std::string& WorkerPool::name() const { return state_->name; }

}  // namespace tunara
