/*
 * Measures how many seconds of audio a file holds, choosing the reader by the file's first bytes.
 * playable_seconds maps the file read-only, hands a view of the mapping to the reader for that
 * container, and unmaps it on return. ID3 tags are stepped over before the FLAC and MPEG tests. A
 * failure to open, stat or map the file becomes an AudioCheckError, while an unrecognised start
 * yields no value.
 */
#include "tunara/media/audio_check/audio_check.hpp"

#include "tunara/media/audio_check/detail/containers.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tunara {

namespace detail {

// Steps over several tags in a row. The offset returned can lie past the end of the file when a
// tag claims more bytes than there are.
std::size_t after_id3v2_tags(Bytes file) {
    std::size_t offset = 0;
    // "ID3", version, flags, then the size in four 7-bit bytes.
    while (file.starts(offset, "ID3") && file.has(offset, 10)) {
        std::size_t size = 0;
        // The bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257.
        for (std::size_t i = 6; i < 10; ++i) size = size << 7 | (file.data[offset + i] & 0x7F);
        const bool footer = (file.data[offset + 5] & 0x10) != 0;
        // The stored size leaves out the ten-byte header and the optional ten-byte footer, so both
        // are added. Each round moves on by at least 10, which ends the loop.
        offset += 10 + size + (footer ? 10 : 0);
    }
    return offset;
}

}  // namespace detail

namespace {

[[noreturn]] void cannot_read(const std::filesystem::path& file, int error) {
    throw AudioCheckError("Cannot read " + file.string() + " to check it: " + std::strerror(error));
}

// The file mapped into memory for as long as it is read.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) cannot_read(file, errno);
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            // close may overwrite errno, so it is saved first. The descriptor is closed by hand
            // because the destructor does not run when the constructor throws.
            const int error = errno;
            ::close(fd);
            cannot_read(file, error);
        }
        size_ = static_cast<std::size_t>(status.st_size);
        // mmap rejects a length of 0, so an empty file leaves data_ null.
        if (size_ > 0) {
            void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data == MAP_FAILED) {
                const int error = errno;
                ::close(fd);
                cannot_read(file, error);
            }
            // The mapping stays valid after the descriptor is closed.
            data_ = data;
        }
        ::close(fd);
    }
    ~MappedFile() {
        if (data_ != nullptr) ::munmap(data_, size_);
    }
    // A copy would unmap the same memory twice.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // The view is valid only while this object lives.
    [[nodiscard]] detail::Bytes bytes() const {
        return {static_cast<const unsigned char*>(data_), size_};
    }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace

std::optional<double> playable_seconds(const std::filesystem::path& file) {
    const MappedFile mapped(file);
    const detail::Bytes bytes = mapped.bytes();
    if (bytes.size == 0) return 0.0;
    if (bytes.starts(0, "OggS")) return detail::ogg_seconds(bytes);
    if (bytes.starts(0, "RIFF") && bytes.starts(8, "WAVE")) return detail::wav_seconds(bytes);
    // An MP4 file starts with a four-byte box size, so its type is found at offset 4.
    if (bytes.starts(4, "ftyp")) return detail::mp4_seconds(bytes);
    const std::size_t start = detail::after_id3v2_tags(bytes);
    if (bytes.starts(start, "fLaC")) return detail::flac_seconds(bytes, start);
    // Behind ID3 tags nothing but MPEG audio is expected; when none follows,
    // the file was cut inside its tag.
    if (start > 0 || detail::is_mpeg_audio_frame(bytes, 0)) {
        return detail::mpeg_audio_seconds(bytes, start);
    }
    // No value means an unknown format, unlike the 0.0 of an empty file.
    return std::nullopt;
}

}  // namespace tunara
