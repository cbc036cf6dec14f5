// Part of the console unit (operations.hpp).
#include "tunara/console/operations.hpp"

#include "tunara/utils/search/search.hpp"

namespace tunara {

void download(const std::vector<std::string>& query, Downloader& downloader) {
    const DownloaderOptions& settings = downloader.settings();
    // Songs are completed one by one just before their download, inside the
    // pipeline, so that the first files appear without waiting for the
    // whole list to be looked up.
    std::vector<Song> songs = get_simple_songs(
        query, {.use_ytm_data = settings.ytm_data,
                .playlist_numbering = settings.playlist_numbering,
                .albums_to_ignore = settings.ignore_albums.value_or(std::vector<std::string>{}),
                .album_type = settings.album_type,
                .playlist_retain_track_cover = settings.playlist_retain_track_cover});
    downloader.download_multiple_songs(songs);
}

}  // namespace tunara
