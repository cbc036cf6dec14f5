#pragma once
// The meta operation: writes song metadata into audio files already on disk.
// Each query word is a file or a folder (its files, not its subfolders). A
// file whose tags are complete is left alone; the others are found on
// Spotify (by their tags, or by their file name) and tagged anew, lyrics
// included. With redownload, the songs of the files are then downloaded
// again with the current settings.
//
//   meta({"~/Music/old"}, downloader);
//
// A user's folder is untrusted input: a file whose tags cannot be read or
// written is reported with its name and the other files go on. Tags are
// written into a copy beside the file that then replaces it, so a failed or
// interrupted write leaves the file as it was.

#include "tunara/download/downloader.hpp"

#include <string>
#include <vector>

namespace tunara {

void meta(const std::vector<std::string>& query, Downloader& downloader);

}  // namespace tunara
