#pragma once
// The Musixmatch provider: searches the site's server-rendered search page
// and reads the chosen hit's lyrics page. Every request stands alone (no
// session), with the provider's headers, a time-out of 10 seconds and the
// configured proxy, against the endpoint musixmatch.
//
//   MusixMatch musixmatch;
//   auto lyrics = musixmatch.get_lyrics("Harbor Lights", {"Marlow Vance"});

#include "tunara/providers/lyrics/base.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

inline constexpr std::chrono::seconds MUSIXMATCH_TIMEOUT{10};

class MusixMatch : public LyricsProvider {
public:
    // Link texts mapped to the site's lyrics pages. A search page without
    // any lyrics link is searched once more in the track-search form
    // (LyricsOptions::track_search), whose answer stands.
    [[nodiscard]] LyricsHits get_results(const std::string& name,
                                         const std::vector<std::string>& artists,
                                         const LyricsOptions& options = {}) override;
    // The texts of the page's lyrics paragraphs joined with line breaks;
    // empty when it has none.
    [[nodiscard]] std::optional<std::string> extract_lyrics(
        const std::string& page_url, const LyricsOptions& options = {}) override;

    [[nodiscard]] std::string name() const override { return "MusixMatch"; }
};

// The path of a search: "/search/" and the percent-encoded text of the name,
// " - " and the artists joined with ", " (those whose name the song name
// contains, case aside, left out), slashes encoded too; "/tracks" after it
// in the track-search form.
std::string musixmatch_search_path(std::string_view name, const std::vector<std::string>& artists,
                                   bool track_search);

// Every "/lyrics/" link of a search page: its text mapped to the link under
// the site's base.
LyricsHits musixmatch_search_hits(std::string_view page);

// The texts of a page's "p.mxm-lyrics__content" elements joined with line breaks.
std::string musixmatch_page_lyrics(std::string_view page);

}  // namespace tunara
