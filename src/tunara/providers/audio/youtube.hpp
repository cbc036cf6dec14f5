#pragma once
// The YouTube audio provider: one search on YouTube's own web search, every
// plain video of the first page as an unverified result that carries its
// view count (so choosing among close results costs no further requests).

#include "tunara/providers/audio/base.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(YouTubeSearchError);

class YouTube : public AudioProvider {
public:
    static constexpr bool SUPPORTS_ISRC = false;

    using AudioProvider::AudioProvider;

    // Transport failures (HttpError) and error answers (YouTubeSearchError)
    // propagate; an answer without results is an empty list.
    [[nodiscard]] std::vector<Result> get_results(const std::string& search_term,
                                                  const SearchOptions& options = {}) override;

    [[nodiscard]] std::string name() const override { return "YouTube"; }
};

// The results in a search answer (JSON text) of YouTube's web search. Only
// top-level videos count; shelves, shorts, channels, playlists and ads are
// left out. A length or view count that cannot be read is 0.
std::vector<Result> youtube_results(std::string_view answer_json, const std::string& search_term);

}  // namespace tunara
