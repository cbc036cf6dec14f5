#pragma once
// The Genius lyrics provider: searches the Genius API with an access token,
// asks the API for the chosen song's page and scrapes the lyrics from it.
// The API and the pages are reached through the endpoints genius_api and
// genius; the page links the API answers with are moved onto the latter.
//
//   Genius genius(settings.genius_token);
//   auto lyrics = genius.get_lyrics("Harbor Lights", {"Marlow Vance"});
//
// Every request carries the provider's headers with the token, a time-out
// of 10 seconds and the configured proxy. When Genius refuses the build's
// placeholder token, one warning on "tunara.providers.lyrics.genius" tells
// the user how to give their own.

#include "tunara/providers/lyrics/base.hpp"

#include "tunara/net/http.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

inline constexpr std::chrono::seconds GENIUS_TIMEOUT{10};
// Page fetches made before a song is given up (error statuses only).
inline constexpr int GENIUS_PAGE_ATTEMPTS = 4;

class Genius : public LyricsProvider {
public:
    explicit Genius(std::string access_token);

    // Hit titles ("<title> by <artists>") mapped to the song identifiers.
    // An answer without hits (a refused token, an error page, a body that is
    // no JSON) is a LyricsProviderError.
    [[nodiscard]] LyricsHits get_results(const std::string& name,
                                         const std::vector<std::string>& artists,
                                         const LyricsOptions& options = {}) override;
    // The lyrics of the song's page (see genius_page_lyrics); nothing when
    // every attempt at the page failed or it holds none.
    [[nodiscard]] std::optional<std::string> extract_lyrics(
        const std::string& song_id, const LyricsOptions& options = {}) override;

    [[nodiscard]] std::string name() const override { return "Genius"; }

private:
    // A GET of the API path, failing with LyricsProviderError on a refused token.
    [[nodiscard]] HttpResponse api_get(const std::string& path, HttpFields params) const;

    std::string access_token_;
    HttpSession session_;
    mutable std::atomic<bool> told_about_token_{false};
};

// The lyrics of a Genius song page, or nothing: the text of "div.lyrics", or
// else the texts of the "div[class^=Lyrics__Container]" elements joined with
// line breaks, with each <br> a line break. Blocks the page marks as
// excluded from selection (the credits and title header inside the first
// container, ads between containers) are left out, so the text starts with
// the first lyrics line. Stripped, without the first "desc" and then the
// first "Desc"; nothing when empty.
std::optional<std::string> genius_page_lyrics(std::string_view page);

}  // namespace tunara
