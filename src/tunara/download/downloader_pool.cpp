// Part of the download unit (downloader.hpp): the worker pool, the awaitable
// single-song download and the bounded loop over work items.
#include "tunara/download/detail/worker_pool.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/log/logging.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>

namespace tunara {
namespace {

// Worker threads carry a name in debug lines, given on their first item.
void name_worker_thread() {
    static std::atomic<int> counter{0};
    thread_local bool named = false;
    if (!named) {
        set_thread_name("Downloader_" + std::to_string(counter++));
        named = true;
    }
}

}  // namespace

boost::asio::awaitable<DownloadResult> Downloader::pool_download(Song song) {
    // Held by a named value, not a temporary of the co_await expression,
    // whose lifetime across the suspension GCC 12 gets wrong.
    auto song_ptr = std::make_shared<Song>(std::move(song));
    auto work = [this, song_ptr]() {
        name_worker_thread();
        if (cancelled() || batch_failed_.load()) return DownloadResult{*song_ptr};
        return search_and_download(*song_ptr);
    };
    DownloadResult result = co_await detail::async_run_on<DownloadResult>(
        pool_->workers, std::move(work), boost::asio::use_awaitable);
    co_return result;
}

void Downloader::run_limited(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t finished = 0;
    std::exception_ptr first_error;
    std::atomic<bool> failed{false};

    for (std::size_t index = 0; index < count; ++index) {
        boost::asio::post(pool_->workers, [&, index] {
            name_worker_thread();
            std::exception_ptr error;
            if (!cancelled() && !failed.load()) {
                try {
                    work(index);
                } catch (...) {
                    error = std::current_exception();
                    failed.store(true);
                }
            }
            const std::lock_guard lock(mutex);
            if (error && !first_error) first_error = error;
            if (++finished == count) done.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished == count; });
    if (first_error) std::rethrow_exception(first_error);
}

}  // namespace tunara
