#pragma once
// The Bandcamp audio provider: tracks found by the mobile app's
// autocomplete search, each described by a details request (and a lyrics
// request when it has lyrics).
//
//   BandCamp provider(args);
//   for (const Result& hit : provider.get_results("harbour lights mira vance")) use(hit);

#include "tunara/providers/audio/base.hpp"
#include "tunara/types/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

struct BandCampPrice {
    std::optional<std::string> currency{};
    std::optional<double> amount{};
};

// The details of one Bandcamp track. Fields the answer leaves null, and
// numbers too large for their field, keep their initial values.
struct BandCampTrack {
    std::string type = "track";
    std::int64_t track_id = 0;
    std::string track_title{};
    int track_number = 0;
    double track_duration_seconds = 0.0;
    std::optional<bool> track_streamable{};
    std::optional<bool> has_lyrics{};
    std::optional<std::string> lyrics{};
    std::optional<bool> is_price_set{};
    std::optional<BandCampPrice> price{};
    std::optional<bool> require_email{};
    std::optional<bool> is_purchasable{};
    std::optional<bool> is_free{};
    std::optional<bool> is_preorder{};
    std::vector<std::string> tags{};
    std::string track_url{};
    std::int64_t art_id = 0;
    std::string art_url{};
    std::int64_t artist_id = 0;
    std::string artist_title{};
    std::int64_t album_id = 0;
    std::optional<std::string> album_title{};
    std::int64_t label_id = 0;
    std::optional<std::string> label_title{};
    std::optional<std::string> about{};
    std::optional<std::string> credits{};
    std::int64_t date_released_unix = 0;
    std::int64_t date_last_modified_unix = 0;
    std::int64_t date_published_unix = 0;
    std::vector<std::string> supporters{};
};

// The (band identifier, track identifier) pairs of the track hits of an
// autocomplete search, in the service's order. An answer without "results",
// or with a result lacking its "type" (or a track hit lacking its
// identifiers), has no hits; a hit whose identifiers do not fit 64 bits is
// left out. A failed request or an answer of another shape is an
// AudioProviderError.
std::vector<std::pair<std::int64_t, std::int64_t>> bandcamp_search(std::string_view text);

// The details of a track (and its lyrics when it has any). A failed
// request or an error answer is an AudioProviderError.
BandCampTrack get_bandcamp_track(std::int64_t artist_id, std::int64_t track_id);

class BandCamp : public AudioProvider {
public:
    explicit BandCamp(AudioProviderArgs args = {});

    // One result per track hit. A failed search gives no results (logged at
    // error level); a failed details or lyrics request propagates.
    [[nodiscard]] std::vector<Result> get_results(const std::string& search_term,
                                                  const SearchOptions& options = {}) override;
    [[nodiscard]] std::string name() const override { return "BandCamp"; }
};

}  // namespace tunara
