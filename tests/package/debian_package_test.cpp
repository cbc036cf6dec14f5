// The Debian package of this build, as a user gets it: its files where the
// system looks for them, its declared dependencies, lintian's verdict, and
// the program unpacked from it serving its interface and downloading a song
// from the fake services. ctest builds the package once before these tests
// (tests/package/build_package.cmake); run by hand, they build it when it is
// missing.

#include "e2e/e2e_support.hpp"
#include "e2e/e2e_world.hpp"
#include "support/web_client.hpp"
#include "tunara/base/text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

namespace tunara::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const fs::path PACKAGE_DIR = TUNARA_PACKAGE_DIR;

fs::path package_file() {
    const auto find = [] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(PACKAGE_DIR, ignored)) {
            if (entry.path().extension() == ".deb") return entry.path();
        }
        return fs::path();
    };
    if (fs::path found = find(); !found.empty()) return found;
    const ProgramResult built = run_program(
        TUNARA_CMAKE, {"-DCPACK=" TUNARA_CPACK, "-DBUILD_DIR=" TUNARA_BUILD_DIR,
                       "-DPACKAGE_DIR=" TUNARA_PACKAGE_DIR, "-P", TUNARA_PACKAGE_SCRIPT});
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    return find();
}

std::string field(const fs::path& package, const std::string& name) {
    const ProgramResult result = run_program("/usr/bin/dpkg-deb", {"-f", package.string(), name});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

TEST(DebianPackage, HoldsTheProgramItsFilesAndItsDependencies) {
    const fs::path package = package_file();
    ASSERT_FALSE(package.empty());
    const ProgramResult listing = run_program("/usr/bin/dpkg", {"-c", package.string()});
    ASSERT_EQ(listing.status, 0) << listing.err;
    // Each path with the mode it must have.
    const struct {
        std::string_view path;
        std::string_view mode;
    } files[] = {
        {"./usr/bin/tunara", "-rwxr-xr-x"},
        {"./usr/share/tunara/web-ui/dist/index.html", "-rw-r--r--"},
        {"./usr/share/man/man1/tunara.1.gz", "-rw-r--r--"},
        {"./usr/share/bash-completion/completions/tunara", "-rw-r--r--"},
        {"./usr/share/zsh/vendor-completions/_tunara", "-rw-r--r--"},
        {"./usr/share/fish/vendor_completions.d/tunara.fish", "-rw-r--r--"},
        {"./usr/share/doc/tunara/copyright", "-rw-r--r--"},
        {"./usr/share/doc/tunara/changelog.gz", "-rw-r--r--"},
    };
    for (const auto& file : files) {
        bool found = false;
        for (const std::string_view line : split(listing.out, '\n')) {
            if (line.ends_with(" " + std::string(file.path))) {
                found = true;
                EXPECT_TRUE(line.starts_with(file.mode)) << line;
                EXPECT_THAT(std::string(line), HasSubstr(" root/root ")) << line;
            }
        }
        EXPECT_TRUE(found) << file.path << " is not in the package:\n" << listing.out;
    }

    // The page the build wrote, compressed for man.
    const ProgramResult page = run_program(
        "/bin/sh",
        {"-c",
         "dpkg-deb --fsys-tarfile \"$0\" | tar -xO ./usr/share/man/man1/tunara.1.gz | gzip -dc",
         package.string()});
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_EQ(page.out, read_file(TUNARA_REFERENCE_DIR "/tunara.1"));

    // The libraries come from the program's own links; the programs it runs
    // are named by hand.
    const std::string depends = field(package, "Depends");
    for (const std::string library : {"libc6", "libcurl4", "libtag1v5", "libssl3", "ffmpeg"}) {
        EXPECT_THAT(depends, HasSubstr(library));
    }
    EXPECT_THAT(field(package, "Recommends"), HasSubstr("yt-dlp"));
    EXPECT_EQ(field(package, "Package"), "tunara\n");
}

// Errors only: its warnings and notes are for the release notes, and a
// build type or a new lintian may add some.
TEST(DebianPackage, LintianFindsNoError) {
    const fs::path package = package_file();
    ASSERT_FALSE(package.empty());
    const ProgramResult lint = run_program("/usr/bin/env", {"lintian", "--info", package.string()});
    ASSERT_NE(lint.status, 127) << "lintian is missing: scripts/setup.sh installs it for the tests";
    std::string errors;
    for (const std::string_view line : split(lint.out, '\n')) {
        if (line.starts_with("E: ")) errors += std::string(line) + "\n";
    }
    EXPECT_THAT(errors, IsEmpty()) << lint.out << lint.err;
}

// Unpacked anywhere, the program finds its interface files beside itself and
// works like the one of the build.
TEST(DebianPackage, TheUnpackedProgramServesItsInterfaceAndDownloads) {
    const fs::path package = package_file();
    ASSERT_FALSE(package.empty());
    TempDir root;
    const ProgramResult unpacked =
        run_program("/usr/bin/dpkg", {"-x", package.string(), root.path().string()});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const std::string program = (root.path() / "usr/bin/tunara").string();

    FakeWorld world(e2e::e2e_world());
    WorldRun run(world);
    const ProgramResult download = run_program(
        program, run.with_credentials({"download", FakeWorld::track_link(e2e::SIGNAL_FIRES)}),
        run.options());
    EXPECT_EQ(download.status, 0) << download.out << download.err;
    EXPECT_EQ(audio_files(run.music()),
              std::set<std::string>{std::string(e2e::SIGNAL_FIRES_FILE) + ".mp3"});

    TempDir logs;
    const fs::path log = logs.path() / "web.log";
    const int port = free_port();
    ProgramOptions options = run.options();
    options.environment["TUNARA_NO_BROWSER"] = "1";
    const pid_t server = start_program(
        program, run.with_credentials({"web", "--port", std::to_string(port)}), log, options);
    bool started = false;
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         !started && std::chrono::steady_clock::now() < until;) {
        started = contains(read_file(log), "Starting web server");
        if (!started) std::this_thread::sleep_for(20ms);
    }
    WebAnswer index;
    if (started) index = web_request(port, "GET", "/");
    ::kill(server, SIGKILL);
    wait_program(server);
    ASSERT_TRUE(started) << read_file(log);
    EXPECT_EQ(index.status, 200) << index.body;
    EXPECT_EQ(index.body, read_file(TUNARA_SOURCE_DIR "/web-ui/dist/index.html"));
}

}  // namespace
}  // namespace tunara::test
