// Part of the console unit (operations.hpp).
#include "tunara/console/operations.hpp"

#include "tunara/utils/search/search.hpp"

#include <cstddef>
#include <string>

namespace tunara {

void download(const std::vector<std::string>& query, Downloader& downloader) {
    // Songs are completed one by one just before their download, inside the
    // pipeline, so that the first files appear without waiting for the
    // whole list to be looked up.
    std::vector<Song> songs = get_simple_songs(query, query_options(downloader.settings()));
    const std::size_t errors_before = downloader.errors().size();
    const std::vector<DownloadResult> results = downloader.download_multiple_songs(songs);
    // Each failed song leaves one error line. Some failures are the batch's
    // usual news; a run in which every song asked for failed is a failed
    // run. Songs the archive left out were done before, not failed.
    const std::size_t failures = downloader.errors().size() - errors_before;
    if (!results.empty() && failures >= songs.size()) {
        const std::string which =
            results.size() == 1 ? "The song" : "All " + std::to_string(results.size()) + " songs";
        throw DownloaderError(which +
                              " failed to download (see the errors above). Run it again later, "
                              "or check the queries.");
    }
}

}  // namespace tunara
