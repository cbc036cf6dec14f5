// The name, album and duration scores and the rules that combine them with
// the artists score into one match value per result.

#include "tunara/matching/matching.hpp"

#include "tunara/formatter/formatter.hpp"
#include "tunara/matching/detail/matching_detail.hpp"

#include <algorithm>
#include <cmath>

namespace tunara {

using namespace matching_detail;

double calc_name_match(const Song& song, const Result& result,
                       const std::optional<std::string>& search_query) {
    const Trace trace(song, result);
    const auto [match1, match2] = create_match_strings(song, result, search_query);

    std::vector<std::string> result_words = words(result.name());
    std::vector<std::string> song_words = words(song.name.value_or(""));
    const auto [result_list, song_list] = based_sort(result_words, song_words);
    const std::string result_text = join(result_list, "-");
    const std::string song_text = join(song_list, "-");

    double name_match = ratio(result_text, song_text);
    if (trace.on()) {
        trace("MATCH STRINGS: " + match1 + " - " + match2);
        trace("SLUG MATCH STRINGS: " + song_text + " - " + result_text);
        trace("First name match: ", name_match);
    }

    // Uploads put the artists into the title; the match strings have them
    // on both sides.
    if (name_match <= 75) {
        const double second = ratio(match1, match2);
        trace("Second name match: ", second);
        name_match = std::max(name_match, second);
    }
    return name_match;
}

double calc_time_match(const Song& song, const Result& result) {
    const double difference = std::abs(song_duration(song) - result.duration());
    return 100 * std::exp(-0.1 * difference);
}

double calc_album_match(const Song& song, const Result& result) {
    if (!result.album()) return 0.0;
    return ratio(slug(song.album_name.value_or("")), slug(*result.album()));
}

namespace {

// The match value of one result, or nothing when a rule rejects it.
std::optional<double> match_value(const Result& result, const Song& song,
                                  const std::optional<std::string>& search_query) {
    const Trace trace(song, result);
    if (trace.on()) {
        trace("Calculating match value for " + result.url() + " - " + result_text(result));
    }

    if (!check_common_word(song, result)) {
        trace("Skipping result due to no common words");
        return std::nullopt;
    }

    const auto& artists = song_artists(song);
    const double main_artist_match = calc_main_artist_match(song, result);
    trace("Main artist match: ", main_artist_match);
    const double other_artists_match = calc_artists_match(song, result);
    trace("Other artists match: ", other_artists_match);
    double artists_match = main_artist_match + other_artists_match;
    trace("Initial artists match: ", artists_match);
    artists_match = artists_match / (artists.size() > 1 ? 2 : 1);
    trace("First artists match: ", artists_match);

    artists_match = artists_match_fixup1(song, result, artists_match);
    trace("Artists match after fixup1: ", artists_match);
    artists_match = artists_match_fixup2(song, result, artists_match);
    trace("Artists match after fixup2: ", artists_match);
    artists_match = artists_match_fixup3(song, result, artists_match);
    trace("Artists match after fixup3: ", artists_match);
    trace("Final artists match: ", artists_match);

    double name_match = calc_name_match(song, result, search_query);
    trace("Initial name match: ", name_match);
    const auto [contains_forbidden, forbidden] = check_forbidden_words(song, result);
    for (std::size_t i = 0; i < forbidden.size(); ++i) name_match -= 15;
    if (trace.on()) {
        trace(std::string("Contains forbidden words: ") + (contains_forbidden ? "True" : "False") +
              ", " + list_text(forbidden));
    }
    trace("Final name match: ", name_match);

    const double album_match = calc_album_match(song, result);
    trace("Final album match: ", album_match);
    const double time_match = calc_time_match(song, result);
    trace("Final time match: ", time_match);

    if (name_match <= 60) {
        trace("Skipping result due to name match lower than 60%");
        return std::nullopt;
    }
    if (artists_match < 70) {
        trace("Skipping result due to artists match lower than 70%");
        return std::nullopt;
    }

    double average_match = (artists_match + name_match) / 2;
    trace("Average match: ", average_match);

    const bool isrc_search = result.isrc_search().value_or(false);
    // Catalogue entries carry their album; a different one means another
    // release (a compilation, a live album).
    if (result.verified() && !isrc_search && result.album() && album_match <= 80) {
        average_match = (average_match + album_match) / 2;
        trace("Average match /w album match: ", average_match);
    }

    if (time_match < 25) {
        trace("Skipping result due to time match lower than 25%");
        return std::nullopt;
    }
    if (time_match < 50 && average_match < 75) {
        trace("Skipping result due to time match < 50% and average match < 75%");
        return std::nullopt;
    }

    // An ISRC hit is the recording itself: its length and marker are trusted.
    if (!isrc_search && average_match <= 85) {
        average_match = (average_match + time_match) / 2;
        trace("Average match /w time match: ", average_match);
        if (result.explicit_() && song.explicit_ && *result.explicit_() != *song.explicit_) {
            trace("Lowering average match due to explicit mismatch");
            average_match -= 5;
        }
    }

    average_match = std::min(average_match, 100.0);
    trace("Final average match: ", average_match);
    return average_match;
}

}  // namespace

ResultScores order_results(const std::vector<Result>& results, const Song& song,
                           const std::optional<std::string>& search_query) {
    ResultScores scores;
    for (const auto& result : results) {
        if (const auto value = match_value(result, song, search_query)) {
            scores.set(result, *value);
        }
    }
    return scores;
}

std::vector<std::pair<Result, double>> get_best_matches(const ResultScores& results,
                                                        double threshold) {
    std::vector<std::pair<Result, double>> sorted = results.items();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (sorted.empty()) return sorted;
    const double best = sorted.front().second;
    std::erase_if(sorted, [&](const auto& item) { return best - item.second > threshold; });
    return sorted;
}

}  // namespace tunara
