// Part of the download unit (downloader.hpp): jobs, the worker pool, the
// awaitable single-song download and the bounded loop over work items.
#include "tunara/base/child_process.hpp"
#include "tunara/base/stop.hpp"
#include "tunara/download/detail/job.hpp"
#include "tunara/download/detail/worker_pool.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/log/logging.hpp"

#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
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

std::shared_ptr<Downloader::Job> Downloader::start_job(const DownloadJob& options) {
    auto job = std::make_shared<Job>();
    job->options = options;
    if (options.output || !options.write_save_file || !options.write_m3u) {
        auto settings = std::make_shared<DownloaderOptions>(*settings_);
        if (options.output) settings->output = *options.output;
        if (!options.write_save_file) settings->save_file.reset();
        if (!options.write_m3u) settings->m3u.reset();
        job->settings = std::move(settings);
    } else {
        job->settings = settings_;
    }
    job->progress = progress_handler();

    const std::lock_guard lock(jobs_mutex_);
    std::erase_if(jobs_, [](const std::weak_ptr<Job>& running) { return running.expired(); });
    if (outer_stop_.stop_possible()) {
        // Runs at once when the outer stop was requested already.
        job->follow.emplace(outer_stop_, [stop = job->stop]() mutable { stop.request_stop(); });
    }
    jobs_.push_back(job);
    latest_job_ = job;
    return job;
}

void Downloader::cancel() {
    // Only the stop requests: each job's children are ended by the threads
    // that run them, so nothing here waits, and other downloaders of the
    // process go on.
    const std::lock_guard lock(jobs_mutex_);
    for (const auto& running : jobs_) {
        if (const auto job = running.lock()) job->stop.request_stop();
    }
}

bool Downloader::cancelled() const {
    const std::lock_guard lock(jobs_mutex_);
    return latest_job_ && latest_job_->stopped();
}

void Downloader::stop_with(std::stop_token stop) {
    const std::lock_guard lock(jobs_mutex_);
    outer_stop_ = std::move(stop);
}

DownloadResult Downloader::search_and_download(Song song, const DownloadJob& options) {
    const auto job = start_job(options);
    wait_ready();
    wait_search_check();
    const StopScope scope(job->stop.get_token());
    return run_pipeline(*job, std::move(song));
}

boost::asio::awaitable<DownloadResult> Downloader::pool_download(Song song, DownloadJob options) {
    // The coroutine's frame owns the downloader and the job from here on, so
    // that the last owner may let go of the downloader while it runs.
    return run_on_pool(shared_from_this(), start_job(options), std::move(song));
}

boost::asio::awaitable<DownloadResult> Downloader::run_on_pool(std::shared_ptr<Downloader> self,
                                                               std::shared_ptr<Job> job,
                                                               Song song) {
    // Held by a named value, not a temporary of the co_await expression,
    // whose lifetime across the suspension GCC 12 gets wrong.
    auto song_ptr = std::make_shared<Song>(std::move(song));
    // Raw pointers: the frame keeps both alive until the work has returned,
    // and the last reference then goes on the caller's loop, not a worker.
    auto work = [downloader = self.get(), job = job.get(), song_ptr]() {
        name_worker_thread();
        if (job->stopped() || job->failed.load()) return DownloadResult{*song_ptr};
        downloader->wait_ready();
        downloader->wait_search_check();
        const StopScope scope(job->stop.get_token());
        return downloader->run_pipeline(*job, *song_ptr);
    };
    DownloadResult result = co_await detail::async_run_on<DownloadResult>(
        self->pool_->workers, std::move(work), boost::asio::use_awaitable);
    co_return result;
}

void Downloader::run_limited(std::size_t count, const std::function<void(std::size_t)>& work) {
    const auto self = shared_from_this();
    const auto job = start_job({});
    wait_ready();
    wait_search_check();
    std::mutex mutex;
    std::condition_variable done;
    std::size_t finished = 0;
    std::exception_ptr first_error;

    for (std::size_t index = 0; index < count; ++index) {
        boost::asio::post(pool_->workers, [&, index] {
            name_worker_thread();
            std::exception_ptr error;
            if (!job->stopped() && !job->failed.load()) {
                try {
                    const StopScope scope(job->stop.get_token());
                    work(index);
                } catch (...) {
                    error = std::current_exception();
                    job->failed.store(true);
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
