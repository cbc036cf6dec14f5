#pragma once
// Spotify albums as song lists.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(AlbumError);

}  // namespace tunara
