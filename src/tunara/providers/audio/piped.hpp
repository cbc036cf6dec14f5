#pragma once
// The Piped audio provider: searches a Piped API instance (YouTube Music
// songs and videos) and describes a recording by the instance's streams
// answer, from which the media-extraction handler picks and downloads a
// format.
//
//   Piped provider(args);
//   auto hits = provider.get_results("paper lanterns", {.filter = "music_songs"});
//   MediaInfo info = provider.get_download_metadata(hits.front().url(), true);

#include "tunara/providers/audio/base.hpp"
#include "tunara/types/result.hpp"

#include "tunara/net/http.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

class Piped : public AudioProvider {
public:
    explicit Piped(AudioProviderArgs args = {});

    // One search; without a filter the videos are searched. A status other
    // than 200 is an AudioProviderError with the instance's answer.
    [[nodiscard]] std::vector<Result> get_results(const std::string& search_term,
                                                  const SearchOptions& options = {}) override;
    // The record built from the instance's streams answer, processed (and,
    // with download, downloaded) by the media-extraction handler.
    [[nodiscard]] MediaInfo get_download_metadata(const std::string& url,
                                                  bool download = false) override;
    // The instance's count, read from the same streams answer.
    [[nodiscard]] std::int64_t get_views(const std::string& url) override;
    [[nodiscard]] std::vector<std::int64_t> get_views(const std::vector<std::string>& urls) override;

    [[nodiscard]] std::string name() const override { return "Piped"; }
    [[nodiscard]] bool supports_isrc() const override { return true; }
    [[nodiscard]] std::vector<SearchOptions> get_results_opts() const override {
        return {{.filter = "music_songs"}, {.filter = "music_videos"}};
    }

private:
    // The streams answer of the URL's video (proxied, without the session).
    [[nodiscard]] std::string streams_answer(const std::string& url) const;

    HttpSession session_;
};

// The format selector of Piped's records: they hold audio streams only, so
// "best" picks among them.
std::string piped_format_selector(std::string_view output_format);

// The video identifier of a watch link or path: the part after "?v=".
std::string piped_video_id(std::string_view url);

// The results of a search answer for a pass of that filter ("music_songs"
// gives verified results with the uploader as sole artist).
std::vector<Result> piped_search_results(std::string_view body, const std::string& search_term,
                                         const std::string& filter);

// The information record (JSON text) that the media-extraction handler
// processes for a streams answer: one format per audio stream, opus as
// webm and everything else as m4a.
std::string piped_info_record(std::string_view streams_body, std::string_view video_id,
                              std::string_view url);

}  // namespace tunara
