#include "tunara/download/progress_handler.hpp"

namespace tunara {

void ProgressHandler::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    // Log lines are written as they come, so there is nothing to flush yet;
    // the live display will be taken down here.
}

}  // namespace tunara
