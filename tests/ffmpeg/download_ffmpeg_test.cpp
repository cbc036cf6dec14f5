// Fetching ffmpeg from the table of builds, against a loopback host.

#include "ffmpeg/ffmpeg_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::FAKE_BUILD;
using test::FAKE_BUILD_SHA256;
using test::ScopedEnv;

// The names in the program directory.
std::vector<std::string> program_folder(const fs::path& home) {
    std::vector<std::string> names;
    // The iterator throws when the folder does not exist, so an empty result means a folder that
    // is there and holds nothing.
    for (const auto& entry : fs::directory_iterator(home / ".tunara")) {
        names.push_back(entry.path().filename().string());
    }
    // Directories are listed in no fixed order; sorting makes the result comparable with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string upper(std::string text) {
    // toupper() is defined only for values of unsigned char and EOF, so the lambda takes its
    // argument as unsigned char; a plain char may be negative.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Walks download_ffmpeg() through its refusals and its successes in one home folder, each with a
// table of its own. The full messages are compared, because they tell the user what to do next.
TEST(DownloadFFmpeg, WritesTheProgramOnlyWhenItsChecksumMatches) {
    test::TempHome home;
    test::FakeBuildHost host;
    // The refusal names the system as "system machine", the same pair under which table_file()
    // enters the build.
    const std::string system_name = platform_names().first + " " + platform_names().second;
    struct Case {
        std::string name;
        std::string sha256;
        std::string path;
        std::string error;  // empty: the download succeeds
    };
    // The first case gets the right bytes with a well-formed checksum that is not theirs, so only
    // the comparison can refuse them. The second is refused for having no checksum at all, though
    // its path would answer. In the third the checksum is right, but the 404 ends the download
    // first.
    const std::vector<Case> cases = {
        {"wrong checksum", std::string(64, '0'), "/builds/ffmpeg",
         "The ffmpeg program downloaded from " + host.url("/builds/ffmpeg") +
             " does not match its expected checksum (expected " + std::string(64, '0') +
             ", got " + FAKE_BUILD_SHA256 +
             "), so it was not installed. Try again later, or install ffmpeg with your system's "
             "package manager, or pass `--ffmpeg /path/to/ffmpeg` to use one you have."},
        {"no checksum", "", "/builds/ffmpeg",
         "No checksum is known for the ffmpeg build of this system (" + system_name +
             "), so it is not downloaded. Instead, install ffmpeg with your system's package "
             "manager, or pass `--ffmpeg /path/to/ffmpeg` to use one you have."},
        {"an error status", FAKE_BUILD_SHA256, "/gone",
         "Downloading ffmpeg from " + host.url("/gone") +
             " failed with status 404. Try again later, or install ffmpeg with your system's "
             "package manager, or pass `--ffmpeg /path/to/ffmpeg` to use one you have."},
        {"right checksum", FAKE_BUILD_SHA256, "/builds/ffmpeg", ""},
        // Upper-case digits are the same checksum; the redirect is followed.
        {"redirected", upper(FAKE_BUILD_SHA256), "/moved", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the program, so that a file left by an earlier success cannot
        // pass for a new one. Removing a file that is not there is no error.
        fs::remove(local_ffmpeg_path());
        // The table is written anew for each case and read through the variable at the next call;
        // a table kept from an earlier call would make the later cases fail.
        ScopedEnv table("TUNARA_FFMPEG_BUILDS", host.table_file(c.sha256, c.path).string());
        if (!c.error.empty()) {
            EXPECT_ERROR((void)download_ffmpeg(), FFmpegError, c.error);
            // Neither the program nor a temporary file is left behind.
            EXPECT_EQ(program_folder(home.path()), std::vector<std::string>{});
            continue;
        }
        const fs::path path = download_ffmpeg();
        EXPECT_EQ(path, home.path() / ".tunara" / "ffmpeg");
        // The bytes are compared with what the host serves; for the redirected case this shows
        // that the final answer was stored and not the redirect.
        EXPECT_EQ(test::read_file(path), FAKE_BUILD);
        struct stat info {};
        // info is only meaningful when stat() succeeded, hence the ASSERT before its mode is read.
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // HTTP carries no file mode, so the downloader itself has to make the file executable for
        // its owner.
        EXPECT_TRUE(info.st_mode & S_IXUSR);
        // The program stands alone in the folder, so a success leaves no temporary file either.
        EXPECT_EQ(program_folder(home.path()), std::vector<std::string>{"ffmpeg"});
        EXPECT_TRUE(is_ffmpeg_installed(path.string()));
    }
}

// A table may be well formed and still lack the running system. Its only entry has an empty
// checksum, but the message is about the missing build, since that entry is never the one looked
// up.
TEST(DownloadFFmpeg, RefusesASystemWithoutABuild) {
    test::TempHome home;
    test::TempDir dir;
    const fs::path table = dir.path() / "builds.json";
    // The unnamed stream is closed at the end of this statement, so the table is complete on disk
    // before download_ffmpeg() reads it.
    std::ofstream(table) << R"({"plan9": {"mips": {"location": "x", "sha256": ""}}})";
    ScopedEnv variable("TUNARA_FFMPEG_BUILDS", table.string());
    EXPECT_ERROR((void)download_ffmpeg(), FFmpegError,
                 "FFmpeg binary is not available for your system.");
}

TEST(FFmpegBuilds, TheBuiltInTableHasEveryPlatformAndNoChecksum) {
    // Without the variable the built-in table is used, so one set on the developer's machine must
    // not reach this test.
    ScopedEnv variable("TUNARA_FFMPEG_BUILDS", std::nullopt);
    const FFmpegBuilds builds = FFMPEG_URLS();
    std::vector<std::string> keys;
    for (const auto& [system, machines] : builds) {
        for (const auto& [machine, build] : machines) {
            keys.push_back(system + "/" + machine);
            // With no checksums in it, the built-in table alone leads download_ffmpeg() to its "No
            // checksum is known" refusal. Adding a checksum means changing this test too.
            EXPECT_EQ(build.sha256, "") << keys.back();
            EXPECT_THAT(ffmpeg_build_url(build),
                        ::testing::StartsWith(endpoint_url(Endpoint::ffmpeg_builds) + "/"));
        }
    }
    // The keys are compared in the order of iteration, without sorting: systems alphabetically,
    // then the machines of each.
    EXPECT_EQ(keys, (std::vector<std::string>{"darwin/arm64", "darwin/x86_64", "linux/aarch64",
                                              "linux/arm32", "linux/x86", "linux/x86_64",
                                              "windows/amd64", "windows/i686"}));
}

TEST(FFmpegBuilds, ARunTimeTableMustHaveTheForm) {
    // The explanation of the expected form ends each message about a table that was read but is
    // wrong, so it is written once and joined to the reason of each case.
    const std::string form =
        ". It maps each system to its machines, and each machine to an object with a "
        "\"location\" and a \"sha256\" checksum (64 hex digits, or empty when none is known).";
    struct Case {
        std::string json;
        std::string why;
    };
    // The cases go inwards, from text that is no JSON, through the outer object and a system's
    // entry, to the fields of one build. An empty checksum is allowed, but "abc" is neither empty
    // nor 64 digits long.
    const std::vector<Case> cases = {
        {"[", "it is not valid JSON"},
        {"[]", "it is not a JSON object"},
        {R"({"linux": "x"})", "the entry of linux is not an object"},
        {R"({"linux": {"x86_64": {"sha256": ""}}})", "the build for linux x86_64 has no \"location\""},
        {R"({"linux": {"x86_64": {"location": "a", "sha256": 5}}})",
         "the checksum of linux x86_64 is not a text"},
        {R"({"linux": {"x86_64": {"location": "a", "sha256": "abc"}}})",
         "the checksum of linux x86_64 is not 64 hex digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The text is passed in directly; "t.json" is only the name that the message shows, and no
        // such file is needed.
        EXPECT_ERROR((void)parse_ffmpeg_builds(c.json, "t.json"), FFmpegError,
                     "Cannot read the table of ffmpeg builds t.json: " + c.why + form);
    }
    // A file that cannot be opened has a message of its own. It names the variable, because
    // unsetting it is one way out.
    ScopedEnv variable("TUNARA_FFMPEG_BUILDS", "/nonexistent/builds.json");
    EXPECT_ERROR((void)FFMPEG_URLS(), FFmpegError,
                 "Cannot read the table of ffmpeg builds /nonexistent/builds.json "
                 "(TUNARA_FFMPEG_BUILDS): No such file or directory. Name an existing JSON file, "
                 "or unset the variable.");
}

}  // namespace
}  // namespace tunara
