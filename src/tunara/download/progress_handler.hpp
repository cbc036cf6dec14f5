#pragma once
// Progress reporting of a batch of downloads. The live display arrives with
// the download pipeline; for now the handler only owns the end of a run.

#include "tunara/errors.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(ProgressHandlerError);

class ProgressHandler {
public:
    // Ends the display; safe to call more than once.
    void close();

    [[nodiscard]] bool closed() const { return closed_; }

private:
    bool closed_ = false;
};

}  // namespace tunara
