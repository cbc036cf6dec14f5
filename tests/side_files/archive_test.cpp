// The archive file: lenient reading, sorted writing, and a missing file.

#include "tunara/output/archive.hpp"

#include "support/temp_home.hpp"
#include "tunara/base/files.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

TEST(Archive, SavesWhatItLoadedSortedWithoutDuplicatesOrBlanksAroundEntries) {
    struct Case {
        const char* what;
        std::string file;
        std::string saved;
        std::size_t size;
    };
    // The first row splits into "b", "a", "b" and one empty line. The second "b" is a duplicate,
    // which leaves 3 entries, and the empty one sorts ahead of "a", so the saved text starts with
    // a line break.
    const Case cases[] = {
        {"a trailing blank line is an empty entry, written first", "b\na\nb\n\n", "\na\nb\n", 3},
        {"the last line break ends a line", "b\na\nb\n", "a\nb\n", 2},
        {"a last line without a break", "b\na", "a\nb\n", 2},
        {"white space and carriage returns are cut", "  https://x/2 \r\n\thttps://x/1\r\n",
         "https://x/1\nhttps://x/2\n", 2},
        {"a blank line in the middle", "a\n   \nb\n", "\na\nb\n", 3},
        {"an empty file", "", "", 0},
        {"a lone line break", "\n", "\n", 1},
        {"code point order, not locale order", "\xc3\xa9\nZ\na\n", "Z\na\n\xc3\xa9\n", 3},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path file = dir.path() / "archive.txt";
        write_file_atomically(file, c.file);
        Archive archive;
        // No row expects this entry in its size or text, so a load that merged with the entries
        // already held, instead of replacing them, would fail.
        archive.add("left over from before");
        EXPECT_TRUE(archive.load(file)) << c.what;
        EXPECT_EQ(archive.size(), c.size) << c.what;
        EXPECT_TRUE(archive.save(file)) << c.what;
        EXPECT_EQ(read_file(file), c.saved) << c.what;
    }
}

TEST(Archive, AMissingFileLeavesTheEntriesAsTheyWere) {
    TempDir dir;
    Archive archive;
    archive.add("https://open.spotify.com/track/1");
    EXPECT_FALSE(archive.load(dir.path() / "none.txt"));
    EXPECT_EQ(archive.size(), 1u);
    EXPECT_TRUE(archive.contains("https://open.spotify.com/track/1"));
    // The second add is refused as a duplicate, which shows that the entry outlived the failed
    // load.
    EXPECT_FALSE(archive.add("https://open.spotify.com/track/1"));
    EXPECT_FALSE(fs::exists(dir.path() / "none.txt"));
}

TEST(Archive, SavingReplacesTheFileAndLeavesNothingElseBeside) {
    TempDir dir;
    const fs::path file = dir.path() / "archive.txt";
    // These lines are never loaded, so saving must write just what the object holds and not merge
    // with what is on disk.
    write_file_atomically(file, "old\nentries\n");
    Archive archive;
    archive.add("https://open.spotify.com/track/2");
    archive.save(file);
    EXPECT_EQ(read_file(file), "https://open.spotify.com/track/2\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Archive, AFolderOrAMissingFolderIsAnErrorNamingThePath) {
    TempDir dir;
    Archive archive;
    archive.add("kept");
    try {
        archive.load(dir.path());
        // Without this a load that returned normally would skip the handler and the test would
        // pass.
        ADD_FAILURE() << "loading a folder succeeded";
    } catch (const FileError& error) {
        EXPECT_NE(std::string(error.what()).find(dir.path().string()), std::string::npos)
            << error.what();
    }
    EXPECT_TRUE(archive.contains("kept"));
    // Saving does not create the parent folder; its absence comes back as a FileError.
    EXPECT_THROW(archive.save(dir.path() / "missing" / "archive.txt"), FileError);
}

}  // namespace
}  // namespace tunara
