#include "tunara/providers/lyrics/base.hpp"

#include "tunara/base/text.hpp"
#include "tunara/utils/formatter/ratio.hpp"
#include "tunara/utils/formatter/slugify.hpp"
#include "tunara/utils/logging/logging.hpp"
#include "tunara/utils/matching/matching.hpp"

#include <algorithm>
#include <exception>
#include <map>

namespace tunara {
namespace {

Logger& log() {
    return get_logger("tunara.providers.lyrics.base");
}

std::vector<std::string> words_of(std::string_view slug) {
    std::vector<std::string> words;
    for (const auto piece : split(slug, '-')) words.emplace_back(piece);
    return words;
}

}  // namespace

void set_hit(LyricsHits& hits, std::string title, std::string locator) {
    // A linear search over the list keeps the site's order, which a map would lose. Entering A
    // with 1, B with 2 and then A with 3 leaves A with 3, followed by B with 2.
    const auto held =
        std::find_if(hits.begin(), hits.end(), [&](const auto& hit) { return hit.first == title; });
    if (held != hits.end()) {
        held->second = std::move(locator);
    } else {
        hits.emplace_back(std::move(title), std::move(locator));
    }
}

// Built on the first call, which C++ makes thread-safe, and kept until the program ends, so the
// returned reference stays valid.
const HttpFields& LYRICS_HEADERS() {
    static const HttpFields headers = {
        {"Connection", "keep-alive"},
        {"Pragma", "no-cache"},
        {"Cache-Control", "no-cache"},
        {"sec-ch-ua", R"("Chromium";v="104", " Not A;Brand";v="99", "Google Chrome";v="104")"},
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/104.0.0.0 Safari/537.36"},
        {"Accept", "*/*"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Dest", "empty"},
        {"Accept-Language", "en-US;q=0.8,en;q=0.7"},
    };
    return headers;
}

std::string lyrics_reference_title(std::string_view name, const std::vector<std::string>& artists) {
    return slugify(std::string(name) + " - " + join(artists, ", "));
}

double lyrics_hit_score(std::string_view hit_title, std::string_view reference_title) {
    // Only the hit title is slugified here; the reference must already be a slug, as
    // lyrics_reference_title returns it.
    auto hit_words = words_of(slugify(hit_title));
    auto reference_words = words_of(reference_title);
    const auto [hit_sorted, reference_sorted] = based_sort(hit_words, reference_words);
    return ratio(join(hit_sorted, "-"), join(reference_sorted, "-"));
}

std::optional<std::string> best_lyrics_hit(const LyricsHits& hits, std::string_view name,
                                           const std::vector<std::string>& artists) {
    if (hits.empty()) return std::nullopt;
    const std::string reference = lyrics_reference_title(name, artists);
    // Keyed by score, so that of equal scores the later hit wins.
    std::map<double, std::string> by_score;
    // Assigning through operator[] overwrites an equal score. With scores 80, 90 and 90, the third
    // hit's locator is the one kept under 90.
    for (const auto& [title, locator] : hits)
        by_score[lyrics_hit_score(title, reference)] = locator;
    // The last key of the ordered map is the highest score; the check for empty hits above
    // guarantees that there is one.
    const auto& [best_score, best_locator] = *by_score.rbegin();
    // A score of exactly the threshold still passes.
    if (best_score < LYRICS_MATCH_THRESHOLD) return std::nullopt;
    return best_locator;
}

// Each provider gets its own copy, so a derived class can add headers, as Genius does, without
// changing the shared list.
LyricsProvider::LyricsProvider() : headers_(LYRICS_HEADERS()) {}

LyricsProvider::~LyricsProvider() = default;

// Not pure virtual, so a provider that replaces get_lyrics need not supply it. If get_lyrics
// reaches this version, the error is caught there and only shows in the debug log.
LyricsHits LyricsProvider::get_results(const std::string&, const std::vector<std::string>&,
                                       const LyricsOptions&) {
    throw LyricsProviderError(name() + " does not implement get_results");
}

std::optional<std::string> LyricsProvider::extract_lyrics(const std::string&,
                                                          const LyricsOptions&) {
    throw LyricsProviderError(name() + " does not implement extract_lyrics");
}

std::optional<std::string> LyricsProvider::get_lyrics(const std::string& name,
                                                      const std::vector<std::string>& artists,
                                                      const LyricsOptions& options) {
    LyricsHits hits;
    try {
        hits = get_results(name, artists, options);
    } catch (const std::exception& error) {
        // this-> is needed because the parameter `name` hides the method.
        log().debug("%s: Failed to get results for %s - %s: %s", this->name(), name,
                    join(artists, ", "), error);
        return std::nullopt;
    }
    const auto locator = best_lyrics_hit(hits, name, artists);
    if (!locator) return std::nullopt;
    // Caught separately from the search, so the log tells which step failed and for which locator.
    try {
        return extract_lyrics(*locator, options);
    } catch (const std::exception& error) {
        log().debug("%s: Failed to extract lyrics from %s: %s", this->name(), *locator, error);
        return std::nullopt;
    }
}

std::string LyricsProvider::name() const {
    return "LyricsProvider";
}

std::string lyrics_provider_names(const std::vector<std::unique_ptr<LyricsProvider>>& providers) {
    std::vector<std::string> names;
    names.reserve(providers.size());
    for (const auto& provider : providers) names.push_back(provider->name());
    return join(names, ", ");
}

}  // namespace tunara
