#pragma once
// The process-wide Spotify client and its response cache.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(SpotifyError);

}  // namespace tunara
