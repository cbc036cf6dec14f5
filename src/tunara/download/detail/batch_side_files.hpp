#pragma once
// What a finished batch writes beside the audio, each file when its setting
// names one. Internal to the download unit.

#include "tunara/download/detail/job.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/config/options.hpp"
#include "tunara/output/archive.hpp"

#include <string>
#include <vector>

namespace tunara::detail {

// The errors file (save_errors), the archive (archive: each song with a
// file, or every song with add_unavailable, joins the archive before it is
// saved, under its lock), the M3U files (m3u) and the save file (save_file), in this order.
// The first that fails ends the writing with its error.
void write_batch_side_files(const DownloaderOptions& settings,
                            const std::vector<DownloadResult>& results,
                            const std::vector<std::string>& error_lines, GuardedArchive& archive);

}  // namespace tunara::detail
