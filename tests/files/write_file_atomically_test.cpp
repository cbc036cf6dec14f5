#include "support/ended_process.hpp"
#include "support/expect_error.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

// The mask drops the file type bits and keeps the nine permission bits. The zeroed struct makes a
// failed stat read as mode 0.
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
    // No mode is passed, so the 0640 set just before has to survive the replacement.
    write_file_atomically(file, "two");
    EXPECT_EQ(read_file(file), "two");
    EXPECT_EQ(mode_of(file), 0640u);
    // One entry means that no temporary file stayed beside the target.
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
    EXPECT_ERROR(write_file_atomically(blocked, "bad"), FileError,
                 "Cannot write " + blocked.string() + ": Is a directory");
    EXPECT_ERROR(write_file_atomically(dir.path() / "missing" / "a.json", "bad"), FileError,
                 "Cannot write " + (dir.path() / "missing" / "a.json").string() + ": No such file or directory");
    EXPECT_EQ(read_file(file), "good");
    // The two entries are a.json and "blocked"; the iterator does not descend, so "x" is not
    // counted.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A write killed half-way leaves its partial file; the next write into that
// folder clears it once its process has ended, and leaves alone what a
// running process still writes and every other hidden file.
TEST(WriteFileAtomically, ClearsThePartialFilesOfEndedWritersInItsFolder) {
    TempDir dir;
    const std::string stale = test::stale_partial_name("x.sync", ".tunara");
    const std::string live = test::live_partial_name("x.sync", ".tunara");
    const std::string unrelated = ".x.sync.tunara.a1b2c3";
    for (const auto& name : {stale, live, unrelated}) std::ofstream(dir.path() / name) << "{\"half";
    write_file_atomically(dir.path() / "other.json", "{}");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{live, unrelated, "other.json"}));
}

// A new file follows the process umask like any file the program creates.
TEST(WriteFileAtomically, ANewFileFollowsTheUmask) {
    TempDir dir;
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        const mode_t previous = ::umask(mask);
        const fs::path file = dir.path() / ("new-" + std::to_string(mask));
        // The mask is part of the name, so each round creates a new file and no old permissions
        // are carried over. With mask 027 the expected mode is 0666 & ~027 = 0640.
        write_file_atomically(file, "x");
        ::umask(previous);
        EXPECT_EQ(mode_of(file), 0666u & ~mask) << "umask " << std::oct << mask;
    }
}

// Files created by other threads while atomic writes run must keep getting
// the process umask, never a cleared one.
TEST(WriteFileAtomically, OtherThreadsNeverSeeAClearedUmask) {
    // In memory where possible: thousands of writes, each flushed to a disk,
    // would take half a minute.
    std::string pattern =
        ((fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) / "tunara-umask-XXXXXX")
            .string();
    // mkdtemp fills in the X characters in place, so the path may be taken from the pattern only
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    struct Remove {
        fs::path path;
        ~Remove() { fs::remove_all(path); }
    } remove{dir};
    const mode_t previous = ::umask(022);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 5000; ++i) write_file_atomically(dir / "written", "x");
        done = true;
    });
    int wrong = 0;
    const std::string probe = (dir / "probe").string();
    while (!done) {
        // The mask applies only when a file is created, so O_EXCL insists on a new probe each
        // time. Under 022 it gets 0644; a cleared mask would show as 0666.
        const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
        EXPECT_GE(fd, 0);
        if (fd < 0) break;
        struct stat info {};
        ::fstat(fd, &info);
        if ((info.st_mode & 0777) != 0644) ++wrong;
        ::close(fd);
        ::unlink(probe.c_str());
    }
    // The thread uses local variables and the folder, so it must end before they go, also after
    // the break above.
    writer.join();
    ::umask(previous);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tunara
