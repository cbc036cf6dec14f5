/*
 * Builds hidden temporary names and parses them back, so that the name alone tells which process
 * made a file. partial_path writes the name and partial_file_owner reads it, so a change to the
 * format must be made in both. Both cleanup functions share one scan, which asks the system
 * whether the owner in each name still runs. PartialFile ties one such path to a scope, and
 * publish ends that tie.
 */
#include "tunara/base/partial_files.hpp"

#include "tunara/base/files.hpp"
#include "tunara/base/utf8.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace tunara {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view MARKER = ".tunara-";
constexpr std::size_t NAME_MAX_BYTES = 255;

std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path path_of(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Signal 0 delivers nothing; kill then only checks that the process exists and may be signalled.
bool process_runs(long pid) {
    // EPERM: the process exists but belongs to someone else.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace

fs::path partial_path(const fs::path& target) {
    // Atomic, so threads preparing the same target at once get different names.
    static std::atomic<unsigned long> counter{0};
    const std::string extension = utf8_of(target.extension());
    const std::string tag = std::string(MARKER) + std::to_string(::getpid()) + "-" +
                            std::to_string(++counter) + extension;
    std::string stem = utf8_of(target.stem());
    // The 1 is the leading dot. For Title.mp3 in process 4242 the first tag, ".tunara-4242-1.mp3",
    // has 18 bytes, which leaves 236 for the stem.
    const std::size_t room = NAME_MAX_BYTES - 1 - tag.size();
    if (stem.size() > room) stem = std::string(utf8_prefix_bytes(stem, room));
    return target.parent_path() / path_of("." + stem + tag);
}

std::optional<long> partial_file_owner(std::string_view name) {
    if (!name.starts_with('.')) return std::nullopt;
    // The last marker counts, since the stem may contain the marker text itself.
    const std::size_t at = name.rfind(MARKER);
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view rest = name.substr(at + MARKER.size());
    if (const std::size_t dot = rest.find('.'); dot != std::string_view::npos) {
        if (rest.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
        rest = rest.substr(0, dot);
    }
    std::string_view pid = rest;
    if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        pid = rest.substr(0, dash);
        if (!all_digits(rest.substr(dash + 1))) return std::nullopt;
    }
    // Nine digits at most fit a 32-bit long, so std::stol cannot throw out of range.
    if (!all_digits(pid) || pid.size() > 9) return std::nullopt;
    const long value = std::stol(std::string(pid));
    // Process id 0 would make kill address the caller's own process group.
    if (value <= 0) return std::nullopt;
    return value;
}

bool is_partial_file(const fs::path& path) {
    return partial_file_owner(utf8_of(path.filename())).has_value();
}

namespace {

// `folders`: the staging folders of whole trees instead of files.
std::vector<fs::path> remove_stale(const fs::path& folder, bool folders) {
    std::vector<fs::path> removed;
    std::error_code error;
    // A bare file name has an empty parent path, which stands for the current folder.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const auto owner = partial_file_owner(utf8_of(it->path().filename()));
        if (!owner || process_runs(*owner)) continue;
        std::error_code ignored;
        // symlink_status: a link named like a leftover is never followed
        // into what it names.
        const fs::file_status status = it->symlink_status(ignored);
        if (folders ? !fs::is_directory(status) : !fs::is_regular_file(it->status(ignored))) {
            continue;
        }
        // On failure remove_all returns the largest uintmax_t, which is also above 0, hence the
        // check of the error code.
        const bool gone = folders ? fs::remove_all(it->path(), ignored) > 0 && !ignored
                                  : fs::remove(it->path(), ignored);
        if (gone) removed.push_back(it->path());
    }
    return removed;
}

}  // namespace

std::vector<fs::path> remove_stale_partial_files(const fs::path& folder) {
    return remove_stale(folder, false);
}

std::vector<fs::path> remove_stale_partial_folders(const fs::path& folder) {
    return remove_stale(folder, true);
}

PartialFile::~PartialFile() {
    if (released_) return;
    std::error_code ignored;
    // The error_code overload reports failure without throwing, which matters while an exception
    // unwinds.
    fs::remove(path_, ignored);
}

void PartialFile::publish(const fs::path& target) {
    move_file_atomically(path_, target);
    released_ = true;
}

}  // namespace tunara
