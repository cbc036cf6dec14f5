#pragma once
// Sponsor segments of a YouTube video, as the SponsorBlock service knows
// them; media/ffmpeg/sponsor_cut.hpp cuts them out of a downloaded file.
//
//   auto segments = get_sponsor_segments(video_id, categories);
//
// The service is asked at the endpoint "sponsorblock" (TUNARA_SPONSORBLOCK_URL).
// Cutting is an extra: any trouble asking the service means "no segments".
// Calls may run on several threads at once.

#include "tunara/errors.hpp"

#include <string>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(SponsorBlockError);

struct SponsorSegment {
    double start = 0;  // seconds
    double end = 0;
    std::string category;

    bool operator==(const SponsorSegment&) const = default;
};

// The "skip" segments of the video in these categories, ordered by start.
// No segments (404), a refused request, a server error or a malformed answer
// give an empty list (logged at debug level).
std::vector<SponsorSegment> get_sponsor_segments(const std::string& video_id,
                                                 const std::vector<std::string>& categories);

}  // namespace tunara
