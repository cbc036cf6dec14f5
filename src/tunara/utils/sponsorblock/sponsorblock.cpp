/*
 * Answers a segment lookup with an empty list, whatever the video or categories, and makes a
 * request to cut segments fail with a SponsorBlockError before touching the file.
 */
#include "tunara/utils/sponsorblock/sponsorblock.hpp"

namespace tunara {

std::vector<SponsorSegment> get_sponsor_segments(const std::string& /*video_id*/,
                                                 const std::vector<std::string>& /*categories*/) {
    return {};
}

void remove_sponsor_segments(const std::string& /*ffmpeg*/, const std::filesystem::path& /*file*/,
                             const std::vector<SponsorSegment>& /*segments*/) {
    throw SponsorBlockError("Cutting sponsor segments is not part of this build yet.");
}

}  // namespace tunara
