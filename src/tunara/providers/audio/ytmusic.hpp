#pragma once
// The YouTube Music audio provider: catalogue songs first (verified), then
// music videos, 50 hits per pass; ISRC searches are meaningful here. Plus
// the start-up probe that tells whether the service answers this client at
// all (it answers blocked clients with empty result lists).
//
//   YouTubeMusic ytm;
//   auto results = ytm.get_results("artist - title", {.filter = "songs",
//                                  .ignore_spelling = true, .limit = 50});

#include "tunara/providers/audio/base.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tunara {

class YTMusicClient;
struct YTMusicSearchResult;

class YouTubeMusic : public AudioProvider {
public:
    static constexpr bool SUPPORTS_ISRC = true;
    static const std::vector<SearchOptions> GET_RESULTS_OPTS;

    explicit YouTubeMusic(AudioProviderArgs args = {});
    ~YouTubeMusic() override;

    // Client failures (transport, error status) propagate.
    [[nodiscard]] std::vector<Result> get_results(const std::string& search_term,
                                                  const SearchOptions& options = {}) override;

    void prepare() override;

    [[nodiscard]] std::string name() const override { return "YouTubeMusic"; }
    [[nodiscard]] bool supports_isrc() const override { return SUPPORTS_ISRC; }
    [[nodiscard]] std::vector<SearchOptions> get_results_opts() const override {
        return GET_RESULTS_OPTS;
    }

private:
    std::unique_ptr<YTMusicClient> client_;
};

// The results of the hits of a search for `search_term`, in order. Hits
// without a video ID or without artists are left out: they cannot be
// downloaded or matched.
std::vector<Result> ytmusic_results(const std::vector<YTMusicSearchResult>& hits,
                                    const std::string& search_term);

// Whether YouTube Music answers an unfiltered search for "a" with at least
// one usable result. Client failures propagate.
bool check_ytmusic_connection();

}  // namespace tunara
