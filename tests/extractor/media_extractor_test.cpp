// The media-extraction handler against the real yt-dlp program and a
// loopback media site.

#include "tunara/providers/audio/media_extractor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "support/expect_error.hpp"
#include "support/media_server.hpp"
#include "support/temp_home.hpp"
#include "tunara/providers/audio/base.hpp"
#include "tunara/config/config.hpp"
#include "tunara/net/endpoints.hpp"

namespace tunara {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using test::MediaServer;
using test::read_file;
using test::TempDir;
using test::TempHome;

// Directory iteration has no fixed order, so the names are sorted and a test can compare them with
// a literal list. A missing folder makes the iterator throw, so an "empty" result also shows that
// the folder exists.
std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The media site and its files are made once and shared by all tests of the suite, while the
// non-static home_ is made anew for each test, because gtest builds a fresh fixture object every
// time. Anything the site records therefore carries over between tests, which matters to a test
// that reads its requests.
class MediaExtractorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        media_ = new MediaServer;
        files_ = new std::map<std::string, std::filesystem::path>;
        // Keeps the path the site returns for each id, so a test can compare a download byte for
        // byte with its source. It writes through media_ and files_, so both must exist before the
        // first call.
        auto add = [](const std::string& id, const std::string& format, double seconds,
                      std::optional<std::int64_t> views = std::nullopt) {
            (*files_)[id] = media_->add(id, format, seconds, views);
        };
        add("tone", "m4a", 2.0);
        add("short", "m4a", 1.0);
        add("counted", "webm", 1.0, 4321);
        add("popular", "m4a", 1.0, 99);
        // Stream variants of one recording, as a stream listing offers them.
        add("low", "webm", 1.0);
        // The three variants differ in length, so comparing file contents tells which one was
        // picked.
        add("high", "m4a", 3.0);
        add("mid", "m4a", 2.0);
    }
    static void TearDownTestSuite() {
        delete media_;
        media_ = nullptr;
        delete files_;
        files_ = nullptr;
    }

    static MediaServer& media() { return *media_; }
    // An id that was never added makes at() throw, where operator[] would quietly insert an empty
    // path.
    static const std::filesystem::path& file(const std::string& id) { return files_->at(id); }

    TempHome home_;

private:
    static MediaServer* media_;
    static std::map<std::string, std::filesystem::path>* files_;
};

MediaServer* MediaExtractorTest::media_ = nullptr;
std::map<std::string, std::filesystem::path>* MediaExtractorTest::files_ = nullptr;

TEST_F(MediaExtractorTest, ReadsTheRecordWithoutDownloading) {
    MediaExtractor extractor;
    // Without the second argument nothing is downloaded: the record comes back with no filepath,
    // and the temp folder must stay empty.
    const MediaInfo info = extractor.extract_info(media().watch_url("tone"));

    EXPECT_EQ(info.id, "tone");
    EXPECT_EQ(info.ext, "m4a");
    EXPECT_EQ(info.url, media().media_url("tone"));
    EXPECT_EQ(info.title, "tone");
    // A plain file carries neither a bitrate nor a view count.
    EXPECT_FALSE(info.abr.has_value());
    EXPECT_FALSE(info.view_count.has_value());
    EXPECT_FALSE(info.filepath.has_value());
    EXPECT_THAT(info.json, HasSubstr("\"formats\""));
    EXPECT_TRUE(folder_entries(get_temp_path()).empty());
}

