// Conversions through the real ffmpeg, and through stand-ins that print
// canned output, for the reading of progress and the record of a failure.

#include "ffmpeg/ffmpeg_fixture.hpp"
#include "support/media_server.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/child_process.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <mutex>
#include <thread>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Drives convert() in two ways: with the installed ffmpeg on short generated tones, checked by
// probing the files it wrote, and with shell scripts that take ffmpeg's place, so that exact log
// lines, positions and exit statuses can be chosen. A conversion calls its progress handler with
// percentages and returns a ConversionResult, which holds either a length or a failure record. The
// tests pin both, and how they depend on the order of the lines on the two output streams. The
// real conversions share one set of inputs for the suite, while their outputs belong to the single
// test.
constexpr double INPUT_SECONDS = 2.0;

struct Probe {
    std::string codec;
    double seconds = 0;
};

// Reads back what a conversion really wrote: the codec of the first stream and the length of the
// container. It throws instead of asserting, because an ASSERT cannot be used in a function that
// returns a value; GoogleTest reports the exception as a failure of the running test.
Probe probe(const fs::path& file) {
    // Being static, the PATH search runs once, at the first call, and its outcome is kept even
    // when nothing was found.
    static const auto ffprobe = find_program("ffprobe");
    if (!ffprobe) throw std::runtime_error("ffprobe was not found on PATH");
    // Only errors are logged, and the two entries are asked for as JSON, so that standard output
    // can be parsed whole.
    const auto result = test::run_program(
        ffprobe->string(), {"-v", "error", "-show_entries", "stream=codec_name:format=duration",
                            "-of", "json", file.string()});
    if (result.status != 0) throw std::runtime_error("ffprobe failed: " + result.err);
    const auto info = nlohmann::json::parse(result.out);
    // ffprobe writes the duration as a JSON string such as "2.000000", not as a number, hence the
    // stod.
    return {info["streams"][0]["codec_name"].get<std::string>(),
            std::stod(info["format"]["duration"].get<std::string>())};
}

// Two short tones made once for the suite: AAC in m4a and Opus in webm.
class ConvertTest : public ::testing::Test {
protected:
    // The folder has to exist before m4a() and webm() are called, since both go through inputs_.
    static void SetUpTestSuite() {
        inputs_ = new test::TempDir;
        test::make_test_audio(m4a(), "m4a", INPUT_SECONDS);
        test::make_test_audio(webm(), "webm", INPUT_SECONDS);
    }
    static void TearDownTestSuite() {
        delete inputs_;
        inputs_ = nullptr;
    }
    // Usable only between the suite's set-up and tear-down; outside of them inputs_ is null.
    static fs::path m4a() { return inputs_->path() / "tone.m4a"; }
    static fs::path webm() { return inputs_->path() / "tone.webm"; }

    // GoogleTest builds a new fixture object for each test, so outputs of one test cannot be taken
    // for those of another.
    test::TempDir outputs_;

private:
    // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite. It is static
    // because those two run without a fixture object.
    static inline test::TempDir* inputs_ = nullptr;
};

