// The Debian packages of this build (the program, the library, its
// development files), as a user gets them: their files where the system
// looks for them, their declared dependencies, lintian's verdict, and the
// program unpacked from its package serving its interface and downloading a
// song from the fake services. ctest builds the packages once before these
// tests (tests/package/build_package.cmake); run by hand, they build them
// when they are missing.

#include "e2e/e2e_support.hpp"
#include "e2e/e2e_world.hpp"
#include "support/web_client.hpp"
#include "tunara/base/text.hpp"
#include "tunara/version.hpp"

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
using ::testing::Not;

const fs::path PACKAGE_DIR = TUNARA_PACKAGE_DIR;

// The packages by name: tunara, libtunara<N> and libtunara-dev.
std::map<std::string, fs::path> packages() {
    const auto find = [] {
        std::map<std::string, fs::path> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(PACKAGE_DIR, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".deb")) found[name.substr(0, name.find('_'))] = entry.path();
        }
        return found;
    };
    if (auto found = find(); !found.empty()) return found;
    const ProgramResult built = run_program(
        TUNARA_CMAKE, {"-DCPACK=" TUNARA_CPACK, "-DBUILD_DIR=" TUNARA_BUILD_DIR,
                       "-DPACKAGE_DIR=" TUNARA_PACKAGE_DIR, "-P", TUNARA_PACKAGE_SCRIPT});
    EXPECT_EQ(built.status, 0) << built.out << built.err;
    return find();
}

const std::string LIBRARY = "libtunara" + std::string(VERSION.substr(0, VERSION.find('.')));

