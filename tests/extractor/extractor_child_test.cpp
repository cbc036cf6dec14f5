// The handler's command line, output reading and failure handling, with
// small stand-in programs in place of yt-dlp.

#include "tunara/providers/audio/media_extractor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "support/expect_error.hpp"
#include "support/temp_home.hpp"
#include "tunara/config/config.hpp"
#include "tunara/formatter/formatter.hpp"

namespace tunara {
namespace {

using ::testing::HasSubstr;
using test::read_file;
using test::TempDir;
using test::TempHome;

// Gives each test an extractor that runs a shell script written by the test itself. The scripts
// answer on standard output and error like the real program, and some leave notes (arguments,
// process ids, a log of their runs) in files beside themselves. A test calls script() first, hands
// the path to make(), calls the extractor and then reads the notes back through file().
class ExtractorChildTest : public ::testing::Test {
protected:
    // A stand-in program: a shell script with this body.
    std::string script(const std::string& name, const std::string& body) {
        const auto path = bin_.path() / name;
        // The stream is a temporary, closed at the end of this statement. That has to happen
        // before the script is run: a program file still open for writing cannot be executed on
        // Linux ("Text file busy").
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }
    // Only names a path and creates nothing. Notes share the folder with the scripts, so a note
    // must not take the name of a script.
    std::filesystem::path file(const std::string& name) const { return bin_.path() / name; }

    // Replaces whatever program the options held. They come by value, so a test can pass the same
    // options to several extractors.
    static MediaExtractor make(const std::string& program, MediaExtractorOptions options = {}) {
        options.program = program;
        return MediaExtractor(std::move(options));
    }

    TempHome home_;
    TempDir bin_;
};

using test::lines_of;

// Whether a process is gone (or only waiting to be reaped by someone else).
bool process_ended(pid_t pid) {
    // A stat file that cannot be opened or read means that the process no longer exists.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    if (!std::getline(stat, all)) return true;
    // The program name stands in parentheses and may itself hold spaces or a ")", so the last one
    // is looked for. The state letter comes two characters later: in "12 (sh) Z 1" the ")" is at 6
    // and the "Z" at 8. The size check keeps that index inside the line.
    const auto close = all.rfind(')');
    return close != std::string::npos && all.size() > close + 2 && all[close + 2] == 'Z';
}

// Holds no single quote, so that scripts can print it with echo '...'.
const char* RECORD = R"({"id": "x1", "ext": "m4a", "title": "X", "url": "http://h/x1.m4a"})";

TEST_F(ExtractorChildTest, TheUsersWordsFollowOursAndLinksFollowTheEnd) {
    // Writes one argument per line, so that an argument holding a space can be told from two
    // arguments. printf is used because echo may take a word such as -n for an option of its own.
    const std::string program = script(
        "args", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + file("args.txt").string() +
                    "'; done\necho '" + RECORD + "'");
    MediaExtractorOptions options;
    // The quotes must be resolved by the handler, as no shell stands between it and the program:
    // "worst audio" has to arrive as a single word without them.
    options.extraction_args = "--no-part --format 'worst audio'";
    const MediaExtractor extractor = make(program, options);

    // A link that looks like an option stays a link.
    extractor.extract_info("-x1", false);

    const auto words = lines_of(read_file(file("args.txt")));
    // Ties the command really run to command_words(), which the next test checks without starting
    // a program. The first list holds the words of the call, here -j for a lookup without
    // download, and the second the links.
    EXPECT_EQ(words, extractor.command_words({"-j"}, {"-x1"}));
    // A word that is not found gives words.size(), which is less than no other position, so the
    // left side of each comparison below has to be present.
    const auto at = [&](const std::string& word) {
        return std::find(words.begin(), words.end(), word) - words.begin();
    };
    ASSERT_GE(words.size(), 6u);
    EXPECT_EQ(words[0], "--ignore-config");
    EXPECT_EQ(words[words.size() - 2], "--");
    EXPECT_EQ(words.back(), "-x1");
    EXPECT_LT(at("-f"), at("-j"));
    EXPECT_LT(at("-j"), at("--no-part"));
    EXPECT_EQ(words[at("--format") + 1], "worst audio");
    // After "--" the user's words would be read as links, not as options.
    EXPECT_LT(at("--format"), at("--"));
}

// Only the list of words is built here; no program is started, so none is named.
TEST_F(ExtractorChildTest, HandlerOptionsBecomeProgramOptions) {
    MediaExtractorOptions options;
    options.format = format_selector("m4a");
    options.output_template = "/t/%(id)s.%(ext)s";
    options.cookie_file = "/c/cookies.txt";
    options.retries = 7;
    options.proxy = "http://proxy:3128";
    options.sponsorblock_remove = {"sponsor", "selfpromo"};
    options.remove_chapters = {"Intro"};
    const auto words = MediaExtractor(options).command_words({}, {});
    // An option that is absent or stands last gives "<missing>", so the comparison fails with a
    // readable value and nothing is read past the end.
    auto after = [&](const std::string& word) -> std::string {
        const auto it = std::find(words.begin(), words.end(), word);
        return it == words.end() || it + 1 == words.end() ? "<missing>" : *(it + 1);
    };
    EXPECT_EQ(after("-f"), "bestaudio[ext=m4a]/bestaudio/best");
    EXPECT_EQ(after("-o"), "/t/%(id)s.%(ext)s");
    EXPECT_EQ(after("--cookies"), "/c/cookies.txt");
    EXPECT_EQ(after("--retries"), "7");
    EXPECT_EQ(after("--proxy"), "http://proxy:3128");
    EXPECT_EQ(after("--sponsorblock-remove"), "sponsor,selfpromo");
    EXPECT_EQ(after("--remove-chapters"), "Intro");
    EXPECT_EQ(after("--encoding"), "UTF-8");
    EXPECT_NE(std::find(words.begin(), words.end(), "--quiet"), words.end());
    EXPECT_NE(std::find(words.begin(), words.end(), "--no-warnings"), words.end());
    // Without links the closing "--" is left out too.
    EXPECT_EQ(std::find(words.begin(), words.end(), "--"), words.end());

    // Without settings: the temporary folder, and nothing optional.
    const auto plain = MediaExtractor().command_words({}, {});
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "--cookies"), plain.end());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "--proxy"), plain.end());
    EXPECT_EQ(*(std::find(plain.begin(), plain.end(), "-o") + 1),
              (get_temp_path() / "%(id)s.%(ext)s").string());
}

