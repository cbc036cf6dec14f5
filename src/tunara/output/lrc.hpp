#pragma once
// LRC files beside the audio files, and the removal of LRC tags from lyrics
// (for tag stores that hold plain text only).
//
//   generate_lrc(song, "Music/Artist - Title.mp3");   // Music/Artist - Title.lrc
//   remomve_lrc("[00:12.48] Hello\n[ar:Someone]\n");   // " Hello\n\n"

#include "tunara/types/song.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace tunara {

// Writes the LRC file of the song's audio file: the output file's path with
// the extension ".lrc". The song's own lyrics are used when the synced-lyrics
// client's translation test accepts them (has_translation_layer); otherwise
// the synced-lyrics service is searched for the display name, for
// time-tagged lyrics only. No lyrics, or a failed search, write nothing
// (logged at debug level); a file that cannot be written fails with
// FileError. Touches no file but that one, so songs may run in parallel.
void generate_lrc(const Song& song, const std::filesystem::path& output_file);

// The lyrics with every bracketed tag ("[" up to the nearest "]" on the same
// line) removed: time tags, header tags and section headers alike. Line
// breaks stay, so a line holding only tags becomes empty.
std::string remomve_lrc(std::string_view lyrics);

}  // namespace tunara