// Runs all the conversions side by side, one thread each, and judges them afterwards on the main
// thread. State shared between calls of convert() would show up here as mixed progress or a wrong
// output.
TEST_F(ConvertTest, EveryFormatFromSeveralThreadsAtOnce) {
    struct Case {
        fs::path input;
        std::string format;
        std::string codec;
    };
    const std::vector<Case> cases = {
        {m4a(), "mp3", "mp3"},   {m4a(), "flac", "flac"}, {m4a(), "ogg", "vorbis"},
        {m4a(), "opus", "opus"}, {webm(), "m4a", "aac"},  {m4a(), "wav", "pcm_s16le"},
        // The two copies of the stream.
        {webm(), "opus", "opus"}, {m4a(), "m4a", "aac"},
    };
    struct Outcome {
        ConversionResult result;
        std::vector<int> progress;
        fs::path output;
    };
    // Sized before the first thread starts and never resized, so each thread can keep a reference
    // to its own element and write to it without a lock.
    std::vector<Outcome> outcomes(cases.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index is captured by value because the loop goes on changing i while the thread
        // runs. The rest is captured by reference and outlives the threads, which are joined
        // below.
        threads.emplace_back([&, i] {
            Outcome& outcome = outcomes[i];
            // The index keeps the names apart: cases 3 and 6 both make opus, as "3.opus" and
            // "6.opus", and cases 4 and 7 both make m4a.
            outcome.output = outputs_.path() / (std::to_string(i) + "." + cases[i].format);
            outcome.result = convert(
                cases[i].input, outcome.output,
                {.output_format = cases[i].format,
                 .progress_handler = [&outcome](int percent) { outcome.progress.push_back(percent); }});
        });
    }
    // Nothing in outcomes may be read before its thread has ended; the joins also make the
    // threads' writes visible here.
    for (auto& thread : threads) thread.join();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& outcome = outcomes[i];
        SCOPED_TRACE(c.input.filename().string() + " to " + c.format);
        // An ASSERT leaves the whole test, so the first failed conversion also ends the checks of
        // the cases after it.
        ASSERT_TRUE(outcome.result.success)
            << (outcome.result.error ? outcome.result.error->error : "");
        EXPECT_FALSE(outcome.result.error);
        const Probe output = probe(outcome.output);
        EXPECT_EQ(output.codec, c.codec);
        // The tolerance leaves room for lossy codecs, which work in whole frames and may add
        // padding, so the length need not be exactly 2 seconds.
        EXPECT_NEAR(output.seconds, INPUT_SECONDS, 0.1);

        // 0 first, the positions in between in order, 100 at the end.
        const auto& progress = outcome.progress;
        // Three values mean at least one real position between the fixed 0 and 100. This also
        // makes the index size() - 2 below point at a position and not at the leading 0.
        ASSERT_GE(progress.size(), 3u) << ::testing::PrintToString(progress);
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 100);
        // The last value is left out because positions may pass the announced duration: a run of
        // 0, 50, 101, 100 is in order up to the closing 100.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1))
            << ::testing::PrintToString(progress);
        // The last position before the closing 100 has to be near the end; for the 2-second tone,
        // 90 stands for 1.8 seconds written.
        EXPECT_GE(progress[progress.size() - 2], 90) << ::testing::PrintToString(progress);
    }
}

// Lets the real ffmpeg fail on an input that does not exist and compares the record entry by
// entry, since both the keys and their order are part of what callers see.
TEST_F(ConvertTest, AFailureGivesTheRecordInOrder) {
    // The command line in the record holds resolved paths, so the expected ones start from the
    // canonical folder. Only the folder is resolved, because canonical() fails on a file that does
    // not exist.
    const fs::path missing = fs::canonical(outputs_.path()) / "missing.webm";
    const fs::path output = fs::canonical(outputs_.path()) / "out.mp3";
    std::vector<int> progress;
    const auto result =
        convert(missing, output, {.progress_handler = [&](int p) { progress.push_back(p); }});
    ASSERT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    // The 0 is reported before any position is known; a failed run adds no closing 100.
    EXPECT_EQ(progress, std::vector<int>{0});

    const auto entries = error_entries(*result.error);
    std::vector<std::string> keys;
    for (const auto& entry : entries) keys.push_back(entry.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"return_code", "arguments", "ffmpeg", "version",
                                              "build_year", "error"}));
    EXPECT_EQ(entries[0].second, "1");
    // The arguments are written as a list of quoted words. No format is given in the options, so
    // the default mp3 brings in libmp3lame.
    EXPECT_EQ(entries[1].second,
              "['-nostdin', '-y', '-i', '" + missing.string() +
                  "', '-movflags', '+faststart', '-v', 'debug', '-progress', '-', '-nostats', "
                  "'-codec:a', 'libmp3lame', '" + output.string() + "']");
    EXPECT_EQ(entries[2].second, "ffmpeg");
    // Asked without a program name, like the conversion above, so both speak of the same ffmpeg,
    // whichever version the machine has.
    const FFmpegVersion version = get_ffmpeg_version();
    // The year is dereferenced below, so its absence has to end the test here.
    ASSERT_TRUE(version.version && version.build_year);
    EXPECT_EQ(result.error->version, version.version);
    EXPECT_EQ(entries[4].second, std::to_string(*version.build_year));
    // The cause stands somewhere in the text, and the text begins with ffmpeg's banner: the record
    // keeps the whole log, not just its last line.
    EXPECT_THAT(entries[5].second, HasSubstr("No such file or directory"));
    EXPECT_THAT(entries[5].second, StartsWith("ffmpeg version"));
}

