// Part of the console unit (operations.hpp).
#include "tunara/console/operations.hpp"

#include "tunara/base/print.hpp"
#include "tunara/console/detail/resolve.hpp"
#include "tunara/types/save_file.hpp"
#include "tunara/utils/formatter/formatter.hpp"
#include "tunara/utils/logging/logging.hpp"
#include "tunara/utils/m3u/m3u.hpp"

#include <optional>

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.console.save");
    return logger;
}

std::string lyrics_provider_names(Downloader& downloader) {
    std::string names;
    for (const auto& provider : downloader.lyrics_providers()) {
        if (!names.empty()) names += ", ";
        names += provider->name();
    }
    return names;
}

// The song as the save file keeps it, or none when preloading was asked for
// and found no audio.
std::optional<Song> save_entry(const Song& song, Downloader& downloader) {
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
            }
            return std::nullopt;
        }
    }
    entry.lyrics.reset();
    try {
        entry.lyrics = downloader.search_lyrics(song);
        if (!entry.lyrics) {
            log().debug("No lyrics found for %s, lyrics providers: %s", song.display_name(),
                        lyrics_provider_names(downloader));
        }
    } catch (const std::exception& error) {
        log().debug("Could not search for lyrics: %s", error);
    }
    return entry;
}

}  // namespace

void save(const std::vector<std::string>& query, Downloader& downloader) {
    const DownloaderOptions& settings = downloader.settings();
    if (!settings.save_file) {
        throw DownloaderError("Save file is not specified");
    }
    const std::string target = *settings.save_file;
    const std::vector<Song> songs = detail::resolve_completely(query, settings);

    std::vector<std::optional<Song>> found(songs.size());
    downloader.run_limited(songs.size(),
                           [&](std::size_t index) { found[index] = save_entry(songs[index], downloader); });
    // A stopped run has holes: writing them would replace a good save file
    // with a part of one.
    if (downloader.cancelled()) {
        throw BatchCancelled("The songs were not saved: the run was stopped. Run it again to save them.");
    }
    std::vector<Song> entries;
    for (auto& entry : found) {
        if (entry) entries.push_back(std::move(*entry));
    }

    if (target == "-") {
        print_line(save_file_text(entries, SaveFileEncoding::utf8));
    } else {
        write_save_file(target, entries, SaveFileEncoding::utf8);
    }
    if (settings.m3u) {
        // Every resolved song has its line, found or not: the playlist names
        // the files a later download of the save file will make.
        gen_m3u_files(songs, *settings.m3u, settings.m3u_output, settings.format,
                      {.restrict = restrict_mode(settings.restrict), .short_ = false});
    }
    if (target != "-") {
        log().info("Saved %s song%s to %s", entries.size(), entries.size() > 1 ? "s" : "", target);
    }
}

}  // namespace tunara
