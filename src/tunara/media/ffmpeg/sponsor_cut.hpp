#pragma once
// Cutting sponsor segments out of a downloaded audio file with ffmpeg.
//
//   auto segments = get_sponsor_segments(video_id, categories);
//   if (!segments.empty()) {
//       const double cut = remove_sponsor_segments(ffmpeg, path, segments);  // in place
//   }
//
// Calls may run on several threads at once.

#include "tunara/services/sponsorblock/sponsorblock.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tunara {

// Rewrites the file without the segments (overlapping ones merged), keeping
// its format and tags, and returns the seconds cut out (0 when none lay in
// the file). The file is replaced in one rename, so a failure leaves it as
// it was. SponsorBlockError, with the cause, when ffmpeg fails or the disk
// does not take the whole cut file.
double remove_sponsor_segments(const std::string& ffmpeg, const std::filesystem::path& file,
                               const std::vector<SponsorSegment>& segments);

}  // namespace tunara
