// Part of the download unit (downloader.hpp).
#include "tunara/download/downloader.hpp"

namespace tunara {

void Downloader::cancel() { cancelled_.store(true); }

}  // namespace tunara
