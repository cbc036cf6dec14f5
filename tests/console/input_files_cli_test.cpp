// Files the user gives or keeps (save files, sync files, config.json) that
// are broken or hostile, through the built program: each ends the run with
// status 1 and a message that says what is wrong, never with a signal.

#include "support/deep_json.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"
#include "tunara/config/config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace tunara {
namespace {

using test::read_file;
using test::run_tunara;
using test::TempDir;
using test::TempHome;
using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the text is on disk before the
// program starts. Truncating lets a loop reuse one path, with nothing left over from a longer
// text. The parent folder must exist, since a stream creates none.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs that get as far as Spotify meet a closed port.
const test::ProgramOptions CLOSED_SERVICES{
    .environment = {{"TUNARA_SPOTIFY_API_URL", "http://127.0.0.1:1/v1"},
                    {"TUNARA_SPOTIFY_ACCOUNTS_URL", "http://127.0.0.1:1"}}};

// Follows links, so for a link it gives the mode of the file it names. The mask keeps the nine
// read, write and execute bits and drops set-id and sticky bits, so that tests can compare with
// plain modes.
fs::perms mode_of(const fs::path& path) {
    return fs::status(path).permissions() & fs::perms::all;
}

// Root reads any file whatever its mode; then the program runs without that
// power, as any user's program does.
test::ProgramResult run_tunara_as_a_user(const std::vector<std::string>& args,
                                         const test::ProgramOptions& options) {
    // The effective user decides file access, so that is the one asked for.
    if (::geteuid() != 0) return run_tunara(args, options);
    // Either capability is enough to open a file of mode 0. Root gets its capabilities back on
    // exec from the inheritable and the bounding set, so both sets must lose both. The user stays
    // root and so still owns the files in the home folder.
    std::vector<std::string> words = {"--inh-caps=-dac_override,-dac_read_search",
                                      "--bounding-set=-dac_override,-dac_read_search",
                                      TUNARA_EXECUTABLE};
    // setpriv takes its own options first, then the program, then that program's arguments, so the
    // order of the words matters.
    words.insert(words.end(), args.begin(), args.end());
    return test::run_program("/usr/bin/setpriv", words, options);
}

// The deep value stands where a song's name belongs: inside a list and an object in the save file,
// one object further down in the sync file. All three operations must fail in the same way, and
// the sync file too is reported as a SaveFileError.
TEST(InputFilesProgram, SaveAndSyncFilesNestedTooDeepEndTheRunWithTheirError) {
    TempHome home;
    TempDir dir;
    const fs::path save = dir.path() / "deep.tunara";
    const fs::path sync = dir.path() / "deep.sync.tunara";
    for (const auto& deep : test::deep_json_values()) {
        SCOPED_TRACE(deep.name);
        write_text(save, "[{\"name\": " + deep.text + "}]");
        write_text(sync,
                   R"({"type": "sync", "query": [], "songs": [{"name": )" + deep.text + "}]}");
        const struct {
            std::vector<std::string> args;
            fs::path file;
        } runs[] = {
            {{"url", save.string(), "--audio", "piped"}, save},
            {{"download", save.string(), "--audio", "piped"}, save},
            {{"sync", sync.string(), "--audio", "piped"}, sync},
        };
        for (const auto& run : runs) {
            // The first argument is the operation, which tells the three runs apart in a failure.
            SCOPED_TRACE(run.args.front());
            const auto result = run_tunara(run.args, CLOSED_SERVICES);
            EXPECT_EQ(result.status, 1) << result.err;
            // Many failures could end with status 1, so the message must name the very file that
            // was given. What follows the colon is pinned only as far as the depth limit.
            EXPECT_THAT(result.err, HasSubstr("SaveFileError: The save file " + run.file.string() +
                                              " is not valid JSON: "));
            EXPECT_THAT(result.err, HasSubstr("nested more than 512 levels deep"));
        }
    }
}

TEST(InputFilesProgram, AConfigFileNestedTooDeepStopsTheStart) {
    TempHome home;
    const fs::path config = home.path() / ".tunara" / "config.json";
    fs::create_directories(config.parent_path());
    for (const auto& deep : test::deep_json_values()) {
        SCOPED_TRACE(deep.name);
        // The deep value is tried as one setting among others and as the whole file. Both must
        // give the message about depth, even where the whole file is not an object.
        for (const std::string& text :
             {R"({"load_config": true, "comment": )" + deep.text + "}", deep.text}) {
            write_text(config, text);
            const auto result = run_tunara({"url", "a song", "--audio", "piped"}, CLOSED_SERVICES);
            EXPECT_EQ(result.status, 1) << result.err;
            EXPECT_THAT(result.err, HasSubstr("ConfigError: The config file " + config.string() +
                                              " is not valid JSON ("));
            EXPECT_THAT(result.err, HasSubstr("nested more than 512 levels deep"));
        }
    }
}

TEST(ConfigFileProgram, AFileThatCannotBeReadIsReportedWithItsCauseAndKept) {
    TempHome home;
    const fs::path config = home.path() / ".tunara" / "config.json";
    fs::create_directories(config.parent_path());
    const std::string settings = R"({"load_config": true, "threads": 2})";
    write_text(config, settings);
    // Comes after the write, because an ordinary user could not write the file once its mode is 0.
    fs::permissions(config, fs::perms::none);
    const auto result =
        run_tunara_as_a_user({"url", "a song", "--audio", "piped"}, CLOSED_SERVICES);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_THAT(result.err, HasSubstr("ConfigError: The config file " + config.string() +
                                      " cannot be read (Permission denied). Make it a file you "
                                      "can read."));
    // Generating a new file would throw the user's settings away.
    EXPECT_THAT(result.err, Not(HasSubstr("--generate-config")));
    // Must be checked before the next line changes the mode. A file that was replaced or had its
    // mode changed by the program would show here.
    EXPECT_EQ(mode_of(config), fs::perms::none);
    // The test itself needs read permission to compare the text when it does not run as root.
    fs::permissions(config, fs::perms::owner_read);
    EXPECT_EQ(read_file(config), settings);
}

TEST(ConfigFileProgram, AFileThatHoldsNoObjectStopsTheStart) {
    TempHome home;
    const fs::path config = home.path() / ".tunara" / "config.json";
    fs::create_directories(config.parent_path());
    // The second list holds an object with valid settings, yet the outermost value counts, so it
    // is still "a list".
    const std::pair<std::string, std::string> cases[] = {
        {"[]", "a list"},  {R"([{"load_config": true, "threads": 2}])", "a list"},
        {"null", "null"},  {R"("load_config")", "a text"},
        {"1", "a number"}, {"true", "a truth value"},
    };
    for (const auto& [text, kind] : cases) {
        SCOPED_TRACE(text);
        write_text(config, text);
        const auto result = run_tunara({"url", "a song", "--audio", "piped"}, CLOSED_SERVICES);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_THAT(result.err,
                    HasSubstr("ConfigError: The config file " + config.string() +
                              " does not hold a JSON object but " + kind +
                              ". Fix it, or run `tunara --generate-config` to write a new one."));
        // Refusing the file must leave it byte for byte as the user wrote it.
        EXPECT_EQ(read_file(config), text);
    }
}

TEST(ConfigFileProgram, ALinkStaysALinkAndTheFileItNamesIsWritten) {
    TempHome home;
    const fs::path config = home.path() / ".tunara" / "config.json";
    fs::create_directories(config.parent_path());
    // A dangling relative link: the first start creates the file it names.
    const fs::path target = home.path() / "dotfiles" / "tunara.json";
    fs::create_directories(target.parent_path());
    fs::create_symlink("../dotfiles/tunara.json", config);
    auto result = run_tunara({"--version"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Looks at the path itself without following it. Renaming a new file over the path would leave
    // a regular file here and fail the check.
    EXPECT_TRUE(fs::is_symlink(config));
    EXPECT_EQ(read_file(target), config_file_text(DEFAULT_CONFIG()));
    EXPECT_EQ(mode_of(target), fs::perms::owner_read | fs::perms::owner_write);

    // Generating anew goes through the link as well.
    write_text(target, "{}");
    // The target now holds "{}", which differs from the defaults, so the comparison below proves
    // that it was written again.
    result = run_tunara({"--generate-config"}, {.input = "y\n"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(config));
    EXPECT_EQ(read_file(target), config_file_text(DEFAULT_CONFIG()));

    // A link into a missing folder is refused, and stays.
    fs::remove(config);
    const fs::path nowhere = home.path() / "gone" / "tunara.json";
    // The link is absolute this time, so the path in the message and the one read back from the
    // link can be compared with it directly.
    fs::create_symlink(nowhere, config);
    result = run_tunara({"--version"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr("ConfigError: Cannot write " + nowhere.string() +
                                      ": No such file or directory (the config file " +
                                      config.string() + " is a link to it)"));
    EXPECT_TRUE(fs::is_symlink(config));
    EXPECT_EQ(fs::read_symlink(config), nowhere);
    // The missing folder must not be created on the way to the error.
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));
}

TEST(ConfigFileProgram, IsItsOwnersAloneInAFolderOfTheirOwn) {
    TempHome home;
    const fs::path folder = home.path() / ".tunara";
    const fs::path config = folder / "config.json";
    const auto owner_only = fs::perms::owner_read | fs::perms::owner_write;
    // The home is new, so this first run creates both the folder and the file whose modes are
    // checked next.
    EXPECT_EQ(run_tunara({"--version"}).status, 0);
    EXPECT_EQ(mode_of(folder), fs::perms::owner_all);
    EXPECT_EQ(mode_of(config), owner_only);

    // Written anew, a file keeps a stricter mode and loses a looser one.
    const std::pair<fs::perms, fs::perms> modes[] = {
        {fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
             fs::perms::others_read,
         owner_only},
        {owner_only | fs::perms::group_read | fs::perms::group_write, owner_only},
        {fs::perms::owner_read, fs::perms::owner_read},
    };
    // The expected mode is the old one cut down to 0600: 0644 and 0660 become 0600, while 0400
    // stays 0400. In the last case the owner may not write the file, and generating must still
    // succeed.
    for (const auto& [before, after] : modes) {
        fs::permissions(config, before);
        const auto result = run_tunara({"--generate-config"}, {.input = "y\n"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(mode_of(config), after);
    }

    // A folder the user made keeps the mode they gave it.
    const fs::path own = home.path() / ".local" / "share" / "tunara";
    // The config in .tunara still exists, yet the next run must put its config.json in this
    // folder.
    fs::create_directories(own);
    fs::permissions(own, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(run_tunara({"--version"}).status, 0);
    EXPECT_EQ(mode_of(own), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(mode_of(own / "config.json"), owner_only);
}

}  // namespace
}  // namespace tunara
