#include "support/temp_home.hpp"
#include "tunara/base/files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

TEST(WriteFileAtomically, ReplacesTheContentAndKeepsOrSetsThePermissions) {
    TempDir dir;
    const fs::path file = dir.path() / "a.json";
    write_file_atomically(file, "one", 0600);
    EXPECT_EQ(read_file(file), "one");
    EXPECT_EQ(mode_of(file), 0600u);

    ::chmod(file.c_str(), 0640);
    write_file_atomically(file, "two");
    EXPECT_EQ(read_file(file), "two");
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomically, AFailureLeavesTheOldFileAndNoLeftovers) {
    TempDir dir;
    const fs::path file = dir.path() / "a.json";
    write_file_atomically(file, "good");
    // A folder where the file should be cannot be replaced by a file.
    const fs::path blocked = dir.path() / "blocked";
    fs::create_directory(blocked);
    fs::create_directory(blocked / "x");
    EXPECT_THROW(write_file_atomically(blocked, "bad"), FileError);
    EXPECT_THROW(write_file_atomically(dir.path() / "missing" / "a.json", "bad"), FileError);
    EXPECT_EQ(read_file(file), "good");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace tunara
