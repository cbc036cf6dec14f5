#pragma once
// The AZLyrics provider: searches the site's search page and scrapes the
// chosen hit's lyrics page. The search needs a code that the site's
// geo.js script hands to browsers; the provider fetches it once on its first
// search (not when built: a run may never ask this site) and again before a
// later search while it is still missing.
//
//   AzLyrics azlyrics;   // no request yet
//   auto lyrics = azlyrics.get_lyrics("Harbor Lights", {"Marlow Vance"});  // asks for the code
//   first
//
// Pages come from the endpoint azlyrics (hit links are moved onto it), the
// search from azlyrics_search. All requests go through one session (its
// cookies are the site's visitor cookies) with the provider's headers and a
// time-out of AZLYRICS_TIMEOUT.

#include "tunara/providers/lyrics/base.hpp"

#include "tunara/net/http.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

inline constexpr std::chrono::seconds AZLYRICS_TIMEOUT{10};
// Searches made before a song is given up (connection failures and error
// statuses count).
inline constexpr int AZLYRICS_SEARCH_ATTEMPTS = 4;

class AzLyrics : public LyricsProvider {
public:
    AzLyrics();

    // Hit titles ("<artist> - <title>") mapped to page links; empty while
    // the search code is missing or when every search attempt failed.
    [[nodiscard]] LyricsHits get_results(const std::string& name,
                                         const std::vector<std::string>& artists,
                                         const LyricsOptions& options = {}) override;
    // The lyrics of the page (see azlyrics_page_lyrics). An error status is
    // a LyricsProviderError: the site answers blocked visitors that way.
    [[nodiscard]] std::optional<std::string> extract_lyrics(
        const std::string& page_url, const LyricsOptions& options = {}) override;

    [[nodiscard]] std::string name() const override { return "AzLyrics"; }

    // The search code held once the first fetch is done (this waits for it,
    // or makes it), if any.
    [[nodiscard]] std::optional<std::string> x_code() const;

private:
    // The first fetch of the code, once, however many threads ask at once;
    // a failure leaves the code missing.
    void set_up() const;
    // GETs "/" and "/geo.js" of the site; nothing when either fails.
    [[nodiscard]] std::optional<std::string> fetch_x_code() const;

    HttpSession session_;
    mutable std::once_flag set_up_;
    mutable std::mutex mutex_;  // guards x_code_ only: two threads may fetch at once
    mutable std::optional<std::string> x_code_;
};

// The search code in the text of the site's geo.js: it starts 9 characters
// after the first `value"` (past `value", "`) and ends before the next `");`.
// Nothing when either marker is missing.
std::optional<std::string> azlyrics_x_code(std::string_view script);

// The hits of a search page: for every table cell with a link, the text of
// its first <b> (the artist), " - " and the text of its first <span> (the
// title), mapped to the link. Cells without a link are skipped.
LyricsHits azlyrics_search_hits(std::string_view page);

// The lyrics of a page: the stripped text of the longest <div> that has
// neither a class nor an id (of equally long ones the last); nothing when
// there is none.
std::optional<std::string> azlyrics_page_lyrics(std::string_view page);

}  // namespace tunara
