#pragma once
// The error of the audio provider unit, in a header of its own so that the
// media extractor, which the providers build on, can raise it too.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(AudioProviderError);

}  // namespace tunara
