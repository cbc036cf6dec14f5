#pragma once
// The downloader's worker threads, and the bridge that lets a coroutine on
// any Asio loop wait for work done on them without blocking its loop.

#include "tunara/download/downloader.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace tunara {

// One worker thread per permit: a song holds its permit exactly as long as
// its pipeline occupies a worker, so the pool size is the bound on
// concurrent pipelines.
//
// The side workers run what a song does beside its own chain (the lyrics
// search and the cover fetch, detail/side_work.hpp): two per permit, started
// on first use, so that a downloader that never downloads costs no threads.
// A song that needs a side value no side worker has taken yet computes it
// itself, so a busy side pool slows no song down and never blocks one.
struct Downloader::Pool {
    explicit Pool(std::size_t threads) : workers(threads), size(threads) {}
    ~Pool() {
        if (side) side->join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    boost::asio::thread_pool& side_workers() {
        std::call_once(side_started, [this] {
            side = std::make_unique<boost::asio::thread_pool>(SIDE_TASKS_PER_SONG * size);
        });
        return *side;
    }
    static constexpr std::size_t SIDE_TASKS_PER_SONG = 2;

    boost::asio::thread_pool workers;
    std::size_t size;

private:
    std::once_flag side_started;
    std::unique_ptr<boost::asio::thread_pool> side;
};

// Whether the calling thread is one of the pool's workers.
inline bool on_pool_thread(boost::asio::thread_pool& workers) {
    return workers.get_executor().running_in_this_thread();
}

namespace detail {

// Runs work() on the pool and completes with its value or its error on the
// executor of the waiting handler (for co_await: the caller's loop).
template <class Result, class Work, class Token>
auto async_run_on(boost::asio::thread_pool& workers, Work work, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, Result)>(
        // The work travels inside the initiation object, which Asio moves
        // into its own storage; passed as a separate argument it would be
        // held by reference to the caller's temporary.
        [&workers, work = std::move(work)](auto handler) mutable {
            // Tracked, so that the caller's loop counts the work as its own
            // until the worker has handed the result over: a loop that ran
            // out of work could otherwise return and be destroyed while the
            // worker is still inside its post.
            auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                                boost::asio::execution::outstanding_work.tracked);
            boost::asio::post(workers, [handler = std::move(handler), work = std::move(work),
                                        executor]() mutable {
                std::exception_ptr error;
                Result result{};
                try {
                    result = work();
                } catch (...) {
                    error = std::current_exception();
                }
                boost::asio::post(executor, [handler = std::move(handler), error,
                                             result = std::move(result)]() mutable {
                    std::move(handler)(error, std::move(result));
                });
            });
        },
        token);
}

}  // namespace detail
}  // namespace tunara
