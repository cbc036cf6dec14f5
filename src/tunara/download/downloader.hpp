#pragma once
// The Downloader drives all per-song work of a console or web run.

#include "tunara/download/progress_handler.hpp"
#include "tunara/errors.hpp"
#include "tunara/types/options.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(DownloaderError);

class Downloader {
public:
    // Completes and modernises the settings and publishes the proxy for
    // every HTTP call of the process.
    explicit Downloader(DownloaderOptions settings);

    [[nodiscard]] const DownloaderOptions& settings() const { return settings_; }
    [[nodiscard]] ProgressHandler& progress_handler() { return progress_handler_; }

private:
    DownloaderOptions settings_;
    ProgressHandler progress_handler_;
};

}  // namespace tunara
