#pragma once
// M3U playlists of a run's songs: one line per song, each the song's file
// name built from an entry template (by default the "#EXTINF:" line with
// duration, artists, title and extension), no header line.
//
//   gen_m3u_files(songs, "playlists/{list}.m3u8", "{artists} - {title}.{output-ext}", "mp3");
//
// The playlist file names come from a pattern:
//   ""                    "{list[0]}.m3u8"
//   "folder/"             "folder//{list[0]}.m3u8" (a folder: the first list's name inside)
//   "name"                "name.m3u8" (".m3u" and ".m3u8" are kept)
//   "{list}.m3u8"         one file per list the songs came from, with that
//                         list's songs; songs of no list are in none
//   "{list[1]}.m3u8"      one file with every song, named after the second
//                         list in order of first appearance; with fewer
//                         lists than that, M3U_NO_LIST_NAME stands in
//   "all.m3u8"            one file with every song
// List names are sanitised (sanitize_string of the formatter) before they
// go into a name, so that a "/" in a playlist's name makes no folder.

#include "tunara/errors.hpp"
#include "tunara/types/song.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// A file-name pattern with a brace field other than {list} and {list[N]}.
TUNARA_DECLARE_ERROR(M3UError);

// The entry template of the `m3u_output` setting.
inline constexpr std::string_view DEFAULT_M3U_OUTPUT =
    "#EXTINF:{duration}, {artists} - {title}.{output-ext}";
// What a {list[N]} field becomes when the songs come from fewer than N + 1
// lists (with the default pattern: songs that all came as single tracks).
inline constexpr std::string_view M3U_NO_LIST_NAME = "songs";

// How the entry lines are built beyond their template and extension.
struct M3UOptions {
    // The restriction of create_file_name: "strict", "ascii"; "none" and
    // absent leave the lines as they are.
    std::optional<std::string> restrict{};
    // {artists} is the first artist alone.
    bool short_ = false;
    // The formats to look for on disk, in order: a song's line names the
    // first of them whose file exists, else the given extension.
    std::optional<std::vector<std::string>> detect_formats{};
};

// The playlist text: one line per song, each ended by "\n". Fails with
// FormatterError when a song cannot be formatted with the template.
std::string create_m3u_content(const std::vector<Song>& song_list, std::string_view template_,
                               std::string_view file_extension, const M3UOptions& options = {});

// Writes the playlist of the songs to the file, whose name is sanitised
// component by component (the root stays) and made absolute against the
// working directory, and returns its text. The folders must exist: a
// missing one fails with FileError.
std::string create_m3u_file(const std::filesystem::path& file_name,
                            const std::vector<Song>& song_list, std::string_view template_,
                            std::string_view file_extension, const M3UOptions& options = {});

// Writes the playlists that the file-name pattern asks for (see above).
// Fails with M3UError for an unsupported brace field, FileError when a file
// cannot be written, FormatterError when a song cannot be formatted.
void gen_m3u_files(const std::vector<Song>& songs, std::string_view file_name,
                   std::string_view template_, std::string_view file_extension,
                   const M3UOptions& options = {});

}  // namespace tunara