// A stand-in for ffmpeg that answers "-version" like a 5.1 build and prints
// the given lines (log lines to standard error, the rest to standard output,
// as ffmpeg does) for a conversion.
fs::path canned_ffmpeg(const fs::path& folder, const std::string& conversion_output, int status) {
    // The version question is answered first and with status 0, whatever status the conversion is
    // to end with, because a failure record also names the program's version. The line break
    // before "exit" lets the commands end with or without one of their own.
    return test::write_script(folder / "ffmpeg",
                              "if [ \"$1\" = -version ]; then\n"
                              "  echo 'ffmpeg version 5.1.2 Copyright (c) 2000-2022 the developers'\n"
                              "  exit 0\n"
                              "fi\n" +
                                  conversion_output + "\nexit " + std::to_string(status));
}

// Checks the percentages given to the handler. Each list starts with the 0 of the start and ends
// with the 100 of a success; what lies between comes from the canned positions.
TEST(ConvertProgress, ComesFromTheDurationAndThePositions) {
    struct Case {
        std::string name;
        std::string output;  // shell commands
        std::vector<int> progress;
    };
    // In the first case the duration is 180 s, so 90.5 s gives 50.3, cut to 50, and 210 s gives
    // 116.7, cut to 116. The later "Duration" of 10 s must be ignored, or 180 s would become 1800.
    // Without a duration, or with one of zero, there is nothing to divide by and positions report
    // nothing. In the last case the first position comes too early, and only the second, 60 of 120
    // s, gives 50.
    const std::vector<Case> cases = {
        {"positions against the first duration",
         "echo '  Duration: 00:03:00.00, start: 0.000000, bitrate: 129 kb/s' >&2\n"
         "echo 'out_time=00:00:00.000000'\n"
         "echo 'out_time=00:01:30.500000'\n"
         "echo '    Duration: 00:00:10.00' >&2\n"
         "echo 'out_time=00:03:00.000000'\n"
         // A position past the duration is passed on.
         "echo 'out_time=00:03:30.000000'\n",
         {0, 0, 50, 100, 116, 100}},
        {"no duration line", "echo 'out_time=00:01:30.500000'\n", {0, 100}},
        {"a zero duration", "echo '  Duration: 00:00:00.00' >&2\necho 'out_time=00:00:01.00'\n",
         {0, 100}},
        {"positions before the duration do not count",
         "echo 'out_time=00:01:00.000000'\necho '  Duration: 00:02:00.00' >&2\n"
         "echo 'out_time=00:01:00.000000'\n",
         {0, 50, 100}},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same script, which works because convert() has returned, and
        // its program ended, before the next one is written.
        const fs::path ffmpeg = canned_ffmpeg(dir.path(), c.output, 0);
        std::vector<int> progress;
        // The input need not exist: the script never opens it.
        const auto result = convert(fs::path("/in.webm"), dir.path() / "out.mp3",
                                    {.ffmpeg = ffmpeg.string(),
                                     .progress_handler = [&](int p) { progress.push_back(p); }});
        EXPECT_TRUE(result.success);
        EXPECT_EQ(progress, c.progress);
    }
}

