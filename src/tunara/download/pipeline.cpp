// Part of the download unit (downloader.hpp).
#include "tunara/download/downloader.hpp"

namespace tunara {

DownloadResult Downloader::search_and_download(Song /*song*/) {
    throw DownloaderError("Downloading songs is not part of this build yet.");
}

}  // namespace tunara
