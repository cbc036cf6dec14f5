// Finding the ffmpeg program and reading its version.

#include "ffmpeg/ffmpeg_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"

#include <gtest/gtest.h>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::write_script;

TEST(FFmpegVersion, IsReadFromVersionOutput) {
    struct Case {
        std::string output;
        std::optional<double> version;
        std::optional<int> build_year;
    };
    const std::vector<Case> cases = {
        {"ffmpeg version 5.1.2 Copyright (c) 2000-2022 the FFmpeg developers\nbuilt with gcc 12",
         5.1, 2022},
        {"ffmpeg version n6.0 Copyright (c) 2000-2023 the FFmpeg developers", 6.0, 2023},
        {"ffmpeg version 4.4.2-0ubuntu0.22.04.1 Copyright (c) 2000-2021 the FFmpeg developers",
         4.4, 2021},
        // A development build is named by its revision.
        {"ffmpeg version N-109421-g9adf02247c-20221201 Copyright (c) 2000-2022", std::nullopt,
         2022},
        {"ffmpeg version 7 Copyright (c) 2000-2024", 7.0, 2024},
        {"ffmpeg version 4.10 Copyright (c) 2021-2000", 4.1, 2021},
        {"usage: something else entirely", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const FFmpegVersion version = read_ffmpeg_version(c.output);
        // Compares optionals, so a missing version must be empty and not zero. The doubles are
        // compared exactly, which works because both sides are the nearest double to the same
        // short decimal.
        EXPECT_EQ(version.version, c.version);
        EXPECT_EQ(version.build_year, c.build_year);
    }
}

// Needs a real ffmpeg on the machine that runs the tests, of version 4.0 or later and built in
// 2020 or later.
TEST(FFmpegVersion, AsksTheProgramItself) {
    // The real one.
    const FFmpegVersion installed = get_ffmpeg_version();
    // ASSERT leaves the test here when the version is empty, because dereferencing an empty
    // optional on the next line would be undefined.
    ASSERT_TRUE(installed.version);
    EXPECT_GE(*installed.version, 4.0);
    ASSERT_TRUE(installed.build_year);
    EXPECT_GE(*installed.build_year, 2020);

    // A stand-in that splits its answer over both streams: standard output
    // comes first.
    test::TempDir dir;
    // The script exits with 9 unless its first argument is -version, so the call must pass that
    // flag. It writes 3.4.11 to standard error first and 9.9 to standard output second. A result
    // of 9.9 therefore shows that the order of the streams decides, not the order of writing.
    const fs::path fake = write_script(
        dir.path() / "fake-ffmpeg",
        "[ \"$1\" = -version ] || exit 9\necho 'ffmpeg version 3.4.11' >&2\n"
        "echo 'Copyright (c) 2000-2019 ffmpeg version 9.9'");
    const FFmpegVersion version = get_ffmpeg_version(fake.string());
    EXPECT_EQ(version.version, 9.9);
    EXPECT_EQ(version.build_year, 2019);
}

// A path given by the caller and the default name fail with different messages: the first names
// the path, the second says ffmpeg is not installed. The temporary home keeps a local copy in the
// real home from being found.
TEST(FFmpegVersion, NamesAProgramThatIsNotThere) {
    test::TempHome home;
    test::TempDir dir;
    // Mode 0644 makes a file that exists but may not be executed, which must be refused like a
    // missing one.
    const fs::path plain = write_script(dir.path() / "plain", "", 0644);
    EXPECT_ERROR((void)get_ffmpeg_version(plain.string()), FFmpegError,
                 plain.string() + " is not a valid ffmpeg executable.");
    EXPECT_ERROR((void)get_ffmpeg_version("/nonexistent/ffmpeg"), FFmpegError,
                 "/nonexistent/ffmpeg is not a valid ffmpeg executable.");
    // This folder holds just "plain", so a search for ffmpeg along PATH finds nothing.
    ScopedEnv path("PATH", dir.path().string());
    EXPECT_ERROR((void)get_ffmpeg_version(), FFmpegError, "ffmpeg is not installed.");
}

// Runs three lookups against one set-up per case. is_ffmpeg_installed judges the value it is
// given, while get_ffmpeg_path takes no argument and depends on PATH and the local copy alone.
// That is why the case "a path" is installed yet finds nothing, and "a missing file" is not
// installed yet finds the one on PATH.
TEST(FFmpegLookup, FindsRunnableProgramsOnly) {
    test::TempHome home;
    test::TempDir bin;
    test::TempDir empty;
    const fs::path local = home.path() / ".tunara" / "ffmpeg";
    // Creates just the parent folder; the local copy itself is written per case in the loop.
    fs::create_directories(local.parent_path());
    const fs::path runnable = write_script(bin.path() / "ffmpeg", "");
    const fs::path plain = write_script(bin.path() / "ffmpeg-plain", "", 0644);
    fs::create_directory(bin.path() / "folder");

    struct Case {
        std::string name;
        std::string path_variable;
        std::optional<unsigned> local_mode;  // no local copy when absent
        std::string ffmpeg;
        bool installed;
        // May be set while installed is false: a local copy without execute permission is still
        // returned as the path.
        std::optional<fs::path> found;  // get_ffmpeg_path
    };
    const std::vector<Case> cases = {
        {"on PATH", bin.path().string(), std::nullopt, "ffmpeg", true, runnable},
        {"PATH wins over the local copy", bin.path().string(), 0755, "ffmpeg", true, runnable},
        {"the local copy", empty.path().string(), 0755, "ffmpeg", true, local},
        {"a local copy that may not run", empty.path().string(), 0644, "ffmpeg", false, local},
        {"nowhere", empty.path().string(), std::nullopt, "ffmpeg", false, std::nullopt},
        {"a path", empty.path().string(), std::nullopt, runnable.string(), true, std::nullopt},
        {"a file without execute permission", empty.path().string(), std::nullopt,
         plain.string(), false, std::nullopt},
        {"a folder", empty.path().string(), std::nullopt, (bin.path() / "folder").string(), false,
         std::nullopt},
        {"a missing file", bin.path().string(), std::nullopt, "/nonexistent/ffmpeg", false,
         runnable},
        // Another value is a path, never a name to look for.
        {"another name", bin.path().string(), std::nullopt, "ffmpeg-plain", false, runnable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv path("PATH", c.path_variable);
        // Clears the copy that an earlier case left, which would otherwise be found by cases that
        // expect none. Removing a file that does not exist is no error here.
        fs::remove(local);
        if (c.local_mode) write_script(local, "", *c.local_mode);
        EXPECT_EQ(is_ffmpeg_installed(c.ffmpeg), c.installed);
        EXPECT_EQ(get_ffmpeg_path(), c.found);
        // The local copy is reported whenever it exists, whatever its mode.
        EXPECT_EQ(get_local_ffmpeg(), c.local_mode ? std::optional(local) : std::nullopt);
    }
}

}  // namespace
}  // namespace tunara
