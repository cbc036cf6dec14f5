#pragma once
// The logged-in user's saved tracks as a song list.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(SavedError);

}  // namespace tunara
