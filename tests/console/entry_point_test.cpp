/*
 * Runs the built program through run_tunara() and judges a start by its exit status, its output
 * and the files it leaves in a temporary home. Status 0 is a normal end, 2 a command line that is
 * refused, and 1 a failure after that. The tests of failure records, signals and start_up() call
 * the functions in this process instead, because they look at state or exceptions that a child
 * process would hide. Fake or closed local addresses stand in for the music services where a run
 * gets as far as a request.
 */
#include "support/fake_ytmusic.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"
#include "tunara/console/entry_point.hpp"
#include "tunara/console/signals.hpp"
#include "tunara/utils/config/config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>

namespace tunara {
namespace {

using test::read_file;
using test::run_tunara;
using test::TempDir;
using test::TempHome;
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(EntryPoint, FirstStartWritesTheDefaultConfigurationAndLaterStartsLeaveIt) {
    TempHome home;
    const auto result = run_tunara({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "4.2.10\n");
    const fs::path config = home.path() / ".tunara" / "config.json";
    ASSERT_TRUE(fs::is_regular_file(config));
    // The expected text is built in this process and the file was written by the child, so both
    // must resolve the same home for paths such as cache_path to agree.
    EXPECT_EQ(read_file(config), config_file_text(DEFAULT_CONFIG()));

    std::ofstream(config, std::ios::trunc) << "{\"threads\": 2}";
    EXPECT_EQ(run_tunara({"--version"}).status, 0);
    // Even a file that lacks most keys is left as it is; a later start neither completes nor
    // rewrites it.
    EXPECT_EQ(read_file(config), "{\"threads\": 2}");
}

TEST(EntryPoint, UsageErrorsExitWithTwo) {
    TempHome home;
    const auto result = run_tunara({});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.rfind("usage: tunara", 0) == 0) << result.err;
    EXPECT_TRUE(contains(result.err, "tunara: error: ")) << result.err;
    // The default file is there although the command line was refused, so a first start writes it
    // whether or not the arguments are good.
    EXPECT_TRUE(fs::is_regular_file(home.path() / ".tunara" / "config.json"));
}

TEST(EntryPoint, GenerateConfigAsksBeforeOverwriting) {
    TempHome home;
    const fs::path config = home.path() / ".tunara" / "config.json";

    // The action wins over everything else on the command line, unparsed.
    auto result = run_tunara({"download", "some song", "--bogus", "--generate-config"},
                             {.input = "n\n"});
    EXPECT_EQ(result.status, 0);
    // The home was empty, yet the file already exists: the start writes the default one before the
    // action runs, so even the first run asks. The answer comes from a pipe and is not echoed,
    // which is why the next text follows the prompt directly.
    EXPECT_EQ(result.out, "Config file already exists. Overwrite? (y/N): Exiting...\n");

    std::ofstream(config, std::ios::trunc) << "{}";
    // A capital Y is accepted too. The file holds "{}" beforehand, so finding the defaults
    // afterwards proves it was rewritten.
    result = run_tunara({"--generate-config"}, {.input = "Y\n"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "Config file already exists. Overwrite? (y/N): Config file generated at " +
                              config.string() + "\n");
    EXPECT_EQ(read_file(config), config_file_text(DEFAULT_CONFIG()));

    // No answer at all (standard input closed) means no.
    std::ofstream(config, std::ios::trunc) << "{}";
    EXPECT_EQ(run_tunara({"--generate-config"}).status, 0);
    EXPECT_EQ(read_file(config), "{}");
}

TEST(EntryPoint, StartUpRulesStopBeforeAnyWork) {
    TempHome home;
    // One command line with the status it must end in. An empty expected or unexpected text means
    // that this side is not checked.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string expected;   // in standard error
        std::string unexpected;
    };
    // Most rules come with a neighbour that just passes: "-" is accepted as a save file, and a
    // query that merely contains the word saved needs no login. Those neighbours still end with 1,
    // because their query fails later, so the text in standard error tells the two apart and the
    // status does not.
    const std::vector<Case> cases = {
        {{"download", "q", "--save-file", "songs.json", "--audio", "piped"}, 1,
         "DownloaderError: Save file has to end with .tunara", ""},
        {{"download", "q", "--save-file", "-", "--audio", "piped"}, 1, "", "Save file has to end"},
        {{"download", "saved", "--audio", "piped"}, 1,
         "SpotifyError: You must be logged in to use the saved query. Log in by adding the "
         "--user-auth flag",
         ""},
        {{"my saved songs", "--audio", "piped"}, 1, "", "logged in"},
        // Only a provider list with youtube-music is probed (here: a closed port).
        {{"q", "--audio", "piped", "youtube-music"}, 1, "HttpError: POST http://127.0.0.1:9/", ""},
        {{"q", "--audio", "piped"}, 1, "", "127.0.0.1:9/"},
        {{"download", "q", "--log-level", "LOUD"}, 2, "invalid choice", ""},
    };
    // Runs that pass the rules resolve their query against a closed port.
    const test::ProgramOptions closed_spotify{
        .environment = {{"TUNARA_SPOTIFY_API_URL", "http://127.0.0.1:1/v1"},
                        {"TUNARA_SPOTIFY_ACCOUNTS_URL", "http://127.0.0.1:1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto result = run_tunara(c.args, closed_spotify);
        EXPECT_EQ(result.status, c.status) << result.err;
        if (!c.expected.empty()) {
            EXPECT_TRUE(contains(result.err, c.expected)) << result.err;
        }
        if (!c.unexpected.empty()) {
            EXPECT_FALSE(contains(result.err, c.unexpected)) << result.err;
        }
    }
}

TEST(EntryPoint, AnUnknownLevelFromTheConfigurationFileEndsTheStart) {
    TempHome home;
    // The folder and file are made before the first start, so the program finds this configuration
    // instead of writing its default one.
    fs::create_directories(home.path() / ".tunara");
    std::ofstream(home.path() / ".tunara" / "config.json") << R"({"load_config": true, "log_level": "LOUD"})";
    const auto result = run_tunara({"q"});
    // The same level given as --log-level ends with 2, as the parser refuses it there. From the
    // file it gets past the parser and fails later, hence 1.
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, "LOUD")) << result.err;
}

TEST(EntryPoint, FailedOperationsAppendTheirRecordsToTheErrorsFile) {
    TempHome home;
    TempDir dir;
    const fs::path errors = dir.path() / "errors.txt";
    // Two runs with the same errors file show that the second adds to the first: the file must
    // hold the record twice.
    for (int run = 0; run < 2; ++run) {
        // A save file that is not there fails the resolution before any request.
        const auto result = run_tunara(
            {"url", (dir.path() / "missing.tunara").string(), "--save-errors", errors.string(),
             "--log-level", "DEBUG", "--audio", "piped"});
        EXPECT_EQ(result.status, 1);
        // The time taken is reported for a failed run as well.
        EXPECT_TRUE(contains(result.err, "Took 0 seconds")) << result.err;
        EXPECT_TRUE(contains(result.err, "An error occurred")) << result.err;
        EXPECT_TRUE(contains(result.err, "Saved errors to " + errors.string())) << result.err;
    }
    const std::string record =
        "Cannot open the save file " + (dir.path() / "missing.tunara").string() +
        ": No such file or directory\n";
    EXPECT_EQ(read_file(errors), record + record);
}

// Overrides args() to return two texts while the base holds only "first", so a record built from
// the message alone would lose "second".
struct TwoArgumentError : TunaraError {
    TwoArgumentError() : TunaraError("first") {}
    std::vector<std::string> args() const override { return {"first", "second"}; }
};

TEST(FailureRecord, JoinsSeveralArgumentsWithABlankLine) {
    TempDir dir;
    const fs::path file = dir.path() / "errors.txt";
    append_failure_record(file.string(), TwoArgumentError{});
    append_failure_record(file.string(), std::runtime_error("third"));
    // The two arguments are joined by an empty line and the record ends with one line break. A
    // plain std::runtime_error has no args(), so its message is the whole record.
    EXPECT_EQ(read_file(file), "first\n\nsecond\nthird\n");
}

TEST(Profile, WritesAReportOnlyAfterANormalEnd) {
    TempHome home;
    TempDir dir;
    auto result = run_tunara({"--generate-config", "--profile"},
                             {.input = "n\n", .working_directory = dir.path()});
    // Declining the question is still a normal end with status 0, so the report is written, into
    // the working directory of the run.
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(fs::is_regular_file(dir.path() / "tunara.profile"));

    // The first report has to go, or the last check would find it and fail whatever the second run
    // did.
    fs::remove(dir.path() / "tunara.profile");
    result = run_tunara({"--profile"}, {.working_directory = dir.path()});
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(fs::exists(dir.path() / "tunara.profile"));
}

TEST(Signals, AreOnlyRecordedByTheHandler) {
    // This must come before the raise: without a handler SIGTERM would end the whole test process.
    install_signal_handlers();
    EXPECT_FALSE(signal_requested());
    std::raise(SIGTERM);
    EXPECT_TRUE(signal_requested());
    char byte = 0;
    // Besides setting the flag, the handler leaves one byte to read on this descriptor, so code
    // that waits on it can notice the signal.
    EXPECT_EQ(::read(signal_notify_fd(), &byte, 1), 1);
    try {
        // The exit is an exception thrown from ordinary code, not a call made inside the handler,
        // so the stack unwinds first. After SIGTERM it carries status 0.
        exit_if_signal_requested();
        FAIL() << "expected ProcessExit";
    } catch (const ProcessExit& exit) {
        EXPECT_EQ(exit.status, 0);
    }
    // Handlers belong to the whole process and would otherwise stay in place for the tests that
    // follow.
    remove_signal_handlers();
}

}  // namespace
}  // namespace tunara

