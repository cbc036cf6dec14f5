// Part of the console unit (operations.hpp).
#include "tunara/console/operations.hpp"

#include "tunara/base/print.hpp"
#include "tunara/console/detail/resolve.hpp"
#include "tunara/utils/logging/logging.hpp"

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.console.url");
    return logger;
}

}  // namespace

void url(const std::vector<std::string>& query, Downloader& downloader) {
    const std::vector<Song> songs = detail::resolve_completely(query, downloader.settings());
    downloader.run_limited(songs.size(), [&](std::size_t index) {
        const Song& song = songs[index];
        try {
            const std::string link = downloader.search(song);
            // The first provider reads the stream address whichever provider
            // found the link: the media extractor behind it knows every site.
            const MediaInfo info = downloader.audio_providers().front()->get_download_metadata(link);
            print_line(info.url);
        } catch (const std::exception& error) {
            // A search cut short by a cancel is no finding about the song.
            if (!downloader.cancelled()) {
                log().error("%s generated an exception: %s", song.display_name(), error);
            }
        }
    });
    if (downloader.cancelled()) {
        throw BatchCancelled("Not every link was printed: the run was stopped. Run it again to get them all.");
    }
}

}  // namespace tunara
