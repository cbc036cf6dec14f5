#pragma once
// The client of the synced-lyrics service (an LRCLIB API, at the endpoint
// synced_lyrics): one search by free text that answers time-stamped LRC
// lyrics when the service has them, else plain lyrics, else nothing.
//
//   if (auto lrc = tunara::search_synced_lyrics("Harbor Lights - Marlow Vance",
//                                               /*synced_only=*/true)) save(*lrc);
//
// A search is one GET of "/api/search?q=<text>" with a time-out of
// SYNCED_LYRICS_TIMEOUT. The service's records are ranked by how well
// "<artist> - <title>" matches the text, words in any order; records scoring
// below SYNCED_LYRICS_MATCH_THRESHOLD and instrumental ones are never used.
// Safe to call from several threads at once.

#include "tunara/errors.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tunara {

TUNARA_DECLARE_ERROR(SyncedLyricsError);

inline constexpr std::chrono::seconds SYNCED_LYRICS_TIMEOUT{10};
inline constexpr double SYNCED_LYRICS_MATCH_THRESHOLD = 65.0;

// The synchronised lyrics of the best-ranked record that has any; else,
// unless synced_only, the plain lyrics of the best-ranked record that has
// any; else nothing. An answer that is no list of records, and a 404, give
// nothing; any other error status is a SyncedLyricsError, and a failed
// request an HttpError.
std::optional<std::string> search_synced_lyrics(std::string_view search_text,
                                                bool synced_only = false);

// The choice above among the records of a search answer (JSON text).
std::optional<std::string> choose_synced_lyrics(std::string_view answer,
                                                std::string_view search_text, bool synced_only);

// How well "<artist> - <title>" of a record matches a search text (0 to
// 100): the fuzzy ratio of the two slugs with their words sorted.
double synced_lyrics_score(std::string_view artist_and_title, std::string_view search_text);

}  // namespace tunara