// A "%" opens a field in the program's output template, so one that belongs to the folder is
// doubled: "100%" becomes "100%%", while those of %(id)s and %(ext)s stay single.
TEST(ExtractorOptionsTest, OutputTemplateEscapesPercentSignsOfTheFolder) {
    EXPECT_EQ(output_template_in("/music/100%/tmp"), "/music/100%%/tmp/%(id)s.%(ext)s");
    EXPECT_TRUE(std::filesystem::path(output_template_in("rel")).is_absolute());
}

// For m4a and opus a source in a matching container is asked for first, with any best audio and
// then any best file to fall back on. The other formats here take the best audio whatever its
// container.
TEST(ExtractorOptionsTest, FormatSelectorByOutputFormat) {
    EXPECT_EQ(format_selector("m4a"), "bestaudio[ext=m4a]/bestaudio/best");
    EXPECT_EQ(format_selector("opus"), "bestaudio[ext=webm]/bestaudio/best");
    EXPECT_EQ(format_selector("mp3"), "bestaudio");
    EXPECT_EQ(format_selector("flac"), "bestaudio");
}

TEST_F(ExtractorChildTest, ReadsProgressRecordAndFinalPath) {
    // Mixes the kinds of line the handler must tell apart: the record, chatter to pass over,
    // PROGRESS lines (one ending in \r\n) and two FILEPATH lines. The path is printed with printf
    // because the echo of some shells would resolve its backslashes, and the JSON escapes must
    // reach the handler as they are.
    const std::string program = script("progress", R"(
echo '{"id": "x1", "ext": "webm", "title": "X", "url": "u", "abr": 129.5, "view_count": 7.0}'
echo '[download] a line of chatter'
echo 'PROGRESS {"status": "downloading", "downloaded_bytes": 10, "total_bytes": null, "total_bytes_estimate": 100.5, "filename": "/t/x1.webm"}'
printf 'PROGRESS {"status": "downloading", "downloaded_bytes": 60, "total_bytes": 0}\r\n'
echo 'PROGRESS {"status": "finished", "downloaded_bytes": 100, "total_bytes": 100}'
printf '%s\n' 'FILEPATH "/t/dir \"q\" \u00e9/x1.webm"'
echo 'FILEPATH "/t/second.webm"')");
    MediaExtractor extractor = make(program);
    std::vector<DownloadProgress> reports;
    extractor.add_progress_hook([&](const DownloadProgress& p) { reports.push_back(p); });

    const MediaInfo info = extractor.extract_info("http://h/x1", true);

    EXPECT_EQ(info.abr, 129.5);
    // The record says 7.0; a whole number written as a fraction still counts.
    EXPECT_EQ(info.view_count, 7);
    EXPECT_EQ(info.filepath, std::filesystem::path("/t/dir \"q\" \xc3\xa9/x1.webm"));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].downloaded_bytes, 10);
    // A null total is the same as none, unlike the zero in the second report.
    EXPECT_FALSE(reports[0].total_bytes.has_value());
    EXPECT_EQ(reports[0].total_bytes_estimate, 100);
    EXPECT_EQ(reports[0].filename, "/t/x1.webm");
    EXPECT_EQ(reports[1].total_bytes, 0);  // present though zero
    EXPECT_EQ(reports[2].status, "finished");

    // Without download no hook is called and no path is reported.
    reports.clear();
    // The script ignores its arguments and prints the same PROGRESS and FILEPATH lines again, so
    // it is the handler that must pass them over.
    EXPECT_FALSE(extractor.extract_info("http://h/x1", false).filepath.has_value());
    EXPECT_TRUE(reports.empty());
}

