#pragma once
// The lyrics provider framework: the base class every lyrics source extends,
// the choice of the best-titled hit of a site's search, and the table by
// which the downloader builds providers from `lyrics_providers`.
//
//   auto provider = make_lyrics_provider("azlyrics");
//   if (auto lyrics = provider->get_lyrics("Harbor Lights", {"Marlow Vance"})) {
//       song.lyrics = *lyrics;   // may be empty: no lyrics either
//   }
//
// A provider instance is shared by the downloader's worker threads: every
// operation may run on several threads at once, the first search too (a
// set-up a provider does then is done once, the other threads waiting). A scraping provider only
// supplies get_results, extract_lyrics and name; a provider that finds
// lyrics another way replaces get_lyrics. Failures of a scraping provider
// never leave get_lyrics: they are logged at debug level on the logger
// "tunara.providers.lyrics.base" and give no lyrics.

#include "tunara/errors.hpp"
#include "tunara/net/http.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(LyricsProviderError);

// The options a caller may pass with a search. They reach get_results and
// extract_lyrics unchanged.
struct LyricsOptions {
    // Search in the site's track-search form (Musixmatch's own repeat).
    bool track_search = false;
    // Accept lyrics without time stamps when no synchronised ones exist (Synced).
    bool allow_plain_format = true;
};

// Hit titles and their locators (a page URL, or a song identifier), in the
// site's order. A later hit with a title already held replaces that one's
// locator and keeps its place.
using LyricsHits = std::vector<std::pair<std::string, std::string>>;

// Enters one hit under the rule above.
void set_hit(LyricsHits& hits, std::string title, std::string locator);

// A hit scoring below this against the song is never used.
inline constexpr double LYRICS_MATCH_THRESHOLD = 55.0;

// The request headers of every lyrics provider, in the order they are sent:
// those of a desktop browser asking the site's own scripts for a page.
const HttpFields& LYRICS_HEADERS();

// The reference title of a song: slug of its name, " - " and its artists
// joined with ", ".
std::string lyrics_reference_title(std::string_view name, const std::vector<std::string>& artists);

// How well a hit title matches a reference title (0 to 100): both slugs split
// into words, their common words lined up in front (based_sort, the hit's
// words first), joined again and compared by the fuzzy ratio.
double lyrics_hit_score(std::string_view hit_title, std::string_view reference_title);

// The locator of the best-scoring hit (of equal scores the later one), or
// nothing when there are no hits or the best scores below the threshold.
std::optional<std::string> best_lyrics_hit(const LyricsHits& hits, std::string_view name,
                                           const std::vector<std::string>& artists);

class LyricsProvider {
public:
    LyricsProvider();
    virtual ~LyricsProvider();
    LyricsProvider(const LyricsProvider&) = delete;
    LyricsProvider& operator=(const LyricsProvider&) = delete;

    // The site's hits for a song. The base class has no site: it fails with
    // LyricsProviderError.
    [[nodiscard]] virtual LyricsHits get_results(const std::string& name,
                                                 const std::vector<std::string>& artists,
                                                 const LyricsOptions& options = {});

    // The lyrics behind a hit's locator, or nothing. The base class fails
    // with LyricsProviderError.
    [[nodiscard]] virtual std::optional<std::string> extract_lyrics(
        const std::string& locator, const LyricsOptions& options = {});

    // The lyrics of a song, or nothing: the best hit of get_results (see
    // best_lyrics_hit) read with extract_lyrics. Any failure of either is
    // logged at debug level and gives nothing. The text may be empty, which
    // callers treat as no lyrics.
    [[nodiscard]] virtual std::optional<std::string> get_lyrics(
        const std::string& name, const std::vector<std::string>& artists,
        const LyricsOptions& options = {});

    // The class name: "LyricsProvider", "Genius", "AzLyrics", ...
    [[nodiscard]] virtual std::string name() const;

    // The headers this provider sends (LYRICS_HEADERS, plus what the
    // provider adds).
    [[nodiscard]] const HttpFields& headers() const { return headers_; }

protected:
    HttpFields headers_;
};

// The providers' names joined with ", ", as the lyrics searches log them.
std::string lyrics_provider_names(const std::vector<std::unique_ptr<LyricsProvider>>& providers);

// --- The provider table ------------------------------------------------------------

// Builds a provider; the Genius access token is the only argument any of
// them takes.
using LyricsProviderFactory = std::function<std::unique_ptr<LyricsProvider>(const std::string&)>;

struct LyricsProviderEntry {
    std::string_view key;  // the setting value / --lyrics choice
    LyricsProviderFactory create;
};

// "genius", "musixmatch", "azlyrics", "synced", in this order.
extern const std::vector<LyricsProviderEntry> LYRICS_PROVIDERS;

// The provider for a key of the table, Genius with that access token;
// nullptr for an unknown key. Building a provider asks nothing of its site:
// whatever set-up a site needs is done on the provider's first search.
std::unique_ptr<LyricsProvider> make_lyrics_provider(std::string_view key,
                                                     const std::string& genius_token = {});

}  // namespace tunara