TEST_F(MediaExtractorTest, DownloadsIntoTheTempFolderAndReportsProgress) {
    MediaExtractor extractor;
    std::vector<DownloadProgress> reports;
    std::vector<std::thread::id> threads;
    // The hook notes the calling thread as well. The check at the end that each report came on the
    // test's own thread is also why these vectors need no lock.
    extractor.add_progress_hook([&](const DownloadProgress& progress) {
        reports.push_back(progress);
        threads.push_back(std::this_thread::get_id());
    });

    const MediaInfo info = extractor.extract_info(media().watch_url("tone"), true);

    const auto expected = get_temp_path() / "tone.m4a";
    ASSERT_TRUE(info.filepath.has_value());
    EXPECT_EQ(*info.filepath, expected);
    const std::string original = read_file(file("tone"));
    EXPECT_EQ(read_file(expected), original);
    // Comparing the whole listing, not just the one file, also catches partial or helper files
    // left beside the download.
    EXPECT_EQ(folder_entries(get_temp_path()), std::vector<std::string>{"tone.m4a"});

    const auto size = static_cast<std::int64_t>(original.size());
    // Three is the least that can hold two "downloading" reports and the closing "finished" one.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.back().status, "finished");
    EXPECT_EQ(reports.back().downloaded_bytes, size);
    std::int64_t previous = 0;
    std::size_t downloading = 0;
    // Runs over all reports but the last, which was checked above. Writing i + 1 < size() avoids
    // subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_EQ(reports[i].status, "downloading");
        ASSERT_TRUE(reports[i].downloaded_bytes.has_value());
        // Progress must grow strictly. As previous starts at 0, even the first report has to show
        // some bytes, and a repeated count fails.
        EXPECT_GT(*reports[i].downloaded_bytes, previous);
        previous = *reports[i].downloaded_bytes;
        EXPECT_EQ(reports[i].total_bytes, size);
        ++downloading;
    }
    EXPECT_GE(downloading, 2u);
    for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// The program started ahead reads the link from its input and, told to try
// only the extractors of a source we search, still takes a link of a base
// moved elsewhere (here the media site) as before.
TEST_F(MediaExtractorTest, AChildStartedAheadDownloadsAsOneStartedForTheLink) {
    set_endpoint_url(Endpoint::youtube_music, media().base_url());
    auto reserve = std::make_shared<ExtractionReserve>(1);
    MediaExtractor extractor;
    extractor.use_reserve(reserve);
    std::vector<DownloadProgress> reports;
    extractor.add_progress_hook([&](const DownloadProgress& progress) { reports.push_back(progress); });
    // The order matters here: the batch is opened for one download, then prepare_downloads()
    // starts the child, and only then does extract_info() ask for the same link.
    reserve->begin_batch(1);
    extractor.prepare_downloads(media().watch_url("tone"));
    // Shows that a child really is waiting before the download. Without this the test could pass
    // with a program started only for the link.
    ASSERT_EQ(reserve->waiting(), 1u);

    const MediaInfo info = extractor.extract_info(media().watch_url("tone"), true);
    reserve->end_batch();
    reset_endpoints();

    EXPECT_EQ(reserve->waiting(), 0u);
    EXPECT_EQ(info.id, "tone");
    ASSERT_TRUE(info.filepath.has_value());
    EXPECT_EQ(read_file(*info.filepath), read_file(file("tone")));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().status, "finished");
}

TEST_F(MediaExtractorTest, ProcessesARecordBuiltByUsAndTakesTheBestBitrate) {
    // The shape the Piped adapter builds from a stream listing: bitrates as
    // text, sizes from the listing.
    auto format = [&](const std::string& id, const std::string& ext, const std::string& abr) {
        const auto size = std::filesystem::file_size(file(id));
        return R"({"url": ")" + media().media_url(id) + R"(", "ext": ")" + ext + R"(", "abr": ")" +
               abr + R"(", "filesize": )" + std::to_string(size) + "}";
    };
    // The best variant stands in the middle, so simply taking the first or the last entry fails
    // the test.
    const std::string record = R"({"title": "Stream tone", "id": "stream1", "view_count": 1234, )"
                               R"("extractor": "Generic", "formats": [)" +
                               format("low", "webm", "48") + ", " + format("high", "m4a", "128") +
                               ", " + format("mid", "m4a", "64") + "]}";

    MediaExtractorOptions options;
    // The m4a filter leaves 128 and 64, of which 128 must win. The plain "best" after the slash
    // applies only when no m4a is offered.
    options.format = "best[ext=m4a]/best";
    MediaExtractor extractor(options);
    const MediaInfo info = extractor.process_info(record, true);

    EXPECT_EQ(info.id, "stream1");
    EXPECT_EQ(info.ext, "m4a");
    // The bitrate went in as the text "128" and has to come back as a number.
    EXPECT_EQ(info.abr, 128.0);
    EXPECT_EQ(info.view_count, 1234);
    EXPECT_EQ(info.url, media().media_url("high"));
    // The file is named after the record's id, not after "high", the id within the link it was
    // fetched from.
    const auto expected = get_temp_path() / "stream1.m4a";
    EXPECT_EQ(info.filepath, expected);
    EXPECT_EQ(read_file(expected), read_file(file("high")));
    // The record file handed to the program is gone again.
    EXPECT_EQ(folder_entries(get_temp_path()), std::vector<std::string>{"stream1.m4a"});
}