TEST_F(ExtractorChildTest, FailuresAndTheirMessages) {
    const std::string url = "http://h/watch?v=x1";
    struct Case {
        const char* name;
        std::string body;
        std::string message;
    };
    // The message takes the best reason at hand: the last ERROR line, without its prefix and
    // without the tail from "; please report this issue" on; failing that, what else was written
    // to standard error; failing that, the exit status. A run that ends well but gives no record,
    // or one with an empty id, has a message of its own.
    const std::vector<Case> cases = {
        {"error-line",
         "echo 'ERROR: [generic] first' >&2\necho 'ERROR: [generic] x1: Unable to download: "
         "HTTP Error 403; please report this issue on  https://example.org , filling out' >&2\nexit 1",
         "yt-dlp download error - " + url + ": [generic] x1: Unable to download: HTTP Error 403"},
        // An error line fails the call even when the program says all went well.
        {"error-exit-0", std::string("echo '") + RECORD + "'\necho 'ERROR: broken' >&2",
         "yt-dlp download error - " + url + ": broken"},
        {"plain-exit", "echo 'Traceback: something broke' >&2\nexit 3",
         "yt-dlp download error - " + url + ": Traceback: something broke"},
        {"silent-exit", "exit 4",
         "yt-dlp download error - " + url + ": the program ended with status 4"},
        {"no-record", "echo 'nothing useful'",
         "No metadata found for the provided url " + url},
        {"no-id", R"(echo '{"id": "", "ext": "m4a"}')",
         "No metadata found for the provided url " + url},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaExtractor extractor = make(script(c.name, c.body));
        EXPECT_ERROR(extractor.extract_info(url, true), AudioProviderError, c.message);
    }
}

TEST_F(ExtractorChildTest, AMissingProgramSaysWhatToInstall) {
    const char* old = std::getenv("TUNARA_YT_DLP");
    // Copied before the variable is set, since setenv may invalidate the text that getenv
    // returned.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TUNARA_YT_DLP", "/nonexistent/yt-dlp", 1);
    // Names no program in its options, so the path comes from TUNARA_YT_DLP as set above.
    const MediaExtractor extractor;
    const std::string message =
        "The media-extraction program \"/nonexistent/yt-dlp\" could not be started (No such file or directory). "
        "Install a current yt-dlp or set TUNARA_YT_DLP to the path of one.";
    EXPECT_ERROR(extractor.extract_info("http://h/x1", false), AudioProviderError, message);
    EXPECT_ERROR(extractor.view_counts({"http://h/x1", "http://h/x2"}), AudioProviderError, message);
    EXPECT_ERROR(extractor.process_info(RECORD, true), AudioProviderError, message);
    // The environment belongs to the whole test process, so the earlier value is put back; if
    // there was none the variable is removed, not left empty.
    if (saved) {
        ::setenv("TUNARA_YT_DLP", saved->c_str(), 1);
    } else {
        ::unsetenv("TUNARA_YT_DLP");
    }
    // The record file of process_info does not stay behind.
    EXPECT_TRUE(std::filesystem::is_empty(get_temp_path()));
}

