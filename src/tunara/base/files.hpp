#pragma once
// Writing files so that a failure never leaves a half-written file in place
// of a good one.

#include "tunara/errors.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace tunara {

TUNARA_DECLARE_ERROR(FileError);

// Replaces the file's content through a partial file in the same folder
// (base/partial_files.hpp), flushed to disk and renamed over the target; the
// partial files that ended processes left in that folder are removed first.
// The new file gets `mode` when given, else the permissions of the file it
// replaces, else the usual ones for a new file (0666 less the process umask,
// which is never touched). Fails with FileError ("Cannot write PATH: reason").
void write_file_atomically(const std::filesystem::path& path, std::string_view text,
                           std::optional<unsigned> mode = std::nullopt);

// Appends the text to the file, creating it when missing. Records that must
// accumulate over runs (the errors file) go this way. Fails with FileError.
void append_to_file(const std::filesystem::path& path, std::string_view text);

// The local time as "%Y-%m-%d-%H-%M-%S", the stamp that error records and
// report file names carry.
std::string local_time_stamp();

// Moves a finished file over `to` in one step: its data reaches the disk
// before the rename, so a crash leaves either the old file or the complete
// new one at `to`. Across file systems the file is first copied beside `to`
// under a partial file's name. Fails with FileError ("Cannot move FROM to TO:
// reason"); `from` is then left where it was.
void move_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether `path` lies below `folder`, both taken as lexically normalised
// absolute paths (relative ones against the working folder). Nothing is
// resolved: "a/../.." leaves "a", a symbolic link inside it does not.
bool lies_inside(const std::filesystem::path& folder, const std::filesystem::path& path);

// The running program's own file, links resolved; nullopt when the system
// does not tell.
std::optional<std::filesystem::path> running_program_path();

}  // namespace tunara
