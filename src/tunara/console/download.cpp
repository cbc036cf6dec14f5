// Part of the console unit (operations.hpp).
#include "tunara/console/operations.hpp"

#include "tunara/search/search.hpp"
#include "tunara/services/spotify/spotify_prefetch.hpp"

#include <algorithm>

#include <cstddef>
#include <string>

namespace tunara {

void download(const std::vector<std::string>& query, Downloader& downloader) {
    // Songs are completed one by one just before their download, inside the
    // pipeline, so that the first files appear without waiting for the
    // whole list to be looked up. A listing's requests that need not wait
    // for each other (a playlist and its first page of items, the later
    // pages) go out at once; a song's album and artist are asked for beside
    // its own lookup once the pipeline completes it, as songs the archive
    // leaves out are never completed.
    downloader.prepare_downloads();
    std::vector<Song> songs;
    const std::size_t errors_before = downloader.errors().size();
    std::vector<DownloadResult> results;
    {
        // Each song being completed may want an album and an artist at once.
        SpotifyPrefetch ahead(
            2 * static_cast<std::size_t>(std::max(downloader.settings().threads, 1)),
            TrackPrefetch::when_wanted);
        songs = get_simple_songs(query, query_options(downloader.settings()));
        const CompletionPrefetch completions(downloader, ahead);
        results = downloader.download_multiple_songs(songs);
    }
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
