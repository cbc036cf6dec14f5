// The installed library as another program meets it: `cmake --install` of
// this build into an empty prefix, the example of examples/ configured and
// built against that prefix alone, and run against the world of fake
// services.

#include "e2e/e2e_world.hpp"
#include "fake_world/fake_world.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;

using test::lines_of;

// Cache entries have the form KEY:TYPE=VALUE, so "tunara_DIR:PATH=/p/lib" gives "/p/lib". The
// colon in the comparison keeps a longer key with the same beginning from matching. A missing key
// or file gives an empty string.
std::string cache_value(const fs::path& build, const std::string& key) {
    std::ifstream cache(build / "CMakeCache.txt");
    for (std::string line; std::getline(cache, line);) {
        if (line.starts_with(key + ":")) return line.substr(line.find('=') + 1);
    }
    return "";
}

TEST(InstalledLibrary, TheExampleBuildsAgainstThePrefixAloneAndDownloads) {
    if (TUNARA_SANITIZED) {
        GTEST_SKIP() << "a sanitized library needs its runtime loaded first, which the "
                        "example does not do";
    }
    const test::TempDir work;
    const fs::path prefix = work.path() / "prefix";
    // Both components go into the same prefix. Each step from here on uses what the one before
    // produced, so a failed program stops the test at once with its output.
    for (const char* component : {"library", "dev"}) {
        const auto installed = test::run_program(
            TUNARA_CMAKE,
            {"--install", TUNARA_BUILD_DIR, "--prefix", prefix.string(), "--component", component});
        ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    }
    // What another program's build finds.
    for (const char* file : {"include/tunara/facade/tunara.hpp", "include/tunara/version.hpp",
                             "lib/cmake/tunara/tunaraConfig.cmake", "lib/pkgconfig/tunara.pc"}) {
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    }
    // The search path points into the fresh prefix, and the flags must name that prefix too, not
    // the one this build was configured with.
    const auto pc = test::run_program(
        TUNARA_PKG_CONFIG, {"--cflags", "--libs", "tunara"},
        {.environment = {{"PKG_CONFIG_PATH", (prefix / "lib/pkgconfig").string()}}});
    EXPECT_EQ(pc.status, 0) << pc.err;
    EXPECT_THAT(pc.out, HasSubstr("-I" + (prefix / "include").string()));
    EXPECT_THAT(pc.out, HasSubstr("-L" + (prefix / "lib").string() + " -ltunara"));

    const fs::path build = work.path() / "example";
    // The package registry is switched off so that find_package cannot pick up a build tree
    // registered on this machine. The same compiler is used so that the example and the library
    // agree on the C++ ABI.
    const auto configured =
        test::run_program(TUNARA_CMAKE, {"-S", std::string(TUNARA_SOURCE_DIR) + "/examples", "-B",
                                         build.string(), "-DCMAKE_PREFIX_PATH=" + prefix.string(),
                                         "-DCMAKE_CXX_COMPILER=" + std::string(TUNARA_CXX_COMPILER),
                                         "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"});
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    // find_package notes in the cache where it found the package, so this rules out a copy
    // installed elsewhere on the system.
    EXPECT_EQ(fs::path(cache_value(build, "tunara_DIR")), prefix / "lib/cmake/tunara");
    const auto built = test::run_program(TUNARA_CMAKE, {"--build", build.string()});
    ASSERT_EQ(built.status, 0) << built.out << built.err;

    const test::FakeWorld world(test::e2e::e2e_world());
    const test::TempDir home;
    const test::TempDir music;
    auto environment = world.environment();
    // The program gets its own home folder, so the run neither reads nor changes the settings of
    // whoever runs the tests.
    environment["HOME"] = home.path().string();
    environment["XDG_DATA_HOME"] = "";
    // The album Paper Fleet: three songs, each with a recording.
    const auto ran = test::run_program(
        (build / "resolve_and_download").string(),
        {std::string(test::FakeSpotify::CLIENT_ID), std::string(test::FakeSpotify::CLIENT_SECRET),
         world.album_link(), music.path().string()},
        {.environment = environment});
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;

    std::vector<std::string> lines = lines_of(ran.out);
    // Three links and the closing "Downloaded:" line. The count must be certain before begin() + 3
    // is formed below.
    ASSERT_EQ(lines.size(), 4u) << ran.out;
    const auto watch = world.watch_links();
    // The links are compared without regard to order; only the closing line has a fixed place.
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                UnorderedElementsAreArray({watch[0], watch[1], watch[2]}));
    // This has to be an ASSERT: the path is cut off after the 12 characters of "Downloaded: ", and
    // substr() throws on a line shorter than that.
    ASSERT_THAT(lines.back(), StartsWith("Downloaded: " + music.path().string() + "/"));
    const fs::path file = lines.back().substr(std::string("Downloaded: ").size());
    EXPECT_EQ(file.extension(), ".mp3");
    // A size floor, so that an empty or barely begun file does not pass as a song.
    EXPECT_GT(fs::file_size(file), 1000u);
}

}  // namespace
}  // namespace tunara