TEST_F(ExtractorChildTest, ASilentProgramIsStoppedWithEverythingItStarted) {
    const auto pids = file("pids");
    const std::string program = script(
        "hang", "sleep 30 &\necho $! > '" + pids.string() + "'\necho $$ >> '" + pids.string() +
                    "'\nwait");
    MediaExtractorOptions options;
    // Appears in the message as 0.3 s. The script has to note both process ids within this time.
    options.idle_timeout = std::chrono::milliseconds(300);
    const MediaExtractor extractor = make(program, options);

    EXPECT_ERROR(extractor.extract_info("http://h/x1", true), AudioProviderError,
                 "yt-dlp download error - http://h/x1: no output for 0.3 s, the program was stopped");
    const auto started = lines_of(read_file(pids));
    // The first is the background sleep ($!), the second the shell that waits for it ($$).
    // Stopping the shell alone would leave the sleep running.
    ASSERT_EQ(started.size(), 2u);
    for (const auto& pid : started) {
        // The orphaned sleep is reaped by whoever adopts it; give that a moment.
        bool ended = false;
        // At most 200 waits of 10 ms, about 2 s for each process. That is far less than the 30 s
        // sleep, so a process found ended was stopped and did not just finish.
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = process_ended(std::stoi(pid));
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(ended) << "process " << pid << " still runs";
    }

    // In a batch, a time-out leaves the counts read so far.
    const std::string slow = script(
        "slow-batch", R"(echo '{"id": "a", "original_url": "http://h/a", "view_count": 5}'
exec sleep 30)");
    // The count 5 was read before the silence began, so the call returns it with a gap for the
    // second link and raises no error.
    EXPECT_EQ(make(slow, options).view_counts({"http://h/a", "http://h/b"}),
              (std::vector<std::optional<std::int64_t>>{5, std::nullopt}));
}

TEST_F(ExtractorChildTest, AFailingHookStopsTheProgram) {
    const auto pid_file = file("pid");
    // exec puts the sleep in place of the shell under the same process id, so the id noted is that
    // of the process that would go on running.
    const std::string program = script(
        "hook", "echo $$ > '" + pid_file.string() +
                    "'\necho 'PROGRESS {\"status\": \"downloading\", \"downloaded_bytes\": 1}'\nexec sleep 30");
    MediaExtractor extractor = make(program);
    extractor.add_progress_hook([](const DownloadProgress&) { throw std::runtime_error("cancelled"); });

    EXPECT_THROW(extractor.extract_info("http://h/x1", true), std::runtime_error);
    // Looked at once, without the waiting loop of the test above: the program must have been
    // stopped by the time the exception reaches the caller.
    EXPECT_TRUE(process_ended(std::stoi(read_file(pid_file))));
}

TEST_F(ExtractorChildTest, ViewCountsAreMatchedToTheirLinks) {
    // Records name their link; a failed link leaves a gap; a record without
    // a link name takes the next open place.
    const std::string program = script("batch", R"(
echo '{"id": "c", "original_url": "http://h/c", "view_count": 3}'
echo 'ERROR: [generic] b: HTTP Error 404' >&2
echo '{"id": "a", "original_url": "http://h/a", "view_count": 1}'
echo '{"id": "d", "view_count": 4}'
echo '{"id": "e", "original_url": "http://h/e"}'
exit 1)");
    const auto counts = make(program).view_counts(
        {"http://h/a", "http://h/b", "http://h/c", "http://h/d", "http://h/e"});
    // The record without a link name arrives when a and c are filled, and its 4 goes to the fourth
    // place, not to the second, whose link failed. The record for e names its link but has no
    // count, so its place stays empty. Exit status 1 does not discard the counts that were read.
    EXPECT_EQ(counts, (std::vector<std::optional<std::int64_t>>{1, std::nullopt, 3, 4, std::nullopt}));
}

TEST_F(ExtractorChildTest, ABatchThatFailsAsAWholeSaysWhy) {
    const std::vector<std::string> urls = {"http://h/a", "http://h/b"};
    const std::string subject = "yt-dlp download error - http://h/a, http://h/b: ";
    // None of these programs prints a record, and that is what turns a failed batch into an error.
    // The reason is picked as for a single link: the WARNING is passed over and the last ERROR
    // line wins over the first.
    const std::pair<std::string, std::string> cases[] = {
        // A refused option: the usage line, then the program's own line.
        {R"(printf 'Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: no such option: --no-such-option\n' >&2
exit 2)",
         "yt-dlp: error: no such option: --no-such-option"},
        {R"(echo 'WARNING: odd' >&2
echo 'ERROR: [generic] b: HTTP Error 404' >&2
echo 'ERROR: [generic] a: HTTP Error 404; please report this issue' >&2
exit 1)",
         "[generic] a: HTTP Error 404"},
        {"exit 3", "the program ended with status 3"},
    };
    for (const auto& [body, reason] : cases) {
        SCOPED_TRACE(reason);
        const MediaExtractor extractor = make(script("refusing", body));
        EXPECT_ERROR((void)extractor.view_counts(urls), AudioProviderError, subject + reason);
    }
}

