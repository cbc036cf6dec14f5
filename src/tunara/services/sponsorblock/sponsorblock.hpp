#pragma once
// Sponsor segments of a YouTube video, as the SponsorBlock service knows
// them, and cutting them out of a downloaded audio file with ffmpeg.
//
//   auto segments = get_sponsor_segments(video_id, categories);
//   if (!segments.empty()) {
//       const double cut = remove_sponsor_segments(ffmpeg, path, segments);  // in place
//   }
//
// The service is asked at the endpoint "sponsorblock" (TUNARA_SPONSORBLOCK_URL).
// Cutting is an extra: any trouble asking the service means "no segments".
// Calls may run on several threads at once.

#include "tunara/errors.hpp"

#include <filesystem>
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

// Rewrites the file without the segments (overlapping ones merged), keeping
// its format and tags, and returns the seconds cut out (0 when none lay in
// the file). The file is replaced in one rename, so a failure leaves it as
// it was. SponsorBlockError, with the cause, when ffmpeg fails or the disk
// does not take the whole cut file.
double remove_sponsor_segments(const std::string& ffmpeg, const std::filesystem::path& file,
                               const std::vector<SponsorSegment>& segments);

}  // namespace tunara
