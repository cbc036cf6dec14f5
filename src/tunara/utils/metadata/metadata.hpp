#pragma once
// Writing and reading audio tags.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(MetadataError);

}  // namespace tunara