namespace tunara {
namespace {

TEST(EntryPoint, AYouTubeMusicProbeWithoutResultsStopsTheStart) {
    TempHome home;
    test::FakeYTMusic ytm;
    const test::ProgramOptions options{.environment = {{"TUNARA_YOUTUBE_MUSIC_URL", ytm.base_url()}}};
    const std::string blocked = "DownloaderError: You are blocked by YouTube Music. Please use a VPN, "
                                "change youtube-music to piped, or use other audio providers";

    auto result = run_tunara({"url", "q"}, options);
    EXPECT_EQ(result.status, 1);
    // Both runs end with 1, so only the message shows whether the probe stopped the start. Here
    // the probe gets its results and the run fails for another reason.
    EXPECT_FALSE(contains(result.err, blocked)) << result.err;
    // Without this count the missing message could also mean that no probe was sent at all.
    EXPECT_GE(ytm.requests_to("search"), 1u);

    // From here on the search answers with a page that holds no results, which the program takes
    // as being blocked.
    ytm.set_search_answer("", test::FakeYTMusic::search_page({}));
    result = run_tunara({"url", "q"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(contains(result.err, blocked)) << result.err;
}

// Start-up reads the command line and the settings and readies the Spotify
// client, and nothing more: no downloader, no operation, no file of the run,
// so that another front end can start the same way.
TEST(StartUp, GivesTheSettingsAndRunsNothing) {
    TempHome home;
    TempDir work;
    const fs::path save_file = work.path() / "out.tunara";
    const std::optional<StartUp> started =
        start_up({"save", "Marlow Vance - Harbor Lights", "--threads", "3", "--audio", "youtube",
                  "--save-file", save_file.string()});
    // The lines below dereference the optional, so an empty one has to end the test here.
    ASSERT_TRUE(started);
    EXPECT_EQ(started->arguments.operation, "save");
    EXPECT_EQ(started->arguments.query, std::vector<std::string>{"Marlow Vance - Harbor Lights"});
    EXPECT_EQ(started->downloader_settings.threads, 3);
    EXPECT_EQ(started->downloader_settings.audio_providers, std::vector<std::string>{"youtube"});
    EXPECT_EQ(started->downloader_settings.save_file, save_file.string());
    EXPECT_FALSE(started->executable);
    // The save file is only a setting so far; creating it belongs to the operation, which
    // start_up() does not run.
    EXPECT_FALSE(fs::exists(save_file));
}

}  // namespace
}  // namespace tunara
