#pragma once
// How well a candidate recording matches a song: a value from 0 to 100 built
// from an artists score and a name score, pulled down by album and duration
// disagreement and by version words ("remix", "live") that only the result
// has. Every step writes its numbers to the logger "tunara.utils.matching" at
// the level MATCH, so a user can see why a recording won or lost.
//
// All comparisons run on slugs and fuzzy ratios from the formatter; their
// memo tables are the only state shared between calls, so every function
// here may run on many threads at once.
//
// Notation in the comments: slug(x) is slugify(x); compact(x) is slug(x)
// without hyphens (containment tests are substring tests on it); words(x)
// is slug(x) split at hyphens.

#include "tunara/errors.hpp"
#include "tunara/types/result.hpp"
#include "tunara/types/song.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

// A song that cannot be matched at all: it has no artist or no duration.
TUNARA_DECLARE_ERROR(MatchingError);

// Words that mark another version of a recording. Each entry counts on its
// own, so the repeated ones ("live", "remix", "reverb") cost twice.
inline constexpr std::array<std::string_view, 17> FORBIDDEN_WORDS = {
    "bassboosted", "remix",  "remastered", "remaster", "reverb",       "bassboost",
    "live",        "acoustic", "8daudio",  "concert",  "live",         "acapella",
    "slowed",      "instrumental", "remix", "cover",   "reverb",
};

// --- Entry points -------------------------------------------------------------

// The match value of every result that survives the rejection rules, in the
// order of the input (a repeated result keeps its first place and takes the
// later value). `search_query` is the user's search-query template, if any.
// A song without artists or without duration is a MatchingError.
ResultScores order_results(const std::vector<Result>& results, const Song& song,
                           const std::optional<std::string>& search_query = std::nullopt);

// The pairs sorted by score, highest first (equal scores in map order),
// keeping those at most `threshold` below the best. Empty for an empty map.
std::vector<std::pair<Result, double>> get_best_matches(const ResultScores& results,
                                                        double threshold);

// --- Text helpers ---------------------------------------------------------------

// Sorts the list in place (by code point) and joins it.
std::string sort_string(std::vector<std::string>& strings, std::string_view join_str);

// Lines up the entries two lists have in common. Sorts `strings1` ascending
// and `strings2` descending, both in place, and returns the entries of
// strings1 ordered by their position in the ascending strings2, highest
// position first, the entries missing from strings2 last in ascending
// order; and a copy of the now descending strings2.
std::pair<std::vector<std::string>, std::vector<std::string>> based_sort(
    std::vector<std::string>& strings1, std::vector<std::string>& strings2);

// main_string plus "-" and compact(s) for every s of the list that
// string_to_check mentions and main_string lacks (hyphens ignored in both).
std::string fill_string(const std::vector<std::string>& strings, std::string_view main_string,
                        std::string_view string_to_check);

// The compact forms of the words that compact(string) does not contain,
// joined (sorted first when `sort` is set).
std::string create_clean_string(const std::vector<std::string>& words, std::string_view string,
                                bool sort = false, std::string_view join_str = "-");

// --- Scoring steps --------------------------------------------------------------

// Whether a non-empty word of the song name occurs in compact(result name).
bool check_common_word(const Song& song, const Result& result);

// Whether any, and which, FORBIDDEN_WORDS (repeats included, in list order)
// occur in compact(result name) but not in compact(song name).
std::pair<bool, std::vector<std::string>> check_forbidden_words(const Song& song,
                                                                const Result& result);

// The result name and the song's reference title (its name alone for a
// verified result), each completed with the song artists the other one
// mentions, with their common words lined up in front.
std::pair<std::string, std::string> create_match_strings(
    const Song& song, const Result& result,
    const std::optional<std::string>& search_query = std::nullopt);

double calc_main_artist_match(const Song& song, const Result& result);
double calc_artists_match(const Song& song, const Result& result);
// Repairs for unverified uploads, which carry the artist in the channel
// name or the title.
double artists_match_fixup1(const Song& song, const Result& result, double score);
// Repairs for verified catalogue entries, whose artist lists are clean but
// may credit fewer artists.
double artists_match_fixup2(const Song& song, const Result& result, double score,
                            const std::optional<std::string>& search_query = std::nullopt);
// A single credited artist on a title that reads "artist - name".
double artists_match_fixup3(const Song& song, const Result& result, double score);
double calc_name_match(const Song& song, const Result& result,
                       const std::optional<std::string>& search_query = std::nullopt);
// 100 * e^(-0.1 * |difference in seconds|).
double calc_time_match(const Song& song, const Result& result);
double calc_album_match(const Song& song, const Result& result);

// Writes "[song_id|result_id] message" at the level MATCH ("None" for a
// song without id).
void debug(const std::optional<std::string>& song_id, std::string_view result_id,
           std::string_view message);

}  // namespace tunara
