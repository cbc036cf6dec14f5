#pragma once
// The file under a tag writer. The tag library's own file stream drops the
// results of its writes, so a save onto a full disk reports success over a
// file it has cut short; this stream remembers the first failed write
// (short or refused), truncation or close, and the writer turns that into
// an error after saving.

#include <taglib/tiostream.h>

#include <filesystem>
#include <string>

namespace tunara::detail {

class CheckedFileStream : public TagLib::IOStream {
public:
    // Opened for reading and writing, or for reading only when writing is
    // refused (the tag library then refuses to save); isOpen() tells
    // whether either worked.
    explicit CheckedFileStream(const std::filesystem::path& path);
    ~CheckedFileStream() override;

    TagLib::FileName name() const override { return name_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override { return read_only_; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p = Beginning) override;
    long tell() const override { return position_; }
    long length() override;
    void truncate(long length) override;

    // Closes the file; the first failure of a write, truncation or of the
    // close itself as an errno value, 0 when all went well.
    int close();

private:
    void fail(int error);
    // Copies `count` bytes from `from` to `to` within the file, in pieces
    // taken from the far end first when the copy moves data to the back.
    void move_bytes(long from, long to, long count);
    bool write_at(const char* data, std::size_t size, long offset);

    std::string name_;
    int fd_ = -1;
    bool read_only_ = false;
    long position_ = 0;
    int error_ = 0;
};

}  // namespace tunara::detail
