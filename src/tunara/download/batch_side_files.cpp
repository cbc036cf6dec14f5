// Part of the download unit (downloader.hpp).
#include "tunara/download/detail/batch_side_files.hpp"

#include "tunara/base/files.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/formatter/formatter.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/output/m3u.hpp"

namespace tunara::detail {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.download.downloader");
    return logger;
}

// A batch without errors appends nothing, yet the file is there afterwards.
void append_errors(const std::string& file, const std::vector<std::string>& error_lines) {
    // The stamp heads the whole batch, not each error: two error lines make a record of three
    // lines.
    std::string record;
    if (!error_lines.empty()) {
        record = local_time_stamp() + "\n";
        for (const auto& line : error_lines) record += line + "\n";
    }
    append_to_file(file, record);
    log().info("Saved errors to %s", file);
}

// Adds this batch's links to the shared archive in memory, then saves that whole archive, so the
// logged count covers earlier entries too.
void save_archive(const std::string& file, const std::vector<DownloadResult>& results,
                  bool add_unavailable, GuardedArchive& guarded) {
    // Saved under the lock as well, so that of two batches ending at once
    // the later save is the one that holds both batches' songs.
    const std::lock_guard lock(guarded.mutex);
    Archive& archive = guarded.archive;
    for (const auto& result : results) {
        // A song without a link is skipped even when it was downloaded, since the link is what the
        // archive stores. With add_unavailable off, a result without a path stays out as well.
        if (result.song.url && (result.path || add_unavailable)) archive.add(*result.song.url);
    }
    archive.save(file);
    log().info("Saved archive with %d urls to %s", archive.size(), file);
}

// Dereferences settings.m3u unchecked, so the caller must make sure it is set.
void write_m3u(const DownloaderOptions& settings, const std::vector<DownloadResult>& results) {
    std::vector<Song> listed;
    for (const auto& result : results) {
        if (result.path || settings.add_unavailable) listed.push_back(result.song);
    }
    gen_m3u_files(listed, *settings.m3u, settings.m3u_output, settings.format,
                  M3UOptions{.restrict = restrict_mode(settings.restrict),
                             .short_ = false,
                             .detect_formats = settings.detect_formats});
}

// Takes every result, with or without a path; add_unavailable plays no part here, unlike in the
// archive and the playlist.
void write_results(const std::string& file, const std::vector<DownloadResult>& results) {
    std::vector<Song> saved;
    saved.reserve(results.size());
    for (const auto& result : results) saved.push_back(result.song);
    write_save_file(file, saved, SaveFileEncoding::ascii);
    log().info("Saved results to %s", file);
}

}  // namespace

// Each file is written only if its setting is present. Nothing is caught here, so an exception
// from one step skips the steps after it: a throw while saving the archive leaves the playlist and
// the save file unwritten, with the errors already appended.
void write_batch_side_files(const DownloaderOptions& settings,
                            const std::vector<DownloadResult>& results,
                            const std::vector<std::string>& error_lines, GuardedArchive& archive) {
    if (settings.save_errors) append_errors(*settings.save_errors, error_lines);
    if (settings.archive)
        save_archive(*settings.archive, results, settings.add_unavailable, archive);
    if (settings.m3u) write_m3u(settings, results);
    if (settings.save_file) write_results(*settings.save_file, results);
}

}  // namespace tunara::detail
