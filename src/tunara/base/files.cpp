#include "tunara/base/files.hpp"

#include "tunara/base/partial_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace fs = std::filesystem;

namespace tunara {
namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& temporary, int error) {
    ::unlink(temporary.c_str());
    throw FileError("Cannot write " + path.string() + ": " + std::strerror(error));
}

// Creates a new partial file beside the target. The kernel narrows `mode` by
// the process umask; reading the umask ourselves would mean setting it, and
// a file or child that another thread creates meanwhile would get a cleared
// mask.
int create_temporary(const fs::path& target, mode_t mode, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Taken only by a leftover of an earlier process of the same id.
        name = partial_path(target).string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view text,
                           std::optional<unsigned> mode) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::optional<mode_t> wanted;
    if (mode) {
        wanted = static_cast<mode_t>(*mode);
    } else if (struct stat existing {}; ::stat(path.c_str(), &existing) == 0) {
        wanted = existing.st_mode & 07777;
    }
    // What killed writers left in this folder goes first.
    remove_stale_partial_files(folder);
    // A mode to set exactly starts owner-only, so nobody reads the file
    // before it is set; a new file takes the usual 0666 less the umask.
    std::string temporary;
    const int fd = create_temporary(path, wanted ? 0600 : 0666, temporary);
    if (fd < 0) {
        throw FileError("Cannot write " + path.string() + ": " + std::strerror(errno));
    }
    if (wanted && ::fchmod(fd, *wanted) != 0) {
        const int error = errno;
        ::close(fd);
        fail(path, temporary, error);
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = errno;
            ::close(fd);
            fail(path, temporary, error);
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        fail(path, temporary, error);
    }
    if (::close(fd) != 0) fail(path, temporary, errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail(path, temporary, errno);
}

void append_to_file(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw FileError("Cannot write " + path.string() + ": " + std::strerror(errno));
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw FileError("Cannot write " + path.string() + ": " + std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

std::string local_time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
    return text;
}

namespace {

[[noreturn]] void fail_move(const fs::path& from, const fs::path& to, int error) {
    throw FileError("Cannot move " + from.string() + " to " + to.string() + ": " +
                    std::strerror(error));
}

// Flushes a file's data (or a folder's entries) to disk; 0 or an errno.
int sync_path(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// Copies the file's bytes into fd and closes it; 0 or an errno.
// std::filesystem::copy_file reports a copy cut short by a full disk as a
// mere input/output error, which hides the cause from the user.
int copy_into(const fs::path& from, int fd) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int error = in < 0 ? errno : 0;
    char buffer[1 << 16];
    while (error == 0) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        for (ssize_t done = 0; done < got && error == 0;) {
            const ssize_t n = ::write(fd, buffer + done, static_cast<std::size_t>(got - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) error = n < 0 ? errno : ENOSPC;
            if (n > 0) done += n;
        }
    }
    if (in >= 0) ::close(in);
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace

void move_file_atomically(const fs::path& from, const fs::path& to) {
    if (const int error = sync_path(from, O_RDONLY); error != 0) fail_move(from, to, error);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        if (errno != EXDEV) fail_move(from, to, errno);
        // Another file system: a copy beside the target takes the place of
        // the rename's source, so the last step is a rename all the same.
        std::string temporary;
        const int fd = create_temporary(to, 0600, temporary);
        if (fd < 0) fail_move(from, to, errno);
        if (const int error = copy_into(from, fd); error != 0) {
            ::unlink(temporary.c_str());
            fail_move(from, to, error);
        }
        struct stat source {};
        if (::stat(from.c_str(), &source) == 0) ::chmod(temporary.c_str(), source.st_mode & 07777);
        if (const int error = sync_path(temporary, O_RDONLY); error != 0) {
            ::unlink(temporary.c_str());
            fail_move(from, to, error);
        }
        if (::rename(temporary.c_str(), to.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            fail_move(from, to, error);
        }
        ::unlink(from.c_str());
    }
    // The new name itself is only safe once the folder's entry is on disk.
    const fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    sync_path(folder, O_RDONLY | O_DIRECTORY);
}

bool lies_inside(const fs::path& folder, const fs::path& path) {
    const auto normal = [](const fs::path& given) {
        fs::path full = fs::absolute(given).lexically_normal();
        // "/music/" and "/music" are one folder.
        return full.has_filename() ? full : full.parent_path();
    };
    const fs::path outer = normal(folder);
    const fs::path inner = normal(path);
    auto a = outer.begin();
    auto b = inner.begin();
    for (; a != outer.end(); ++a, ++b) {
        if (b == inner.end() || *a != *b) return false;
    }
    return b != inner.end();
}

std::optional<fs::path> running_program_path() {
    std::error_code error;
    fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return program;
}

}  // namespace tunara
