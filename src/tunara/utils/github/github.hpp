#pragma once
// GitHub queries of the update check.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(RateLimitError);

}  // namespace tunara
