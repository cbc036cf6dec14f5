#pragma once
// The audio provider framework.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(AudioProviderError);

}  // namespace tunara
