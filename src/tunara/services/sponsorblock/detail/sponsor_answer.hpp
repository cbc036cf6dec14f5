#pragma once
// Reading the segment service's answer, apart from the request that fetches
// it, so that it can be tried on any value without a server.

#include "tunara/services/sponsorblock/sponsorblock.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace tunara::detail {

// The "skip" segments of a parsed answer, ordered by start; none when the
// answer is no list (logged at debug level for the video).
std::vector<SponsorSegment> sponsor_segments_of(const nlohmann::ordered_json& answer,
                                                const std::string& video_id);

}  // namespace tunara::detail
