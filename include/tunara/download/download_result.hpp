#pragma once
// What a download gives back, and the errors of the downloader.

#include "tunara/errors.hpp"
#include "tunara/types/song.hpp"

#include <filesystem>
#include <optional>

namespace tunara {

// Settings the downloader cannot work with ("Invalid audio provider: foo",
// "ffmpeg is not installed", ...).
TUNARA_DECLARE_ERROR(DownloaderError);

// No audio provider found the song.
TUNARA_DECLARE_ERROR(LookupError);

// Raised by a batch that was stopped: the caller ends the run without
// writing the batch's side files.
TUNARA_DECLARE_ERROR(BatchCancelled);

// The song in its state after processing, and the finished file (none when
// the song was not downloaded).
struct DownloadResult {
    Song song;
    std::optional<std::filesystem::path> path{};
};

}  // namespace tunara