TEST_F(MediaExtractorTest, ViewCountsOfSeveralLinksComeFromOneRun) {
    // A wrapper that notes every start of the program.
    TempDir bin;
    const auto runs = bin.path() / "runs.log";
    const auto wrapper = bin.path() / "counting-yt-dlp";
    {
        // The block closes the stream before the script is run. Until then its text may still be
        // buffered, and Linux refuses to execute a file that is open for writing.
        std::ofstream script(wrapper);
        // Each start appends one line to the log, then exec hands over to the real program. The
        // quoted "$@" passes every argument on unchanged, even one with spaces.
        script << "#!/bin/sh\necho run >> '" << runs.string() << "'\nexec yt-dlp \"$@\"\n";
    }
    ::chmod(wrapper.c_str(), 0755);
    MediaExtractorOptions options;
    options.program = wrapper.string();
    MediaExtractor extractor(options);

    // The result has one entry per link in the order given, so a link without a count leaves a gap
    // and does not shift the later ones.
    const auto counts = extractor.view_counts({
        media().watch_url("counted"),
        media().watch_url("missing"),  // 404: only this one goes without
        media().watch_url("tone"),     // a plain file has no count
        media().watch_url("popular"),
    });

    EXPECT_EQ(counts, (std::vector<std::optional<std::int64_t>>{4321, std::nullopt, std::nullopt, 99}));
    // One "run" line for four links: the program was started once, not once per link.
    EXPECT_EQ(read_file(runs), "run\n");
    EXPECT_TRUE(extractor.view_counts({}).empty());
}

TEST_F(MediaExtractorTest, AFailedLinkBecomesAnAudioProviderError) {
    MediaExtractor extractor;
    const std::string url = media().watch_url("missing");
    try {
        extractor.extract_info(url, true);
        // FAIL() records the failure and returns from the test, so it is not caught below. An
        // exception of another type passes the handler and fails the test as well.
        FAIL() << "no error";
    } catch (const AudioProviderError& error) {
        EXPECT_THAT(error.what(), StartsWith("yt-dlp download error - " + url + ": "));
        EXPECT_THAT(error.what(), HasSubstr("404"));
        EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("please report")));
        // The program's own line is kept as the cause.
        try {
            // Does nothing when the error carries no cause, so control then reaches the
            // ADD_FAILURE below.
            std::rethrow_if_nested(error);
            ADD_FAILURE() << "no cause";
        } catch (const AudioProviderError& cause) {
            EXPECT_THAT(cause.what(), HasSubstr("404"));
        }
    }
    EXPECT_TRUE(folder_entries(get_temp_path()).empty());
}

TEST_F(MediaExtractorTest, TheUsersArgumentsWinOverOurs) {
    TempDir elsewhere;
    MediaExtractorOptions options;
    // The single quotes keep the output template together as one argument although it contains
    // spaces. With id "short" it yields "user copy short.m4a" in the other folder.
    options.extraction_args = "--no-part -o '" + elsewhere.path().string() + "/user copy %(id)s.%(ext)s'";
    MediaExtractor extractor(options);

    const MediaInfo info = extractor.extract_info(media().watch_url("short"), true);

    const auto expected = elsewhere.path() / "user copy short.m4a";
    // The reported path must follow the user's template, not the place the handler would have
    // chosen.
    EXPECT_EQ(info.filepath, expected);
    EXPECT_TRUE(std::filesystem::exists(expected));
    EXPECT_TRUE(folder_entries(get_temp_path()).empty());
}

