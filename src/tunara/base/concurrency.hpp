#pragma once
// Work on a bounded set of named worker threads, and values kept under a lock.
//
//   // At most four songs at a time; one outcome per song, in song order.
//   auto outcomes = run_batch(songs, {.workers = 4, .name = "Resolve"},
//                             [](const Song& song) { return reinit_song(song); });
//   for (const auto& outcome : outcomes) {
//       if (outcome.error) report(outcome.error);
//       else if (outcome.value) use(*outcome.value);
//   }
//
//   WorkerPool pool({.workers = 2, .name = "Routes"});
//   std::future<Reply> reply = pool.submit([&] { return answer(request); });
//
//   Guarded<std::vector<std::string>> errors;
//   errors.with([&](auto& list) { list.push_back(line); });
//
// Each worker names its thread "<name>-<pool number>_<worker index>"
// ("Resolve-3_0"), the name that DEBUG log lines carry; the pool number
// counts the pools of the process, so two pools of one name stay apart.
//
// A pool stops taking work once the stop it was given is requested (the
// console turns an interrupt into such a request): the items already running
// finish, the others never start. A batch reports them as skipped; a
// submitted item's future holds WorkInterrupted. The pool never looks at
// anything process-wide by itself: a library user's pool runs until its own
// stop says otherwise.

#include "tunara/errors.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tunara {

// The future of submitted work that the pool did not start because it was
// told to stop.
class WorkInterrupted : public TunaraError {
public:
    WorkInterrupted() : TunaraError("The work was not started: an interrupt was requested") {}
    [[nodiscard]] std::string_view type_name() const noexcept override { return "WorkInterrupted"; }
};

struct PoolOptions {
    // Threads that run work; at least one is started.
    std::size_t workers = 1;
    // The first part of the workers' thread names.
    std::string name = "Worker";
    // Asked before each item starts; once it is requested the pool takes no
    // more work. None: the pool stops only through stop().
    std::stop_token stop{};
};

// What became of one item of a batch: its value, the error it ended with, or
// neither when the pool stopped before it started. Work without a result
// gives std::monostate values.
template <class T>
struct Outcome {
    std::optional<T> value{};
    std::exception_ptr error{};

    [[nodiscard]] bool skipped() const { return !value && !error; }
};

class WorkerPool {
public:
    // Starts the workers at once.
    explicit WorkerPool(PoolOptions options);
    // Lets the work already submitted finish (unless the pool was stopped),
    // then joins the workers.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs work() on a worker; the future holds its result or its error.
    template <class Work>
    auto submit(Work work) -> std::future<std::invoke_result_t<Work&>> {
        using R = std::invoke_result_t<Work&>;
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        post(
            [promise, work = std::move(work)]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        promise->set_value();
                    } else {
                        promise->set_value(work());
                    }
                } catch (...) {
                    promise->set_exception(std::current_exception());
                }
            },
            [promise] { promise->set_exception(std::make_exception_ptr(WorkInterrupted())); });
        return future;
    }

    // Takes no more work: submitted items that have not started are dropped
    // (their futures hold WorkInterrupted), and so is anything submitted later.
    void stop();
    [[nodiscard]] bool stopped() const;

    [[nodiscard]] std::size_t size() const;
    // "<name>-<pool number>", the part the thread names share.
    [[nodiscard]] const std::string& name() const;

private:
    // run() is called on a worker; cancel() instead when the item is dropped.
    void post(std::function<void()> run, std::function<void()> cancel);

    struct State;
    std::unique_ptr<State> state_;
};

// Runs work(item) for every item on at most options.workers threads (never
// more than there are items) and waits for all of them. The outcomes are in
// the order of the items, whatever order the work finished in; an error
// ends only its own item.
template <class Items, class Work>
auto run_batch(const Items& items, PoolOptions options, Work work) {
    using Item = decltype(*std::begin(items));
    using R = std::invoke_result_t<Work&, Item>;
    using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

    std::vector<Outcome<Value>> outcomes(static_cast<std::size_t>(std::size(items)));
    if (outcomes.empty()) return outcomes;
    if (options.workers > outcomes.size()) options.workers = outcomes.size();
    {
        WorkerPool pool(std::move(options));
        std::size_t index = 0;
        for (const auto& item : items) {
            Outcome<Value>& outcome = outcomes[index++];
            pool.submit([&outcome, &item, &work] {
                try {
                    if constexpr (std::is_void_v<R>) {
                        work(item);
                        outcome.value.emplace();
                    } else {
                        outcome.value.emplace(work(item));
                    }
                } catch (...) {
                    outcome.error = std::current_exception();
                }
            });
        }
    }  // the pool's end waits for every item that started
    return outcomes;
}

// A value that is only reached with its lock held.
template <class T>
class Guarded {
public:
    // The value and its lock, for as long as the handle lives.
    template <class V>
    class Handle {
    public:
        Handle(std::mutex& mutex, V& value) : lock_(mutex), value_(&value) {}
        V& operator*() const { return *value_; }
        V* operator->() const { return value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        V* value_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Calls access(value) with the lock held and returns what it returns.
    template <class Access>
    decltype(auto) with(Access&& access) {
        std::lock_guard lock(mutex_);
        return std::forward<Access>(access)(value_);
    }
    template <class Access>
    decltype(auto) with(Access&& access) const {
        std::lock_guard lock(mutex_);
        return std::forward<Access>(access)(std::as_const(value_));
    }

    [[nodiscard]] Handle<T> lock() { return Handle<T>(mutex_, value_); }
    [[nodiscard]] Handle<const T> lock() const { return Handle<const T>(mutex_, value_); }

    // A copy taken under the lock.
    [[nodiscard]] T copy() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace tunara