TEST_F(ExtractorChildTest, TheUsersArgumentsAreCheckedOnceWithoutNetworkWork) {
    const auto runs = file("runs.log");
    // Each start adds one line to the log, so the number of lines is the number of runs.
    const std::string program = script("checking", "echo \"$*\" >> '" + runs.string() + "'\n" + R"(
for a in "$@"; do
  if [ "$a" = --no-such-option ]; then
    printf 'Usage: yt-dlp [OPTIONS] URL [URL...]\n\n' >&2
    echo 'yt-dlp: error: no such option: --no-such-option' >&2
    exit 2
  fi
done
echo 'Mozilla/5.0')");
    // Makes a new extractor for every call, so arguments found good must be remembered beyond the
    // extractor that checked them.
    auto with_args = [&](std::optional<std::string> args) {
        MediaExtractorOptions options;
        options.extraction_args = std::move(args);
        return make(program, options);
    };

    with_args(std::nullopt).check_arguments();
    with_args("").check_arguments();
    // No log at all means that the program was not started: with absent or empty arguments there
    // is nothing to check.
    EXPECT_FALSE(std::filesystem::exists(runs));

    with_args("--no-part --limit-rate 1M").check_arguments();
    with_args("--no-part --limit-rate 1M").check_arguments();
    const auto lines = lines_of(read_file(runs));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("--dump-user-agent"));
    EXPECT_THAT(lines[0], HasSubstr("--no-part --limit-rate 1M"));

    // Both attempts start the program, which with the one accepted run above makes three lines in
    // the log.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_ERROR(with_args("--no-part --no-such-option").check_arguments(), AudioProviderError,
                     "yt-dlp does not accept the extraction arguments \"--no-part --no-such-option\": "
                     "yt-dlp: error: no such option: --no-such-option. Correct them or leave them out "
                     "(--extraction-args, or extraction_args in the configuration file).");
    }
    // A refusal is not remembered: a corrected program would be asked again.
    EXPECT_EQ(lines_of(read_file(runs)).size(), 3u);
}

TEST_F(ExtractorChildTest, CountsBeyondSixtyFourBitsAreTheLargestCount) {
    // The largest 64-bit count is about 9.2e18, and converting a larger floating-point value to an
    // integer is undefined in C++, so the handler has to limit it first. 1e20 and 1e300 give the
    // largest count, also when written out in digits, and -1e300 gives 0, since a count is not
    // negative.
    const std::string program = script("big", R"(
echo '{"id": "a", "original_url": "http://h/a", "view_count": 1e20}'
echo '{"id": "b", "original_url": "http://h/b", "view_count": 1e300}'
echo '{"id": "c", "original_url": "http://h/c", "view_count": -1e300}'
echo '{"id": "d", "original_url": "http://h/d", "view_count": 100000000000000000000}'
echo '{"id": "e", "original_url": "http://h/e", "view_count": 12.0}')");
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(make(program).view_counts({"http://h/a", "http://h/b", "http://h/c", "http://h/d", "http://h/e"}),
              (std::vector<std::optional<std::int64_t>>{most, most, 0, most, 12}));

    const std::string download = script("big-download", R"(
echo '{"id": "x1", "ext": "m4a", "title": "X", "url": "u", "view_count": 1e300}'
echo 'PROGRESS {"status": "downloading", "downloaded_bytes": 1e20, "total_bytes": -1e20, "total_bytes_estimate": 1e300}')");
    MediaExtractor extractor = make(download);
    std::vector<DownloadProgress> reports;
    extractor.add_progress_hook([&](const DownloadProgress& p) { reports.push_back(p); });
    EXPECT_EQ(extractor.extract_info("http://h/x1", true).view_count, most);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].downloaded_bytes, most);
    // The negative total becomes a zero that is present, not a missing value.
    EXPECT_EQ(reports[0].total_bytes, 0);
    EXPECT_EQ(reports[0].total_bytes_estimate, most);
}

// The arguments are split into words while the extractor is constructed, so a bad quote is
// reported before any program could start; the test needs neither a script nor the fixture.
TEST(ExtractorOptionsTest, AnUnbalancedQuoteFailsTheConstruction) {
    MediaExtractorOptions options;
    options.extraction_args = "--format 'best";
    EXPECT_ERROR(MediaExtractor{options}, ExtractorArgsError,
                 R"(Could not read --extraction-args: unbalanced quote in "--format 'best")");
}

}  // namespace
}  // namespace tunara
