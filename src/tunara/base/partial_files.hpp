#pragma once
// Every file the program writes into a folder is first prepared under a
// hidden name beside its final path and renamed onto it only once it is
// complete: audio files while they are converted and tagged, the copies that
// meta retags, the atomic writer's temporaries (base/files.hpp) and the
// copies of a move across file systems. Skip mode takes any file at the final
// path for a finished song, so a run that is killed must never leave a
// half-written file there; what it leaves is a hidden partial file, which
// later runs recognise by its name, never take for a song, and remove once
// the process that made it has ended.
//
//   PartialFile partial(partial_path(output));        // ".Title.tunara-4242-1.mp3"
//   remove_stale_partial_files(output.parent_path()); // leftovers of dead runs
//   ... convert into partial.path(), tag it ...
//   partial.publish(output);
//
// The hidden name keeps the extension, so that ffmpeg and the tag writers
// pick the same container as for the final path, and carries the process id,
// so that a later run can tell a leftover from a file still being written.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tunara {

// A new hidden name in the folder of `target`: "." + stem + ".tunara-" +
// process id + "-" + a number unique in this process + extension. The stem is
// cut (at a character boundary) when the name would not fit in 255 bytes.
std::filesystem::path partial_path(const std::filesystem::path& target);

// The process id that a partial file's name carries; none for any other
// name. Also recognised: the form without the number (".Title.tunara-4242.mp3")
// that meta's retag copies had in earlier versions.
std::optional<long> partial_file_owner(std::string_view file_name);

// Whether the path's file name is a partial file's, whoever made it. Scans
// for songs pass these over: a partial file is never a song of its own.
bool is_partial_file(const std::filesystem::path& path);

// Deletes the partial files in the folder whose process no longer runs and
// returns them. A folder that cannot be read, or a file that cannot be
// deleted, is passed over: the leftover only costs disk space.
std::vector<std::filesystem::path> remove_stale_partial_files(const std::filesystem::path& folder);
// The same for the hidden folders in which a whole tree is put together
// before it replaces its final folder (named by partial_path as well):
// removed with everything in them.
std::vector<std::filesystem::path> remove_stale_partial_folders(
    const std::filesystem::path& folder);

// Removes the file when it goes out of scope, unless released first: a
// partial file is dropped on every way out but the one that renames it onto
// its final path.
class PartialFile {
public:
    explicit PartialFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Renames the file onto target (replacing it) and stops watching it.
    // Fails with FileError (move_file_atomically); the file then stays watched.
    void publish(const std::filesystem::path& target);

private:
    std::filesystem::path path_;
    bool released_ = false;
};

}  // namespace tunara
