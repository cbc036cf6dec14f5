/*
 * Implements the tag library's stream directly on a POSIX descriptor, reading and writing at
 * explicit offsets, so position_ alone decides where the next block goes. insert() and
 * removeBlock() shift the rest of the file through move_bytes(), and every write ends in
 * write_at(). A failure there lands in error_, which stops further shifting and is handed out by
 * close(), so a caller learns whether its writes landed only by calling that.
 */
#include "tunara/media/metadata/detail/checked_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tunara::detail {

namespace {

// Tag data is moved in pieces of this size when a tag grows or shrinks.
constexpr long MOVE_PIECE = 1 << 20;

}  // namespace

CheckedFileStream::CheckedFileStream(const std::filesystem::path& path) : name_(path.string()) {
    fd_ = ::open(name_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
        // Set even when this second open fails too; only fd_ tells whether a file is open.
        read_only_ = true;
    }
}

CheckedFileStream::~CheckedFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

int CheckedFileStream::close() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0) fail(errno);
        // Reset even after a failed close, so that neither the destructor nor another call closes
        // the same number twice.
        fd_ = -1;
    }
    return error_;
}

void CheckedFileStream::fail(int error) {
    // The first error is kept, as later ones may only follow from it. A zero becomes EIO because 0
    // means success to the caller of close().
    if (error_ == 0) error_ = error != 0 ? error : EIO;
}

TagLib::ByteVector CheckedFileStream::readBlock(unsigned long length) {
    if (fd_ < 0 || length == 0) return {};
    // The tag library asks for more than is left at the end of a file; the
    // buffer need not be larger than the file.
    const long size = this->length();
    // With 1000 bytes and position 900, a request for 1024 gives 100; a position past the end
    // gives 0.
    const long left = std::max(0L, size - position_);
    TagLib::ByteVector data(static_cast<unsigned int>(std::min<unsigned long>(length, left)), 0);
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n =
            ::pread(fd_, data.data() + got, data.size() - got, position_ + static_cast<long>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    data.resize(static_cast<unsigned int>(got));
    position_ += static_cast<long>(got);
    return data;
}

bool CheckedFileStream::write_at(const char* data, std::size_t size, long offset) {
    if (fd_ < 0 || read_only_) {
        fail(EBADF);
        return false;
    }
    std::size_t done = 0;
    // pwrite may take only part of the data, so the rest is offered again from where it stopped.
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, data + done, size - done, offset + static_cast<long>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing is the disk refusing more.
            fail(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void CheckedFileStream::writeBlock(const TagLib::ByteVector& data) {
    if (write_at(data.data(), data.size(), position_)) position_ += static_cast<long>(data.size());
}

void CheckedFileStream::move_bytes(long from, long to, long count) {
    std::vector<char> piece(static_cast<std::size_t>(std::min(count, MOVE_PIECE)));
    // Moving back to front keeps data that is yet to be read from being
    // overwritten when the target lies behind the source.
    const bool backwards = to > from;
    long done = 0;
    while (done < count && error_ == 0) {
        const long size = std::min(MOVE_PIECE, count - done);
        // For 2.5 MiB moved backwards the pieces start at 1.5, 0.5 and 0 MiB, the last one being
        // half a piece.
        const long offset = backwards ? count - done - size : done;
        long got = 0;
        while (got < size) {
            const ssize_t n = ::pread(fd_, piece.data() + got, static_cast<std::size_t>(size - got),
                                      from + offset + got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fail(n < 0 ? errno : EIO);
                return;
            }
            got += n;
        }
        if (!write_at(piece.data(), static_cast<std::size_t>(size), to + offset)) return;
        done += size;
    }
}

void CheckedFileStream::insert(const TagLib::ByteVector& data, unsigned long start,
                               unsigned long replace) {
    const long at = static_cast<long>(start);
    const long size = static_cast<long>(data.size());
    const long replaced = static_cast<long>(replace);
    if (size < replaced) {
        // Replacing 100 bytes at 10 by 60 removes the 40 bytes from 70 on; the new data then
        // overwrites 10 to 69.
        removeBlock(start + data.size(), replace - data.size());
    } else if (size > replaced) {
        const long end = length();
        const long tail = std::max(0L, end - (at + replaced));
        // The tail must move before the data is written, which would otherwise overwrite its
        // start.
        move_bytes(at + replaced, at + size, tail);
    }
    if (error_ != 0) return;
    position_ = at;
    writeBlock(data);
}

void CheckedFileStream::removeBlock(unsigned long start, unsigned long length) {
    const long at = static_cast<long>(start);
    const long end = this->length();
    if (at >= end) return;
    const long from = std::min(end, at + static_cast<long>(length));
    move_bytes(from, at, end - from);
    // After a failed move the tail is not fully copied, and truncating would lose the remainder.
    if (error_ != 0) return;
    // Removing 200 bytes at 300 from 1000 moves 500 to 999 down to 300 and cuts the file at 800.
    truncate(at + (end - from));
    position_ = at;
}

void CheckedFileStream::seek(long offset, Position p) {
    switch (p) {
        case Beginning:
            position_ = offset;
            break;
        case Current:
            position_ += offset;
            break;
        case End:
            position_ = length() + offset;
            break;
    }
    position_ = std::max(0L, position_);
}

long CheckedFileStream::length() {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) return 0;
    return static_cast<long>(status.st_size);
}

void CheckedFileStream::truncate(long length) {
    if (fd_ < 0 || read_only_) {
        fail(EBADF);
        return;
    }
    if (::ftruncate(fd_, length) != 0) fail(errno);
}

}  // namespace tunara::detail
