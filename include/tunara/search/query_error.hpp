#pragma once
// The error of a query text that names nothing to download, or of a
// resolution that was stopped.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(QueryError);

}  // namespace tunara
