#pragma once
// The songs already downloaded: the audio files below the output folder,
// each known by the song link in its tags or, failing that, by a search.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// Spotify track link to the audio files that hold that song, in the order found.
using KnownSongs = std::map<std::string, std::vector<std::filesystem::path>>;

// The songs already on disk below the output template's folder (the template
// up to its first "{"): every file ending in "." + output_format, known by
// its tags or, when they carry no song link, by a Spotify search for the
// file name. A file whose tags cannot be read is logged and skipped, so one
// bad file never stops the scan.
KnownSongs gather_known_songs(std::string_view output, std::string_view output_format);

}  // namespace tunara
