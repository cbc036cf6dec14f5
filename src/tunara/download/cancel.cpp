// Part of the download unit (downloader.hpp).
#include "tunara/download/downloader.hpp"

#include "tunara/base/child_process.hpp"

namespace tunara {

void Downloader::cancel() {
    // The flag first: a pipeline that sees its child die must already know
    // why, and no waiting song may start in between.
    cancelled_.store(true);
    // The running downloads and conversions are child processes; ending them
    // is what lets the busy workers return promptly.
    end_all_children();
}

}  // namespace tunara
