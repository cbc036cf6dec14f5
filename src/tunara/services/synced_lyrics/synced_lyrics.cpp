/*
 * Turns a free-text search into one lyrics text by asking the service once and ranking the records
 * it returns. The response body goes to the chooser, which scores each usable record against the
 * search text, sorts the ones that pass and takes lyrics from the best downwards. Scoring compares
 * sorted word lists, so both sides must go through the same normalising. No state is kept between
 * calls.
 */
#include "tunara/services/synced_lyrics/synced_lyrics.hpp"

#include "tunara/base/json_access.hpp"
#include "tunara/base/text.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/base/ratio.hpp"
#include "tunara/base/slugify.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace tunara {
namespace {

using json = nlohmann::ordered_json;

// A record that passed the threshold. Either text may be absent, and a candidate with neither is
// simply passed over in both picking rounds.
struct Candidate {
    double score = 0;
    std::optional<std::string> synced{};
    std::optional<std::string> plain{};
};

// Records put several artists into one text and the search text names the
// title first, so only the words count, not their order.
std::string sorted_words(std::string_view text) {
    const std::string slug = slugify(text);
    std::vector<std::string> words;
    for (const auto word : split(slug, '-')) {
        if (!word.empty()) words.emplace_back(word);
    }
    // A slug "b-a-c" becomes "a-b-c", so two texts with the same words compare as equal.
    std::sort(words.begin(), words.end());
    return join(words, "-");
}

std::optional<std::string> lyrics_text(const json& record, std::string_view key) {
    const json& value = json_member(record, key);
    if (!value.is_string()) return std::nullopt;
    std::string text = value.get<std::string>();
    // Trimming only tests for blank text; the lyrics go back with their own whitespace. Blank
    // counts as absent, so a lower-ranked record can still supply the text.
    if (trim(text).empty()) return std::nullopt;
    return text;
}

std::string text_member(const json& record, std::string_view key) {
    const json& value = json_member(record, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

double synced_lyrics_score(std::string_view artist_and_title, std::string_view search_text) {
    return ratio(sorted_words(artist_and_title), sorted_words(search_text));
}

std::optional<std::string> choose_synced_lyrics(std::string_view answer,
                                                std::string_view search_text, bool synced_only) {
    const json records = parse_outside_json_or_discarded<json>(answer);
    if (!records.is_array()) return std::nullopt;
    std::vector<Candidate> candidates;
    for (const auto& record : records) {
        if (!record.is_object()) continue;
        const json& instrumental = json_member(record, "instrumental");
        // Only a boolean true drops the record; a value of another kind leaves it in.
        if (instrumental.is_boolean() && instrumental.get<bool>()) continue;
        const double score = synced_lyrics_score(
            text_member(record, "artistName") + " - " + text_member(record, "trackName"),
            search_text);
        if (score < SYNCED_LYRICS_MATCH_THRESHOLD) continue;
        candidates.push_back(
            {score, lyrics_text(record, "syncedLyrics"), lyrics_text(record, "plainLyrics")});
    }
    // Stable: of equal scores the service's own order decides.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    // Synced lyrics get a full round first: a synced text scoring 70 beats a record scoring 95
    // that has only plain lyrics.
    for (const auto& candidate : candidates) {
        if (candidate.synced) return candidate.synced;
    }
    if (synced_only) return std::nullopt;
    for (const auto& candidate : candidates) {
        if (candidate.plain) return candidate.plain;
    }
    return std::nullopt;
}

std::optional<std::string> search_synced_lyrics(std::string_view search_text, bool synced_only) {
    const HttpResponse response =
        http_request({.url = endpoint_url(Endpoint::synced_lyrics, "/api/search"),
                      .params = {{"q", std::string(search_text)}},
                      .timeout = SYNCED_LYRICS_TIMEOUT});
    // Must come before the ok() test, which would turn this "nothing found" into an exception.
    if (response.status == 404) return std::nullopt;
    if (!response.ok()) {
        const json body = parse_outside_json_or_discarded<json>(response.body);
        const json& message = json_member(body, "message");
        throw SyncedLyricsError(
            "The synced-lyrics service answered " + std::to_string(response.status) +
            " to the search for " + std::string(search_text) +
            (message.is_string() ? ": " + message.get<std::string>() : std::string()));
    }
    return choose_synced_lyrics(response.body, search_text, synced_only);
}

}  // namespace tunara