std::string field(const fs::path& package, const std::string& name) {
    const ProgramResult result = run_program("/usr/bin/dpkg-deb", {"-f", package.string(), name});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// One file of a package, as it would be installed.
std::string packaged_file(const fs::path& package, const std::string& path) {
    const ProgramResult result = run_program(
        "/bin/sh",
        {"-c", "dpkg-deb --fsys-tarfile \"$0\" | tar -xO \"$1\"", package.string(), path});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

TEST(DebianPackage, PackagesHoldTheirFilesAndDependencies) {
    const auto built = packages();
    ASSERT_EQ(built.size(), 3u) << "in " << PACKAGE_DIR;
    const std::string lib = "./usr/" TUNARA_INSTALL_LIBDIR;
    const std::string so = lib + "/libtunara.so";
    // Each path with the mode it must have.
    const struct {
        std::string package;
        std::string path;
        std::string_view mode;
    } files[] = {
        {"tunara", "./usr/bin/tunara", "-rwxr-xr-x"},
        {"tunara", "./usr/share/tunara/web-ui/dist/index.html", "-rw-r--r--"},
        {"tunara", "./usr/share/man/man1/tunara.1.gz", "-rw-r--r--"},
        {"tunara", "./usr/share/bash-completion/completions/tunara", "-rw-r--r--"},
        {"tunara", "./usr/share/zsh/vendor-completions/_tunara", "-rw-r--r--"},
        {"tunara", "./usr/share/fish/vendor_completions.d/tunara.fish", "-rw-r--r--"},
        {"tunara", "./usr/share/doc/tunara/copyright", "-rw-r--r--"},
        {"tunara", "./usr/share/doc/tunara/changelog.gz", "-rw-r--r--"},
        {LIBRARY, so + "." + std::string(VERSION), "-rw-r--r--"},
        {LIBRARY, so + "." + std::string(VERSION.substr(0, VERSION.find('.'))), "lrwxrwxrwx"},
        {LIBRARY, "./usr/share/doc/" + LIBRARY + "/copyright", "-rw-r--r--"},
        {"libtunara-dev", so, "lrwxrwxrwx"},
        {"libtunara-dev", "./usr/include/tunara/facade/tunara.hpp", "-rw-r--r--"},
        {"libtunara-dev", "./usr/include/tunara/version.hpp", "-rw-r--r--"},
        {"libtunara-dev", lib + "/cmake/tunara/tunaraConfig.cmake", "-rw-r--r--"},
        {"libtunara-dev", lib + "/pkgconfig/tunara.pc", "-rw-r--r--"},
        {"libtunara-dev", "./usr/share/doc/libtunara-dev/copyright", "-rw-r--r--"},
    };
    std::map<std::string, std::string> listings;
    for (const auto& [name, package] : built) {
        const ProgramResult listing = run_program("/usr/bin/dpkg", {"-c", package.string()});
        ASSERT_EQ(listing.status, 0) << listing.err;
        listings[name] = listing.out;
    }
    for (const auto& file : files) {
        const std::string& listing = listings[file.package];
        bool found = false;
        for (const std::string_view line : split(listing, '\n')) {
            const std::string entry(line);
            if (entry.ends_with(" " + file.path) || contains(entry, " " + file.path + " -> ")) {
                found = true;
                EXPECT_TRUE(line.starts_with(file.mode)) << line;
                EXPECT_THAT(entry, HasSubstr(" root/root ")) << line;
            }
        }
        EXPECT_TRUE(found) << file.path << " is not in " << file.package << ":\n" << listing;
    }

    // The page the build wrote, compressed for man; the pkg-config file
    // names the prefix the package installs to.
    const fs::path& program = built.at("tunara");
    const ProgramResult page = run_program(
        "/bin/sh",
        {"-c",
         "dpkg-deb --fsys-tarfile \"$0\" | tar -xO ./usr/share/man/man1/tunara.1.gz | gzip -dc",
         program.string()});
    EXPECT_EQ(page.out, read_file(TUNARA_REFERENCE_DIR "/tunara.1"));
    EXPECT_THAT(packaged_file(built.at("libtunara-dev"), lib + "/pkgconfig/tunara.pc"),
                HasSubstr("prefix=/usr\n"));

    // The libraries come from the binaries' own links; the programs they
    // run are named by hand. The program links the library statically.
    const std::string depends = field(program, "Depends");
    for (const std::string library : {"libc6", "libcurl4", "libtag1v5", "libssl3", "ffmpeg"}) {
        EXPECT_THAT(depends, HasSubstr(library));
    }
    EXPECT_THAT(depends, Not(HasSubstr("libtunara")));
    EXPECT_THAT(field(program, "Recommends"), HasSubstr("yt-dlp"));
    EXPECT_THAT(field(built.at(LIBRARY), "Depends"), HasSubstr("libcurl4"));
    EXPECT_THAT(field(built.at("libtunara-dev"), "Depends"),
                HasSubstr(LIBRARY + " (= " + std::string(VERSION) + ")"));
    // What a program built against the library will depend on.
    const ProgramResult shlibs =
        run_program("/usr/bin/dpkg-deb", {"--info", built.at(LIBRARY).string(), "shlibs"});
    EXPECT_EQ(shlibs.out, "libtunara " + LIBRARY.substr(9) + " " + LIBRARY + " (>= " +
                              std::string(VERSION) + ")\n");
}

// Errors only: its warnings and notes are for the release notes, and a
// build type or a new lintian may add some.
TEST(DebianPackage, LintianFindsNoError) {
    for (const auto& [name, package] : packages()) {
        const ProgramResult lint =
            run_program("/usr/bin/env", {"lintian", "--info", package.string()});
        ASSERT_NE(lint.status, 127)
            << "lintian is missing: scripts/setup.sh installs it for the tests";
        std::string errors;
        for (const std::string_view line : split(lint.out, '\n')) {
            if (line.starts_with("E: ")) errors += std::string(line) + "\n";
        }
        EXPECT_THAT(errors, IsEmpty()) << name << ":\n" << lint.out << lint.err;
    }
}

// Unpacked anywhere, the program finds its interface files beside itself and
// works like the one of the build.
TEST(DebianPackage, TheUnpackedProgramServesItsInterfaceAndDownloads) {
    const auto built = packages();
    ASSERT_TRUE(built.contains("tunara")) << "in " << PACKAGE_DIR;
    const fs::path& package = built.at("tunara");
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
