#pragma once
// Reading the Genius API's answers, apart from the requests that fetch them,
// so that they can be tried on any text without a server.

#include "tunara/net/http.hpp"
#include "tunara/providers/lyrics/base.hpp"

#include <string>

namespace tunara::detail {

// The hits of a search answer: "<title> by <artists>" mapped to the song
// identifier. An answer without a list of hits is a LyricsProviderError.
LyricsHits genius_search_hits(const HttpResponse& response);

// The page address in a song answer, as Genius wrote it. An answer without
// one is a LyricsProviderError.
std::string genius_page_link(const HttpResponse& song);

}  // namespace tunara::detail
