// Part of the console unit (operations.hpp).
#include "tunara/console/operations.hpp"

#include "tunara/base/print.hpp"
#include "tunara/console/detail/resolve.hpp"
#include "tunara/types/save_file.hpp"
#include "tunara/utils/formatter/formatter.hpp"
#include "tunara/utils/logging/logging.hpp"
#include "tunara/utils/m3u/m3u.hpp"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>

namespace tunara {
namespace {

namespace fs = std::filesystem;

Logger& log() {
    static Logger& logger = get_logger("tunara.console.save");
    return logger;
}

// The song as the save file keeps it, or none when preloading was asked for
// and found no audio. A search that failed, rather than found nothing,
// counts in `lost`: it says nothing about the song.
std::optional<Song> save_entry(const Song& song, Downloader& downloader,
                               std::atomic<std::size_t>& lost) {
    Song entry = song;
    // A link that came with the query (a pair) is not one we verified.
    entry.download_url.reset();
    if (downloader.settings().preload) {
        try {
            entry.download_url = downloader.search(song);
            log().info("Found url for %s: %s", song.display_name(), *entry.download_url);
        } catch (const std::exception& error) {
            // A search cut short by a cancel is no finding about the song.
            if (!downloader.cancelled()) {
                log().error("%s generated an exception: %s", song.display_name(), error);
                if (dynamic_cast<const LookupError*>(&error) == nullptr) ++lost;
            }
            return std::nullopt;
        }
    }
    entry.lyrics.reset();
    try {
        entry.lyrics = downloader.search_lyrics(song);
        if (!entry.lyrics) {
            log().debug("No lyrics found for %s, lyrics providers: %s", song.display_name(),
                        lyrics_provider_names(downloader.lyrics_providers()));
        }
    } catch (const std::exception& error) {
        log().debug("Could not search for lyrics: %s", error);
    }
    return entry;
}

// Whether the target names a file that is there (or may be: one that
// cannot be looked at is not replaced either).
bool existing_file(const std::string& target) {
    std::error_code error;
    return fs::exists(target, error) || error;
}

}  // namespace

void save(const std::vector<std::string>& query, Downloader& downloader) {
    const DownloaderOptions& settings = downloader.settings();
    if (!settings.save_file) {
        throw DownloaderError("Save file is not specified");
    }
    const std::string target = *settings.save_file;
    const QueryResolution resolved = detail::resolve_completely(query, settings);
    const std::vector<Song>& songs = resolved.songs;

    std::vector<std::optional<Song>> found(songs.size());
    std::atomic<std::size_t> failed_searches{0};
    downloader.run_limited(songs.size(), [&](std::size_t index) {
        found[index] = save_entry(songs[index], downloader, failed_searches);
    });
    // A stopped run has holes: writing them would replace a good save file
    // with a part of one.
    if (downloader.cancelled()) {
        throw BatchCancelled(
            "The songs were not saved: the run was stopped. Run it again to save them.");
    }
    std::vector<Song> entries;
    for (auto& entry : found) {
        if (entry) entries.push_back(std::move(*entry));
    }

    // Songs lost to errors, or nothing to show for the songs asked for: the
    // result is no replacement for a save file that is there already, and
    // no reason to make one without entries.
    const std::size_t lost = resolved.failed.size() + failed_searches.load();
    const std::size_t asked = songs.size() + resolved.failed.size();
    const bool failed = lost > 0 || (asked > 0 && entries.empty());
    const bool keep_target = failed && target != "-" && existing_file(target);
    const bool write_target = !failed || target == "-" || (!keep_target && !entries.empty());

    if (write_target) {
        if (target == "-") {
            print_line(save_file_text(entries, SaveFileEncoding::utf8));
        } else {
            write_save_file(target, entries, SaveFileEncoding::utf8);
        }
        if (settings.m3u) {
            // Every resolved song has its line, found or not: the playlist
            // names the files a later download of the save file will make.
            gen_m3u_files(songs, *settings.m3u, settings.m3u_output, settings.format,
                          {.restrict = restrict_mode(settings.restrict), .short_ = false});
        }
        if (target != "-") {
            log().info("Saved %s song%s to %s", entries.size(), entries.size() > 1 ? "s" : "",
                       target);
        }
    }
    if (!failed) return;

    std::string message =
        lost > 0 ? "Lookups failed for " + detail::songs_count(lost)
                 : std::string("No audio provider found ") +
                       (asked == 1 ? "the song" : "any of the " + detail::songs_count(asked));
    message += " (see the errors above).";
    if (target == "-") {
        message += " The list printed is not complete.";
    } else if (keep_target) {
        message += " The save file " + target + " was left as it was.";
    } else if (write_target) {
        message += " The save file " + target + " holds the other songs.";
    } else {
        message += " Nothing was written to " + target + ".";
    }
    throw DownloaderError(message + " Run the save again later.");
}

}  // namespace tunara
