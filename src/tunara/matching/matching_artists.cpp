// Part of the matching unit (matching.hpp).
// The artists score: the main artist, the other credited artists, and the
// three repairs for results whose artist credits are missing or partial.

#include "tunara/formatter/formatter.hpp"
#include "tunara/matching/matching.hpp"
#include "tunara/matching/detail/matching_detail.hpp"

#include <algorithm>

namespace tunara {

using namespace matching_detail;

namespace {

// Keeps one slug per artist in the given order, repeated and empty ones included, so the result is
// as long as the input. calc_artists_match divides by a count taken from this length.
std::vector<std::string> slugs(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.push_back(slug(text));
    return out;
}

// The words of every artist's slug, artist after artist.
std::vector<std::string> artist_words(const std::vector<std::string>& artists) {
    // An artist whose slug is empty still adds one empty word, because split_hyphens returns at
    // least one part.
    std::vector<std::string> out;
    for (const auto& artist : artists) {
        for (auto& word : words(artist)) out.push_back(std::move(word));
    }
    return out;
}

}  // namespace

// Gives 0 for a result without artists before the song's own artists are looked at. Otherwise
// there are two routes: a lone credited artist on a song with several is looked for among the
// featured ones, and in the other cases the first listed song artist is compared by ratio, with a
// second try on low scores.
double calc_main_artist_match(const Song& song, const Result& result) {
    double score = 0.0;
    if (!has_artists(result)) return score;
    const auto& artists = song_artists(song);
    const Trace trace(song, result);

    std::vector<std::string> song_slugs = slugs(artists);
    std::vector<std::string> result_slugs = slugs(*result.artists());
    // Besides returning the lined-up lists, this sorts song_slugs ascending in place, which the
    // second try below depends on.
    const auto [sorted_song, sorted_result] = based_sort(song_slugs, result_slugs);
    if (trace.on()) {
        trace("Song artists: " + list_text(sorted_song));
        trace("Result artists: " + list_text(sorted_result));
    }
    // Alphabetically last of the result's artists, as based_sort leaves them.
    const std::string& result_main = sorted_result.front();

    if (artists.size() > 1 && result.artists()->size() == 1) {
        // A single credited artist may be any of the song's featured ones;
        // word order inside a name does not count.
        std::vector<std::string> result_main_words = split_hyphens(result_main);
        // Sorting the words makes "john-doe" and "doe-john" the same text before the substring
        // test.
        const std::string result_main_sorted = sort_string(result_main_words, "-");
        for (std::size_t i = 1; i < artists.size(); ++i) {
            std::vector<std::string> artist_words_ = words(artists[i]);
            const std::string artist_sorted = sort_string(artist_words_, "-");
            if (result_main_sorted.find(artist_sorted) != std::string::npos) {
                // Each featured artist found adds an equal share: with four song artists one hit
                // gives 25 and two give 50.
                score += 100.0 / static_cast<double>(artists.size());
            }
        }
        return score;
    }

    score = ratio(slug(artists.front()), result_main);
    trace("First main artist match: ", score);

    // The result credits at least two artists here, since the single-credit case has already
    // returned. The first two song slugs are tried against the first two result slugs, four pairs
    // in all, and the best ratio replaces the score only if it is higher.
    if (score < 50 && artists.size() > 1) {
        // song_slugs is sorted ascending now, result's list descending.
        const std::size_t song_count = std::min<std::size_t>(2, song_slugs.size());
        const std::size_t result_count = std::min<std::size_t>(2, sorted_result.size());
        for (std::size_t i = 0; i < song_count; ++i) {
            for (std::size_t j = 0; j < result_count; ++j) {
                const double match = ratio(song_slugs[i], sorted_result[j]);
                if (trace.on()) {
                    trace("Matched " + song_slugs[i] + " with " + sorted_result[j] + ": " +
                          number_text(match));
                }
                score = std::max(score, match);
            }
        }
    }
    return score;
}

// Averages the ratios of the artists behind the first pair. The early return for a single artist
// keeps the divisor song_rest at 1 or more, and the one for missing credits keeps
// result_list.size() - 1 from wrapping around.
double calc_artists_match(const Song& song, const Result& result) {
    const auto& artists = song_artists(song);
    if (artists.size() == 1 || !has_artists(result)) return 0.0;

    std::vector<std::string> song_slugs = slugs(artists);
    std::vector<std::string> result_slugs = slugs(*result.artists());
    const auto [song_list, result_list] = based_sort(song_slugs, result_slugs);

    // The first entries are the main artists, scored on their own. Entries
    // without a partner on the other side add 0.
    const std::size_t song_rest = song_list.size() - 1;
    // With four song artists and two credited ones, song_rest is 3 and paired is 1, so a single
    // ratio of 90 yields 30. Surplus result artists are ignored and cost nothing.
    const std::size_t paired = std::min(song_rest, result_list.size() - 1);
    double total = 0.0;
    for (std::size_t i = 1; i <= paired; ++i) total += ratio(song_list[i], result_list[i]);
    return total / static_cast<double>(song_rest);
}

// Three attempts from the cheapest evidence to the loosest: the main artist against the joined
// credits, the artists named in the title, then the word lists. Each takes the maximum, so the
// score can't drop, and the last two run only while it is still at most 70.
double artists_match_fixup1(const Song& song, const Result& result, double score) {
    if (result.verified() || score > 50) return score;
    const auto& artists = song_artists(song);

    // Uploads often name the artist only as the channel.
    const std::string result_artists =
        has_artists(result) ? slug(join(*result.artists(), ", ")) : std::string();
    score = std::max(score, ratio(slug(song.artist.value_or("")), result_artists));

    if (score <= 70) {
        const std::string result_name = compact(result.name());
        double found = 0;
        for (const auto& artist : artists) {
            if (result_name.find(compact(artist)) != std::string::npos) found += 1;
        }
        // The share of song artists named in the title: two of three give about 66.7, which still
        // lets the word comparison below run.
        score = std::max(score, found / static_cast<double>(artists.size()) * 100);
    }

    if (score <= 70) {
        const std::vector<std::string> result_words =
            has_artists(result) ? artist_words(*result.artists()) : std::vector<std::string>{};
        score = std::max(score, ratio(artist_words(artists), result_words));
    }
    return score;
}

// Applies to verified results scoring at most 70. It first adds points for artists mentioned in
// the match text, then, if that isn't enough, compares the artist names each side's title leaves
// out.
double artists_match_fixup2(const Song& song, const Result& result, double score,
                            const std::optional<std::string>& search_query) {
    if (score > 70 || !result.verified()) return score;
    const auto& artists = song_artists(song);

    const bool main_artist_found = score / (artists.size() > 1 ? 2 : 1) > 50;
    std::string match_text = create_match_strings(song, result, search_query).second;
    // compact(artist) has no hyphens, so they must go from the text too or names of several words
    // would not be found.
    std::erase(match_text, '-');
    for (std::size_t i = main_artist_found ? 1 : 0; i < artists.size(); ++i) {
        // Starting from 62, two artists found in the text give 72, and the comparison below is
        // skipped.
        if (match_text.find(compact(artists[i])) != std::string::npos) score += 5;
    }

    if (score <= 70) {
        // Despite its name this holds artists, not a title: those the song's name does not
        // contain, in compact form and sorted. result_title is built the same way, with the author
        // standing in when no artists are credited.
        const std::string song_title =
            create_clean_string(artists, slug(song.name.value_or("")), true);
        const std::string result_title = create_clean_string(
            has_artists(result) ? *result.artists() : std::vector<std::string>{result.author()},
            slug(result.name()), true);
        score = std::max(score, ratio(song_title, result_title));
    }
    return score;
}

double artists_match_fixup3(const Song& song, const Result& result, double score) {
    const auto& artists = song_artists(song);
    if (score > 70 || !has_artists(result) || result.artists()->size() > 1 ||
        artists.size() == 1) {
        return score;
    }
    const double title_match =
        ratio(slug(result.name()),
              slug(create_song_title(song.name.value_or(""), {song.artist.value_or("")})));
    // The score is at most 70 and the title match at least 80 here, so the average can only raise
    // it: 50 and 90 become 70.
    if (title_match >= 80) score = (score + title_match) / 2;
    return std::min(score, 100.0);
}

}  // namespace tunara
