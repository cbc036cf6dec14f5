#pragma once
// Save files (".tunara"): resolved songs kept on disk for a later run.
//
// The plain form is a JSON array of songs in their dictionary form; the sync
// form is an object {"type": "sync", "query": [...], "songs": [...]} that
// also remembers the queries. Both are written with a 4-space indent and no
// final line break. Whether the destination is a file or standard output is
// the caller's business; this unit writes texts and paths only.

#include "tunara/errors.hpp"
#include "tunara/types/song.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(SaveFileError);

// How characters outside ASCII are written.
enum class SaveFileEncoding {
    utf8,   // as they are, in UTF-8
    ascii,  // as \u escapes (surrogate pairs beyond the basic plane): pure ASCII
};

struct SyncFile {
    std::vector<std::string> query;
    std::vector<Song> songs;

    bool operator==(const SyncFile&) const = default;
};

inline constexpr const char* INVALID_SYNC_FILE = "Sync file is not a valid sync file.";

std::string save_file_text(const std::vector<Song>& songs, SaveFileEncoding encoding);
std::string sync_file_text(const SyncFile& sync, SaveFileEncoding encoding = SaveFileEncoding::utf8);

// Write the text to the path through a temporary file in the same folder,
// renamed over the path once complete: an interrupted run leaves the old
// file, never a half-written one. Failure: SaveFileError.
void write_save_file(const std::filesystem::path& path, const std::vector<Song>& songs,
                     SaveFileEncoding encoding);
void write_sync_file(const std::filesystem::path& path, const SyncFile& sync,
                     SaveFileEncoding encoding = SaveFileEncoding::utf8);

// The songs of a plain-form file, in file order. A file that cannot be read,
// is no JSON, is not a list or holds an element that is no valid song fails
// as a whole with SaveFileError.
std::vector<Song> read_save_file(const std::filesystem::path& path);
// The same for the text of such a file.
std::vector<Song> parse_save_file(const std::string& text);

// A sync-form file: "type" "sync", "query" a non-empty list of texts and
// "songs" a list of songs. Anything that is not one (a plain-form file, or
// one without queries) fails with SaveFileError INVALID_SYNC_FILE; an
// unreadable file or one that is no JSON with a SaveFileError saying so.
SyncFile read_sync_file(const std::filesystem::path& path);
SyncFile parse_sync_file(const std::string& text);

}  // namespace tunara
