#pragma once
// What the synced-lyrics client knows about a lyrics text beyond the search:
// whether it is worth keeping as an LRC file, and how such a file is saved.
//
//   if (has_translation_layer(lyrics)) save_lrc_file(audio.replace_extension(".lrc"), lyrics);

#include <filesystem>
#include <string_view>

namespace tunara {

// Whether the lyrics can go to an LRC file as they are, without searching
// for a synced version. Only lines 6 to 10 are looked at, the window past a
// possible header: a line there with a "[" whose next line (inside the
// window) has no "(" means ordinary time-tagged lyrics, answered false.
// Everything else answers true: a text shorter than six lines, plain lyrics
// without tags, and tagged lines each followed by a parenthesised
// translation line.
bool has_translation_layer(std::string_view lyrics);

// Writes the lyrics to the file as UTF-8 with "\n" line ends, the last line
// ended too, replacing the file atomically. Fails with FileError.
void save_lrc_file(const std::filesystem::path& path, std::string_view lyrics);

}  // namespace tunara
