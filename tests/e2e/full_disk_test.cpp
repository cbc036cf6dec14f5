// Writes that run out of space: a song converted, moved or tagged onto a full
// disk fails with the cause in its message and leaves nothing at its output
// path, so that a rerun in skip mode never takes a cut file for a finished
// song. Each run writes into a 260 KiB file system, far too small for a
// minute of audio.

#include "e2e/e2e_support.hpp"
#include "e2e/e2e_world.hpp"
#include "support/small_disk.hpp"
#include "fake_world/shared_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace tunara::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace fs = std::filesystem;
using namespace e2e;

constexpr std::size_t DISK_KIB = 260;

// Everything on the disk, hidden files included.
std::vector<std::string> files_on(const SmallDisk& disk) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(disk.seen_here(disk.path()), error)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class FullDisk : public SharedWorldSuite<FullDisk> {
public:
    static std::unique_ptr<FakeWorld> make_world() {
        return std::make_unique<FakeWorld>(e2e_world(60.0));
    }

protected:
    void SetUp() override {
        disk_ = SmallDisk::make(DISK_KIB);
        if (!disk_) GTEST_SKIP() << "this machine allows no small file system (unshare, nsenter)";
    }

    ProgramResult download(const std::vector<std::string>& words) const {
        std::vector<std::string> args = words;
        args.insert(args.end(), {"--simple-tui", "--print-errors", "--output",
                                 (disk_->path() / "{artists} - {title}.{output-ext}").string()});
        ProgramOptions options = run_.options();
        options.launcher = disk_->launcher();
        return run_tunara(run_.with_credentials(args), options);
    }

    WorldRun run_{world()};
    std::unique_ptr<SmallDisk> disk_;
};

TEST_F(FullDisk, SongThatDoesNotFitFailsWithTheCauseAndLeavesNothingEvenForASkipModeRerun) {
    struct Case {
        std::string format;
        std::string failure;  // what the message says went wrong
    };
    // The recording comes as m4a, so m4a is moved onto the disk unconverted.
    const std::vector<Case> cases = {{"mp3", "Failed to convert"},
                                     {"opus", "Failed to convert"},
                                     {"flac", "Failed to convert"},
                                     {"m4a", "Cannot move"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        disk_ = SmallDisk::make(DISK_KIB);
        ASSERT_TRUE(disk_);
        const std::string output = std::string(COLD_MERIDIAN_FILE) + "." + c.format;

        const auto first =
            download({"download", FakeWorld::track_link(COLD_MERIDIAN), "--format", c.format});
        const std::string said = first.out + first.err;
        EXPECT_THAT(said, HasSubstr("No space left on device"));
        EXPECT_THAT(said, HasSubstr(c.failure));
        EXPECT_FALSE(fs::exists(disk_->seen_here(disk_->path() / output))) << said;
        EXPECT_THAT(files_on(*disk_), IsEmpty()) << said;

        const auto rerun =
            download({"download", FakeWorld::track_link(COLD_MERIDIAN), "--format", c.format});
        const std::string said_again = rerun.out + rerun.err;
        EXPECT_THAT(said_again, Not(HasSubstr("file already exists")));
        EXPECT_THAT(said_again, HasSubstr("No space left on device"));
        EXPECT_THAT(files_on(*disk_), IsEmpty()) << said_again;
    }
}

TEST_F(FullDisk, SongsFailingTogetherEachPointAtAReportOfTheirOwn) {
    const auto result =
        download({"download", world().album_link(), "--format", "flac", "--threads", "3"});
    const std::string said = result.out + result.err;

    // "Failed to convert NAME (CAUSE), you can find error here: PATH"
    static const std::regex failure(
        R"(Failed to convert (.+?) \(No space left on device\), you can find error here: (\S+\.txt))");
    std::map<std::string, std::string> report_of;  // song title -> report
    for (std::sregex_iterator it(said.begin(), said.end(), failure), end; it != end; ++it) {
        report_of[(*it)[1].str()] = (*it)[2].str();
    }
    ASSERT_EQ(report_of.size(), 3u) << said;
    std::set<std::string> reports;
    for (const auto& [song, report] : report_of) {
        SCOPED_TRACE(song);
        reports.insert(report);
        const std::string text = read_file(report);
        EXPECT_THAT(text, HasSubstr("### return_code:"));
        // The report's argument list names the song's own output.
        const std::string title = song.substr(song.find(" - ") + 3);
        EXPECT_THAT(text, HasSubstr(title));
        EXPECT_THAT(text, HasSubstr("No space left on device"));
    }
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_THAT(files_on(*disk_), IsEmpty());
}

}  // namespace
}  // namespace tunara::test
