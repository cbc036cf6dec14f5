#include "tunara/console/sync.hpp"

#include "tunara/base/partial_files.hpp"
#include "tunara/console/detail/resolve.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/formatter/formatter.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/output/m3u.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.console.sync");
    return logger;
}

bool is_sync_file_name(const std::string& word) { return word.ends_with(".tunara"); }

// Where the current settings put a song's file; the same rule for the
// recorded songs and the new ones, so unchanged songs keep their paths.
fs::path expected_path(const Song& song, const DownloaderOptions& settings) {
    return create_file_name(song, settings.output, settings.format,
                            FileNameOptions{.restrict = restrict_mode(settings.restrict)});
}

// Changes only the last extension, on a copy: "a.b.mp3" gives "a.b.lrc".
fs::path lrc_of(const fs::path& path) {
    fs::path lrc = path;
    return lrc.replace_extension(".lrc");
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void write_m3u(const std::vector<Song>& songs, const std::string& pattern,
               const DownloaderOptions& settings) {
    gen_m3u_files(songs, pattern, settings.m3u_output, settings.format,
                  M3UOptions{.restrict = restrict_mode(settings.restrict)});
}

// Whether sync may move or delete the path: inside the output folder only,
// whatever the recorded songs' names made of it.
bool may_touch(const fs::path& path, const DownloaderOptions& settings) {
    try {
        check_inside_output_folder(path, settings.output);
        return true;
    } catch (const FormatterError& refused) {
        log().error("%s", refused.what());
        return false;
    }
}

// The partial files that ended runs left beside a song sync moves or deletes.
void clear_leftovers(const fs::path& song) {
    remove_stale_partial_files(song.has_parent_path() ? song.parent_path() : fs::path("."));
}

void rename_song(const fs::path& from, const fs::path& to, const DownloaderOptions& settings) {
    if (!may_touch(from, settings) || !may_touch(to, settings)) return;
    clear_leftovers(from);
    const bool with_lrc = settings.sync_remove_lrc;
    std::error_code error;
    if (fs::exists(from, error)) {
        log().info("Renaming %s to %s", quoted(from), quoted(to));
        if (fs::exists(to, error)) {
            // The new name is taken already (a song downloaded there earlier).
            fs::remove(from, error);
            return;
        }
        if (to.has_parent_path()) fs::create_directories(to.parent_path(), error);
        fs::rename(from, to, error);
        if (error) log().debug("Could not rename temp file: %s, error: %s", from, error.message());
    } else {
        log().debug("%s does not exist.", from);
    }
    if (!with_lrc) return;
    const fs::path old_lrc = lrc_of(from);
    const fs::path new_lrc = lrc_of(to);
    if (fs::exists(old_lrc, error)) {
        log().debug("Renaming lrc %s to %s", quoted(old_lrc), quoted(new_lrc));
        fs::rename(old_lrc, new_lrc, error);
        if (error) {
            log().debug("Could not rename lrc file: %s, error: %s", old_lrc, error.message());
        }
    } else {
        log().debug("%s does not exist.", old_lrc);
    }
}

void delete_song(const fs::path& path, const DownloaderOptions& settings) {
    if (!may_touch(path, settings)) return;
    clear_leftovers(path);
    const bool with_lrc = settings.sync_remove_lrc;
    std::error_code error;
    if (fs::exists(path, error)) {
        log().info("Deleting %s", path);
        fs::remove(path, error);
        if (error) log().debug("Could not remove temp file: %s, error: %s", path, error.message());
    } else {
        log().debug("%s does not exist.", path);
    }
    if (!with_lrc) return;
    const fs::path lrc = lrc_of(path);
    if (fs::exists(lrc, error)) {
        log().debug("Deleting lrc %s", lrc);
        fs::remove(lrc, error);
        if (error) log().debug("Could not remove lrc file: %s, error: %s", lrc, error.message());
    } else {
        log().debug("%s does not exist.", lrc);
    }
}

// A run killed while it rewrote the sync file leaves the writer's hidden
// temporary beside it. The writer clears its own partial files of ended
// runs; those of earlier versions (".NAME." and six hex digits, without the
// writer's process id) are cleared here, so a rerun leaves the folder as an
// uninterrupted run does.
void remove_interrupted_rewrites(const fs::path& sync_path) {
    // A bare file name has an empty parent path, which cannot be listed, so the current folder is
    // named explicitly.
    const fs::path folder = sync_path.has_parent_path() ? sync_path.parent_path() : fs::path(".");
    const std::string prefix = "." + sync_path.filename().string() + ".";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // For "my.tunara" the prefix ".my.tunara." has 11 characters, so only names of 17
        // characters go on. ".my.tunara.0a1b2c" is removed, while ".my.tunara.backup" has the
        // right length but is kept because k is no hex digit.
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        if (name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos) continue;
        log().debug("Removing the leftover %s of an interrupted sync", quoted(entry.path()));
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
}

bool has_link(const Song& song) {
    return song.url && !song.url->empty();
}

// Whether the resolution says nothing about each recorded song: no completed
// song has its link, and a failed lookup may have been its own (one with the
// same link, or one without a link, which could be any song).
std::vector<bool> unknown_fates(const std::vector<Song>& recorded, const QueryResolution& current) {
    const bool failure_without_link =
        !std::all_of(current.failed.begin(), current.failed.end(), has_link);
    std::vector<bool> unknown;
    unknown.reserve(recorded.size());
    for (const Song& old_song : recorded) {
        const auto same_link = [&](const Song& song) { return song.url == old_song.url; };
        const bool completed = std::any_of(current.songs.begin(), current.songs.end(), same_link);
        unknown.push_back(!completed &&
                          (failure_without_link ||
                           std::any_of(current.failed.begin(), current.failed.end(), same_link)));
    }
    return unknown;
}

// Deletes the files of songs that left the lists and moves the files whose
// names changed, comparing songs by URL only. The files of songs whose fate
// is unknown stay as they are: only a complete lookup shows that a song left.
void clean_up(const std::vector<Song>& recorded, const std::vector<bool>& unknown,
              const std::vector<Song>& current, const DownloaderOptions& settings) {
    std::vector<fs::path> deletions;
    std::vector<std::pair<fs::path, fs::path>> renames;
    for (std::size_t i = 0; i < recorded.size(); ++i) {
        const Song& old_song = recorded[i];
        if (unknown[i]) {
            log().debug("Keeping the file of %s: its lookup failed", old_song.display_name());
            continue;
        }
        const fs::path old_path = expected_path(old_song, settings);
        const auto match = std::find_if(current.begin(), current.end(), [&](const Song& song) {
            return song.url == old_song.url;
        });
        if (match == current.end()) {
            deletions.push_back(old_path);
            continue;
        }
        fs::path new_path = expected_path(*match, settings);
        if (new_path != old_path) renames.emplace_back(old_path, std::move(new_path));
    }

    for (const auto& [from, to] : renames) rename_song(from, to, settings);
    for (const auto& path : deletions) delete_song(path, settings);

    if (deletions.empty()) {
        log().info("Nothing to delete...");
    } else {
        log().info("%s old songs were deleted.", deletions.size());
    }
}

}  // namespace

