#pragma once
// The full resolution that save, url and sync share, and the wording of
// their reports about songs it could not complete.

#include "tunara/types/options.hpp"
#include "tunara/utils/search/search.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace tunara::detail {

// Every song of the queries, completed on `threads` workers, and the songs
// whose completion failed. ignore_albums is not applied here: it only keeps
// audio from being downloaded.
inline QueryResolution resolve_completely(const std::vector<std::string>& query,
                                          const DownloaderOptions& settings) {
    return resolve_query(query, query_options(settings));
}

// "1 song", "3 songs".
inline std::string songs_count(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " song" : " songs");
}

}  // namespace tunara::detail
