// Part of the console unit (operations.hpp).
#include "tunara/console/operations.hpp"

#include "tunara/base/print.hpp"
#include "tunara/console/detail/resolve.hpp"
#include "tunara/log/logging.hpp"

#include <atomic>
#include <cstddef>

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.console.url");
    return logger;
}

}  // namespace

void url(const std::vector<std::string>& query, Downloader& downloader) {
    const QueryResolution resolved = detail::resolve_completely(query, downloader.settings());
    const std::vector<Song>& songs = resolved.songs;
    std::atomic<std::size_t> printed{0};
    downloader.run_limited(songs.size(), [&](std::size_t index) {
        const Song& song = songs[index];
        try {
            const std::string link = downloader.search(song);
            // The first provider reads the stream address whichever provider
            // found the link: the media extractor behind it knows every site.
            const MediaInfo info =
                downloader.audio_providers().front()->get_download_metadata(link);
            print_line(info.url);
            ++printed;
        } catch (const std::exception& error) {
            // A search cut short by a cancel is no finding about the song.
            if (!downloader.cancelled()) {
                log().error("%s generated an exception: %s", song.display_name(), error);
            }
        }
    });
    if (downloader.cancelled()) {
        throw BatchCancelled(
            "Not every link was printed: the run was stopped. Run it again to get them all.");
    }
    // Some songs without a link is an answer; none at all for songs asked
    // for is a failure, whatever the cause.
    const std::size_t asked = songs.size() + resolved.failed.size();
    if (asked > 0 && printed.load() == 0) {
        throw DownloaderError(
            std::string("No link was found for ") +
            (asked == 1 ? "the song" : "any of the " + detail::songs_count(asked)) +
            " (see the errors above). Run it again later, or check the queries.");
    }
}

}  // namespace tunara
