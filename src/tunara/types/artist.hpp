#pragma once
// Spotify artists as song lists.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(ArtistError);

}  // namespace tunara