TEST_F(MediaExtractorTest, AnArgumentTheProgramRefusesIsReportedInItsWords) {
    MediaExtractorOptions options;
    options.extraction_args = "--no-such-option";
    const MediaExtractor extractor(options);
    EXPECT_ERROR(extractor.check_arguments(), AudioProviderError,
                 "yt-dlp does not accept the extraction arguments \"--no-such-option\": "
                 "yt-dlp: error: no such option: --no-such-option. Correct them or leave them out "
                 "(--extraction-args, or extraction_args in the configuration file).");
    // Later calls fail with the program's words too, not with a missing count.
    const std::string url = media().watch_url("counted");
    EXPECT_ERROR((void)extractor.view_counts({url}), AudioProviderError,
                 "yt-dlp download error - " + url + ": yt-dlp: error: no such option: --no-such-option");
    // Building a provider with such arguments fails at once.
    AudioProviderArgs args;
    // Here the option exists but its value is not a number, so values have to be checked too, not
    // only option names.
    args.extraction_args = "--retries many";
    // The braces are needed: AudioProvider(args) as a statement would declare a new variable named
    // args and not construct a provider from the arguments.
    EXPECT_THROW(AudioProvider{args}, AudioProviderError);

    options.extraction_args = "--no-part --limit-rate 1M";
    EXPECT_NO_THROW(MediaExtractor(options).check_arguments());
}

TEST_F(MediaExtractorTest, EveryHandlerOptionIsUnderstoodByTheProgram) {
    TempDir files;
    const auto cookies = files.path() / "cookies.txt";
    // The temporary stream is destroyed at the end of this statement, so the cookie file is
    // complete on disk before the program reads it.
    std::ofstream(cookies) << "# Netscape HTTP Cookie File\n";
    MediaExtractorOptions options;
    options.format = format_selector("opus");
    options.cookie_file = cookies;
    options.retries = 2;
    // The media site doubles as the proxy: requests then name the whole link.
    options.proxy = media().base_url();
    options.sponsorblock_remove = {"sponsor", "intro"};
    options.remove_chapters = {"(?i)intro"};
    MediaExtractor extractor(options);
    // The site is shared by the suite, so requests of earlier tests are dropped; otherwise front()
    // might show one of those.
    media().clear_requests();

    const MediaInfo info = extractor.extract_info(media().watch_url("counted"));

    EXPECT_EQ(info.view_count, 4321);
    const auto requests = media().requests();
    ASSERT_FALSE(requests.empty());
    // A client names the whole link only when it talks to a proxy; a direct request would start
    // with "/". So this shows that the proxy option took effect.
    EXPECT_THAT(requests.front().target, StartsWith("http://"));
}

TEST_F(MediaExtractorTest, ConcurrentDownloadsOnOneHandler) {
    MediaExtractor extractor;
    // Guards both finished and failure, since the hook and the handlers below run on two threads.
    std::mutex mutex;
    std::set<std::string> finished;
    extractor.add_progress_hook([&](const DownloadProgress& progress) {
        std::lock_guard lock(mutex);
        if (progress.status == "finished" && progress.filename) {
            finished.insert(std::filesystem::path(*progress.filename).filename().string());
        }
    });
    MediaInfo first, second;
    std::exception_ptr failure;
    auto download = [&](const std::string& id, MediaInfo& into) {
        try {
            into = extractor.extract_info(media().watch_url(id), true);
        } catch (...) {
            std::lock_guard lock(mutex);
            // An exception that leaves a thread's function ends the whole process, so it is stored
            // here and rethrown on the test's thread after the joins. If both downloads fail, the
            // later one is reported.
            failure = std::current_exception();
        }
    };
    // std::thread copies its arguments, so std::ref is needed for the result to land in first.
    // Each thread writes its own record, which therefore needs no lock until the joins make both
    // readable here.
    std::thread one(download, "tone", std::ref(first));
    std::thread two(download, "short", std::ref(second));
    one.join();
    two.join();
    if (failure) std::rethrow_exception(failure);

    EXPECT_EQ(first.filepath, get_temp_path() / "tone.m4a");
    EXPECT_EQ(second.filepath, get_temp_path() / "short.m4a");
    EXPECT_EQ(finished, (std::set<std::string>{"short.m4a", "tone.m4a"}));
}

}  // namespace
}  // namespace tunara
