#pragma once
// Spotify playlists as song lists.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(PlaylistError);

}  // namespace tunara
