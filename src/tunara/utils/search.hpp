#pragma once
// Turning query texts into songs.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(QueryError);

}  // namespace tunara