void sync(const std::vector<std::string>& query, Downloader& downloader) {
    const DownloaderOptions& settings = downloader.settings();
    // The batch driver must write neither file: the sync writes both itself.
    const std::optional<std::string>& save_file = settings.save_file;
    const std::optional<std::string>& m3u = settings.m3u;
    const DownloadJob batch{.write_save_file = false, .write_m3u = false};

    if (!query.empty() && save_file) {
        if (std::any_of(query.begin(), query.end(), is_sync_file_name)) {
            throw SyncError("Cannot create a sync file with a .tunara file in the query.");
        }
        QueryResolution resolved = detail::resolve_completely(query, settings);
        // Nothing is written or deleted before the audio search may go ahead.
        downloader.wait_search_check();
        write_sync_file(*save_file, SyncFile{.query = query, .songs = resolved.songs});
        downloader.download_multiple_songs(resolved.songs, batch);
        if (m3u) write_m3u(resolved.songs, *m3u, settings);
        if (!resolved.complete()) {
            throw SyncError(
                detail::songs_count(resolved.failed.size()) +
                " could not be looked up (see the errors above): the sync file does not "
                "list them yet and they were not downloaded. Run `tunara sync " +
                *save_file + "` later to add them.");
        }
        return;
    }

    if (query.size() == 1 && is_sync_file_name(query.front()) && !save_file) {
        const fs::path sync_path = query.front();
        const SyncFile recorded = read_sync_file(sync_path);
        QueryResolution resolved = detail::resolve_completely(recorded.query, settings);
        // Nothing is written or deleted before the audio search may go ahead.
        downloader.wait_search_check();
        const std::vector<bool> unknown = unknown_fates(recorded.songs, resolved);
        if (!std::all_of(resolved.failed.begin(), resolved.failed.end(), has_link)) {
            log().warning(
                "A song whose lookup failed has no link to tell which recorded song it is: no "
                "file is deleted in this run.");
        }
        if (!settings.sync_without_deleting) {
            clean_up(recorded.songs, unknown, resolved.songs, settings);
        }
        // The songs it could not check keep their recorded entries, so that
        // a later run still knows their files.
        std::vector<Song> listed = resolved.songs;
        for (std::size_t i = 0; i < recorded.songs.size(); ++i) {
            if (unknown[i]) listed.push_back(recorded.songs[i]);
        }
        if (m3u) write_m3u(listed, *m3u, settings);
        remove_interrupted_rewrites(sync_path);
        write_sync_file(sync_path, SyncFile{.query = recorded.query, .songs = listed});
        downloader.download_multiple_songs(resolved.songs, batch);
        if (!resolved.complete()) {
            throw SyncError(
                detail::songs_count(resolved.failed.size()) +
                " could not be checked: their lookups failed (see the errors above), so "
                "the files of those already synced were kept as they were and the sync "
                "file still lists them. Run the sync again later to bring them up to "
                "date.");
        }
        return;
    }

    throw SyncError(
        "Wrong combination of arguments. Either provide a query and a save path. Or a single sync "
        "file in the query");
}

}  // namespace tunara
