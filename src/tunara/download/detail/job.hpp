#pragma once
// The state of one job of a downloader and of its slow set-up. Internal to
// the download unit.

#include "tunara/download/downloader.hpp"

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tunara {

struct Downloader::Job {
    // The downloader's settings with the job's output over them, fixed for
    // the whole job.
    std::shared_ptr<const DownloaderOptions> settings;
    // The sink at the job's start; later replacements reach later jobs.
    std::shared_ptr<ProgressSink> progress;
    DownloadJob options;
    // Requested by cancel() (and by the stop the downloader follows): ends
    // the job's children and keeps its waiting songs from starting.
    std::stop_source stop;
    std::optional<std::stop_callback<std::function<void()>>> follow;
    // An error escaped one of its songs: the songs not started are left out.
    std::atomic<bool> failed{false};

    [[nodiscard]] bool stopped() const { return stop.stop_requested(); }
};

// The archive of downloaded URLs, shared by every job of a downloader: two
// batches at once filter with it, add to it and save it.
struct GuardedArchive {
    mutable std::mutex mutex;
    Archive archive;
};

struct Downloader::Setup {
    // Ready once the worker is done; holds its error.
    std::shared_future<void> ready;
    std::string ffmpeg;
    GuardedArchive archive;  // loaded by the set-up alone
    mutable std::mutex known_songs_mutex;
    std::map<std::string, std::vector<std::filesystem::path>> known_songs;
};

}  // namespace tunara