TEST(ConvertProgress, AFailedRunKeepsWhatFFmpegWrote) {
    test::TempDir dir;
    // Writes to both streams by turns, with blanks around a message and an empty line, and ends
    // with 3, a status that cannot be confused with an ordinary 1.
    const fs::path ffmpeg = canned_ffmpeg(
        dir.path(), "echo '  Duration: 00:00:10.00' >&2\necho 'out_time=00:00:05.000000'\n"
                    "echo '  Error: bad  ' >&2\necho\necho 'progress=end'",
        3);

    // With a handler: the lines without their blanks; no 100.
    std::vector<int> progress;
    auto result = convert(fs::path("/in.webm"), dir.path() / "out.mp3",
                          {.ffmpeg = ffmpeg.string(),
                           .progress_handler = [&](int p) { progress.push_back(p); }});
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    // 5 of 10 seconds gives 50, and the status 3 holds back the closing 100, even though
    // "progress=end" was printed.
    EXPECT_EQ(progress, (std::vector<int>{0, 50}));
    EXPECT_EQ(result.error->return_code, 3);
    EXPECT_EQ(result.error->ffmpeg, ffmpeg.string());
    // Lines of both streams stand in the order they were written. Blanks at their ends are gone,
    // the empty line stays as an empty line, and no line break follows the last one.
    EXPECT_EQ(result.error->error,
              "Duration: 00:00:10.00\nout_time=00:00:05.000000\nError: bad\n\nprogress=end");
    const auto entries = error_entries(*result.error);
    // The script says 5.1.2 and "2000-2022": the record keeps major and minor version only, and
    // the later of the two years.
    EXPECT_EQ(entries[3], (std::pair<std::string, std::string>{"version", "5.1"}));
    EXPECT_EQ(entries[4], (std::pair<std::string, std::string>{"build_year", "2022"}));

    // Without one: the output as it was written.
    result = convert(fs::path("/in.webm"), dir.path() / "out.mp3", {.ffmpeg = ffmpeg.string()});
    ASSERT_TRUE(result.error);
    // Here the blanks and the final line break survive, so a reader of the record cannot count on
    // one form for both ways of running.
    EXPECT_EQ(result.error->error,
              "  Duration: 00:00:10.00\nout_time=00:00:05.000000\n  Error: bad  \n\nprogress=end\n");
}

// ffmpeg's words as it prints them on a failure (log lines carry the name
// of the part that speaks), and what the conversion makes of them. Some
// failed writes end with status 0.
TEST(ConvertOutcome, TheCauseOfAFailureAndTheLengthOfASuccess) {
    struct Case {
        std::string name;
        std::string output;  // shell commands
        int status;
        bool success;
        std::string cause;
        std::optional<std::int64_t> duration_ms;
    };
    // A 60.01 s input, written up to 59.5 s. The cur_dts line holds the word "invalid" but is
    // harmless, so it must not be taken for the cause of a failure.
    const std::string head =
        "echo '  Duration: 00:01:00.01, start: -0.007000, bitrate: 82 kb/s' >&2\n"
        "echo 'cur_dts is invalid st:0 (0) [init:0 i_done:0 finish:0] (this is harmless if it "
        "occurs once at the start per stream)' >&2\n"
        "echo 'out_time=00:00:59.500000'\n";
    // A file's failure is cut down to its reason, without the path or the "[mp3 @ ...]" prefix.
    // "Conversion failed!" and the statistics line never serve as the cause; when nothing better
    // was printed, the exit status does. For a success the latest position wins over the announced
    // duration: after 59.5 s and then 30 s, the length is 30000 ms and not 60010. A duration alone
    // still gives 120000, and neither of them gives no length.
    const std::vector<Case> cases = {
        {"the disk fills while the file is finished, status 0",
         head + "echo '[mp3 @ 0x55d0c2] Error writing trailer of /m/.a.mp3: No space left on "
                "device' >&2\n"
                "echo 'Error closing file /m/.a.mp3: No space left on device' >&2\n",
         0, false, "No space left on device", std::nullopt},
        {"the disk fills while frames are written",
         head + "echo 'av_interleaved_write_frame(): No space left on device' >&2\n"
                "echo 'Conversion failed!' >&2\n",
         1, false, "No space left on device", std::nullopt},
        {"a read-only folder", "echo '/ro/.a.mp3: Read-only file system' >&2\n", 1, false,
         "Read-only file system", std::nullopt},
        {"an unknown encoder in the extra arguments",
         "echo \"Unknown encoder 'nonesuch'\" >&2\necho '[AVIOContext @ 0x55ca] Statistics: 32768 "
         "bytes read, 0 seeks' >&2\n",
         1, false, "Unknown encoder 'nonesuch'", std::nullopt},
        {"the last error line when none names a file's failure",
         head + "echo 'Error reinitializing filters!' >&2\n"
                "echo 'Failed to inject frame into filter network: Invalid argument' >&2\n"
                "echo 'Conversion failed!' >&2\n",
         1, false, "Failed to inject frame into filter network: Invalid argument", std::nullopt},
        {"no words at all", "echo 'Conversion failed!' >&2\n", 1, false,
         "ffmpeg ended with exit status 1", std::nullopt},
        {"a success holds what ffmpeg wrote out", head + "echo 'out_time=00:00:30.000000'\n", 0,
         true, "", 30000},
        {"without positions, what the input announced",
         "echo '  Duration: 00:02:00.00, start: 0.000000' >&2\n", 0, true, "", 120000},
        {"a success that names no length", "echo 'progress=end'\n", 0, true, "", std::nullopt},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        // The recorded text differs between runs with and without a handler, as the test above
        // shows, so the cause and the length are checked for both.
        for (const bool with_handler : {true, false}) {
            SCOPED_TRACE(c.name + (with_handler ? ", with a progress handler" : ""));
            const fs::path ffmpeg = canned_ffmpeg(dir.path(), c.output, c.status);
            ConvertOptions options{.ffmpeg = ffmpeg.string()};
            // An empty handler is enough: its presence alone selects the other way of running.
            if (with_handler) options.progress_handler = [](int) {};
            const auto result = convert(fs::path("/in.webm"), dir.path() / "out.mp3", options);
            EXPECT_EQ(result.success, c.success);
            if (c.success) {
                EXPECT_EQ(result.duration_ms, c.duration_ms);
                continue;
            }
            ASSERT_TRUE(result.error);
            // The status is kept as the program gave it, so the record of the first case holds 0
            // although the conversion failed.
            EXPECT_EQ(result.error->return_code, c.status);
            EXPECT_EQ(result.error->cause, c.cause);
        }
    }
}

