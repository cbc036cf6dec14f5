// The file underneath the tag writers: a tag that grows or shrinks moves
// the rest of the file within itself, and that must come out as the same
// edit of its bytes.
#include "support/temp_home.hpp"
#include "tunara/media/metadata/detail/checked_stream.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace tunara {
namespace {

namespace fs = std::filesystem;

// A file of recognisable bytes longer than the stream's pieces of work.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // The step of 7 alone repeats every 26 bytes, so a move that missed by 26 would go unseen. The
    // second term shifts the letters at each 4096 bytes: byte 4095 is 'n' and byte 4096 is 'v',
    // where the step alone would give 'u'.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

TEST(CheckedFileStream, InsertAndRemoveRewriteTheFileAsAnEditOfItsBytes) {
    // One edit told twice: once to the stream and once to a string holding the same bytes. The
    // string gives the expected file.
    struct Case {
        std::string what;
        std::function<void(detail::CheckedFileStream&)> edit;
        std::function<void(std::string&)> same_edit;
    };
    const std::size_t size = 2'500'000;  // more than two pieces of the stream's moves
    // A capital letter, which pattern() never produces, so tag bytes cannot pass for file bytes.
    const TagLib::ByteVector tag(70'000, 'T');
    const std::string tag_text(70'000, 'T');
    // The last argument of insert is the number of old bytes replaced. Replacing 1,000 bytes with
    // 70,000 moves the rest 69,000 towards the end; replacing 1,200,000 moves it 1,130,000 towards
    // the front, and the file must be cut to match.
    const std::vector<Case> cases = {
        {"a tag grows in front", [&](auto& s) { s.insert(tag, 0, 1'000); },
         [&](std::string& b) { b.replace(0, 1'000, tag_text); }},
        {"a tag is inserted in the middle", [&](auto& s) { s.insert(tag, 1'234'567, 0); },
         [&](std::string& b) { b.insert(1'234'567, tag_text); }},
        {"a tag of the same size", [&](auto& s) { s.insert(tag, 10, 70'000); },
         [&](std::string& b) { b.replace(10, 70'000, tag_text); }},
        {"a tag shrinks", [&](auto& s) { s.insert(tag, 100, 1'200'000); },
         [&](std::string& b) { b.replace(100, 1'200'000, tag_text); }},
        {"a tag is appended", [&](auto& s) { s.insert(tag, size, 0); },
         [&](std::string& b) { b.append(tag_text); }},
        {"a block is removed", [&](auto& s) { s.removeBlock(5, 1'100'000); },
         [&](std::string& b) { b.erase(5, 1'100'000); }},
        {"a block past the end is removed", [&](auto& s) { s.removeBlock(size - 10, 100); },
         [&](std::string& b) { b.erase(size - 10); }},
        {"nothing is removed beyond the end", [&](auto& s) { s.removeBlock(size + 10, 100); },
         [](std::string&) {}},
        {"a write at a position",
         [&](auto& s) {
             // Writing starts five bytes before the end, so the tag covers those five and extends
             // the file by 69,995.
             s.seek(-5, TagLib::IOStream::End);
             s.writeBlock(tag);
         },
         [&](std::string& b) { b.replace(size - 5, 5, tag_text); }},
    };
    test::TempDir folder;
    const fs::path file = folder.path() / "stream.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string expected = pattern(size);
        // Written afresh for every case, so no edit builds on the one before.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << expected;
        c.same_edit(expected);
        {
            detail::CheckedFileStream stream(file);
            ASSERT_TRUE(stream.isOpen());
            c.edit(stream);
            // Closed before the file is read back, and the close itself must report no error.
            EXPECT_EQ(stream.close(), 0);
        }
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes on a failure.
        EXPECT_TRUE(test::read_file(file) == expected) << "the file differs from the edit";
    }
}

TEST(CheckedFileStream, ReadsStopAtTheEndOfTheFile) {
    test::TempDir folder;
    const fs::path file = folder.path() / "stream.bin";
    std::ofstream(file, std::ios::binary) << "0123456789";
    detail::CheckedFileStream stream(file);
    stream.seek(4);
    // From position 4 only six bytes are left, so a request for 100 returns those six.
    EXPECT_EQ(stream.readBlock(100), TagLib::ByteVector("456789"));
    // The position advances by what was read, to 10 and not to 104, and a further read there is
    // empty.
    EXPECT_EQ(stream.tell(), 10);
    EXPECT_EQ(stream.readBlock(100), TagLib::ByteVector());
    EXPECT_EQ(stream.length(), 10);
}

}  // namespace
}  // namespace tunara
