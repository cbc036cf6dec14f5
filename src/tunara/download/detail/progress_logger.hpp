#pragma once
// The logger of progress reporting, shared by the sink and its views.
// Internal to the download unit.

#include "tunara/log/logging.hpp"

namespace tunara::detail {

inline Logger& progress_logger() {
    static Logger& logger = get_logger("tunara.download.progress_handler");
    return logger;
}

}  // namespace tunara::detail
