#pragma once
// Locating and running ffmpeg.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(FFmpegError);

}  // namespace tunara
