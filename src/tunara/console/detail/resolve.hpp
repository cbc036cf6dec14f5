#pragma once
// The full resolution that save and url share.

#include "tunara/types/options.hpp"
#include "tunara/utils/search/search.hpp"

#include <string>
#include <vector>

namespace tunara::detail {

// Every song of the queries, completed on `threads` workers. ignore_albums
// is not applied here: it only keeps audio from being downloaded.
inline std::vector<Song> resolve_completely(const std::vector<std::string>& query,
                                            const DownloaderOptions& settings) {
    return parse_query(query, {.threads = settings.threads,
                               .use_ytm_data = settings.ytm_data,
                               .playlist_numbering = settings.playlist_numbering,
                               .album_type = settings.album_type,
                               .playlist_retain_track_cover = settings.playlist_retain_track_cover});
}

}  // namespace tunara::detail
