// `tunara --download-ffmpeg` and the start-up check for ffmpeg, from the
// command line. PATH decides whether an ffmpeg is found; the builds come from
// a loopback host named by a table of builds.

#include "ffmpeg/ffmpeg_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"
#include "tunara/console/entry_point.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using test::run_tunara;

constexpr std::string_view QUESTION = "FFmpeg is already installed. Do you want to overwrite it? (y/N): ";
// The text as the program prints it, with the kind of error in front. The direct calls in the last
// test compare against the part after that prefix.
const std::string NOT_INSTALLED =
    "FFmpegError: FFmpeg is not installed. Please run `tunara --download-ffmpeg` to install it, "
    "or `tunara --ffmpeg /path/to/ffmpeg` to specify the path to ffmpeg.";

std::string system_path() {
    const char* path = std::getenv("PATH");
    // Building a string from a null pointer is undefined, so an unset PATH gets a usual default.
    return path != nullptr ? path : "/usr/bin:/bin";
}

// The rows run in order and build on each other: they share one home and one build host, so the
// copy fetched by the first row is the local copy of the later ones.
TEST(DownloadFFmpegAction, AsksOnlyWhenAnFFmpegIsThere) {
    test::TempHome home;
    test::TempDir no_programs;
    test::FakeBuildHost host;
    const fs::path local = home.path() / ".tunara" / "ffmpeg";
    const std::string done = "FFmpeg successfully downloaded to " + local.string() + "\n";
    const std::string table = host.table_file(test::FAKE_BUILD_SHA256).string();
    // An empty input stands for a run that gives no answer, which is right for the row where no
    // question may be asked.
    const auto options = [&](const std::string& path, const std::string& input) {
        return test::ProgramOptions{
            .input = input,
            .environment = {{"PATH", path}, {"TUNARA_FFMPEG_BUILDS", table}}};
    };

    struct Case {
        std::string name;
        std::string path_variable;
        std::string input;
        std::string out;
        std::size_t downloads;  // so far
    };
    // The line "Downloading FFmpeg..." belongs to the fetch without a question; after an accepted
    // question the output goes straight to the success line. Just y or Y accepts, so "yes" in full
    // is a refusal and leaves the count at 2.
    const std::vector<Case> cases = {
        {"none anywhere: fetched without a question", no_programs.path().string(), "",
         "Downloading FFmpeg...\n" + done, 1},
        {"the local copy, answered no", no_programs.path().string(), "n\n", std::string(QUESTION),
         1},
        {"the local copy, answered Y", no_programs.path().string(), "Y\n",
         std::string(QUESTION) + done, 2},
        {"one on PATH, answered yes in full (no)", system_path(), "yes\n", std::string(QUESTION),
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run_tunara({"--download-ffmpeg"}, options(c.path_variable, c.input));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
        // The host counts over all rows, giving 1, 1, 2, 2: a refusal leaves the number as it was.
        EXPECT_EQ(host.count("GET", "/builds/ffmpeg"), c.downloads);
    }
    EXPECT_EQ(test::read_file(local), test::FAKE_BUILD);

    // An ffmpeg on PATH and none in the program directory: "y" puts a
    // second one there.
    fs::remove(local);
    // With the local copy removed, the question can come from the ffmpeg on PATH alone, yet the
    // download still goes to the program directory.
    const auto result = run_tunara({"--download-ffmpeg"}, options(system_path(), "y\n"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string(QUESTION) + done);
    struct stat info {};
    // An assertion rather than an expectation, because the mode below means something only once
    // the call has filled the structure.
    ASSERT_EQ(::stat(local.c_str(), &info), 0);
    // A newly written file normally has no execute permission, so the program has to add it or the
    // copy could not be run.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
}

TEST(DownloadFFmpegAction, AFailedDownloadEndsWithItsErrorAndNoFile) {
    test::TempHome home;
    test::TempDir no_programs;
    test::FakeBuildHost host;
    // Sixty-four letters a have the length of a SHA-256 digest in hexadecimal but are not that of
    // the served build, so the download itself succeeds and the comparison afterwards fails.
    const auto result = run_tunara(
        {"--download-ffmpeg"},
        {.environment = {{"PATH", no_programs.path().string()},
                         {"TUNARA_FFMPEG_BUILDS", host.table_file(std::string(64, 'a')).string()}}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Downloading FFmpeg...\n");
    EXPECT_THAT(result.err, HasSubstr("FFmpegError: The ffmpeg program downloaded from " +
                                      host.url("/builds/ffmpeg") +
                                      " does not match its expected checksum"));
    // A rejected file left here would be taken for the local copy by the next start.
    EXPECT_FALSE(fs::exists(home.path() / ".tunara" / "ffmpeg"));
}

TEST(FFmpegCheck, StopsTheStartWhenNoFFmpegRuns) {
    test::TempHome home;
    test::TempDir no_programs;
    const fs::path local = home.path() / ".tunara" / "ffmpeg";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string path_variable;
        bool local_copy;
        bool stops;
    };
    const std::vector<Case> cases = {
        {"a path that is not there", {"download", "q", "--ffmpeg", "/nonexistent"}, system_path(),
         false, true},
        {"none on PATH", {"download", "q"}, no_programs.path().string(), false, true},
        {"the local copy", {"download", "q"}, no_programs.path().string(), true, false},
        {"on PATH", {"download", "q"}, system_path(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what an earlier row left behind, so that each row has a local copy just when it
        // asks for one. Removing a file that is not there is no error.
        fs::remove(local);
        if (c.local_copy) {
            fs::create_directories(local.parent_path());
            // A script with an empty body is enough: the start needs a program that runs, not one
            // that converts anything.
            test::write_script(local, "");
        }
        std::vector<std::string> args = c.args;
        // No provider that would be probed over the network.
        args.insert(args.end(), {"--audio", "piped"});
        const auto result = run_tunara(args, {.environment = {{"PATH", c.path_variable}}});
        // Rows that pass the check fail later in the run with the same status, so the error text
        // has to tell the two outcomes apart.
        EXPECT_EQ(result.status, 1);
        if (c.stops) {
            EXPECT_THAT(result.err, HasSubstr(NOT_INSTALLED));
        } else {
            // Looks for a shorter piece than the full message, so that a differently worded hint
            // would be caught too.
            EXPECT_THAT(result.err, Not(HasSubstr("FFmpeg is not installed")));
        }
    }
}

// The automatic fetch of the stand-alone executable, which the test build
// is not, called directly.
TEST(FFmpegCheck, TheStandAloneExecutableFetchesFFmpegWhenNoneIsFound) {
    test::TempHome home;
    test::TempDir no_programs;
    test::FakeBuildHost host;
    test::ScopedEnv table("TUNARA_FFMPEG_BUILDS", host.table_file(test::FAKE_BUILD_SHA256).string());
    // Thrown directly, the error has no kind in front of its message. The first ": " is at
    // position 11, after "FFmpegError", so the text kept starts at position 13.
    const std::string not_installed = NOT_INSTALLED.substr(NOT_INSTALLED.find(": ") + 2);

    {
        // The inner scope puts PATH back at its end, before the empty folder takes its place
        // below.
        test::ScopedEnv path("PATH", system_path());
        check_ffmpeg(true, "ffmpeg");
        EXPECT_EQ(host.count("GET"), 0u);
    }
    test::ScopedEnv path("PATH", no_programs.path().string());
    // With the first argument false nothing is fetched, even though a table of builds is at hand;
    // the count stays at 0.
    EXPECT_ERROR(check_ffmpeg(false, "ffmpeg"), FFmpegError, not_installed);
    EXPECT_EQ(host.count("GET"), 0u);
    // The fetch is for the default program; a setting that names another
    // one still has to be right.
    EXPECT_ERROR(check_ffmpeg(true, "/nonexistent/ffmpeg"), FFmpegError, not_installed);
    // The fetch was made although the call failed: the download goes to the program directory and
    // does not repair the path that was named.
    EXPECT_EQ(host.count("GET"), 1u);
    // Now the copy fetched by the failed call is found, so the count stays at 1.
    check_ffmpeg(true, "ffmpeg");
    EXPECT_EQ(host.count("GET"), 1u);
    EXPECT_EQ(test::read_file(home.path() / ".tunara" / "ffmpeg"), test::FAKE_BUILD);
}

}  // namespace
}  // namespace tunara