TEST(ConvertProgress, ASilentRunIsStoppedAndSaysSo) {
    test::TempDir dir;
    // The script sleeps for 10 s against an idle limit of 0.3 s and would then end with 0. The
    // failure can therefore come only from the limit.
    const fs::path ffmpeg = canned_ffmpeg(
        dir.path(), "echo '  Duration: 00:00:10.00' >&2\necho 'out_time=00:00:01.000000'\nsleep 10",
        0);
    std::vector<int> progress;
    const auto result = convert(fs::path("/in.webm"), dir.path() / "out.mp3",
                                {.ffmpeg = ffmpeg.string(),
                                 .progress_handler = [&](int p) { progress.push_back(p); },
                                 .idle_timeout = std::chrono::milliseconds(300)});
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    // A program ended by a signal is recorded as 128 plus its number, the shell's convention:
    // SIGKILL is 9, giving 137.
    EXPECT_EQ(result.error->return_code, 128 + SIGKILL);
    // The notice follows what the program had written, as a line of its own with a full stop; the
    // cause below is the same sentence without it.
    EXPECT_EQ(result.error->error,
              "Duration: 00:00:10.00\nout_time=00:00:01.000000\n"
              "ffmpeg wrote nothing for 0.3 s and was stopped.");
    EXPECT_EQ(result.error->cause, "ffmpeg wrote nothing for 0.3 s and was stopped");
    // 1 of 10 seconds gives 10; being stopped adds no 100.
    EXPECT_EQ(progress, (std::vector<int>{0, 10}));
}

// A program that never ran has no status or output to record, so convert() throws here instead of
// returning a failed result.
TEST(ConvertProgress, AProgramThatCannotStartIsAnError) {
    EXPECT_THROW((void)convert(fs::path("/in.webm"), "/tmp/out.mp3", {.ffmpeg = "/nonexistent/ffmpeg"}),
                 FFmpegError);
}

TEST(ConversionFailureEntries, WriteAbsentVersionsAsNone) {
    // build_year is left unset and so becomes "none", while the version keeps its decimal as
    // "6.0". The argument it's holds a single quote and is therefore wrapped in double quotes,
    // where -i gets single ones.
    const ConversionFailure failure{.return_code = 137,
                                    .arguments = {"-i", "it's"},
                                    .ffmpeg = "/opt/ffmpeg",
                                    .version = 6.0,
                                    .error = "killed"};
    EXPECT_EQ(error_entries(failure), (std::vector<std::pair<std::string, std::string>>{
                                          {"return_code", "137"},
                                          {"arguments", R"(['-i', "it's"])"},
                                          {"ffmpeg", "/opt/ffmpeg"},
                                          {"version", "6.0"},
                                          {"build_year", "none"},
                                          {"error", "killed"},
                                      }));
}

}  // namespace
}  // namespace tunara
