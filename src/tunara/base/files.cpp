#include "tunara/base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace tunara {
namespace {

[[noreturn]] void fail(const fs::path& path, const std::string& temporary, int error) {
    ::unlink(temporary.c_str());
    throw FileError("Cannot write " + path.string() + ": " + std::strerror(error));
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view text,
                           std::optional<unsigned> mode) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // mkstemp creates the file owner-only, so nobody reads it before its mode is set.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        throw FileError("Cannot write " + path.string() + ": " + std::strerror(errno));
    }
    mode_t wanted = new_file_mode();
    if (mode) {
        wanted = static_cast<mode_t>(*mode);
    } else if (struct stat existing {}; ::stat(path.c_str(), &existing) == 0) {
        wanted = existing.st_mode & 07777;
    }
    if (::fchmod(fd, wanted) != 0) {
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

}  // namespace tunara
