// How a download reaches its output path: moved or converted, with which
// bitrate, and what a failed conversion or tagging leaves behind.
#include "pipeline_fixture.hpp"
#include "support/scoped_env.hpp"
#include "tunara/base/partial_files.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <gmock/gmock.h>
#include <unistd.h>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;
using test::FakeDownload;
using test::FakeFFmpeg;
using test::PipelineTest;

// The bitrate words of a conversion: "-b:a X" or "-q:a X", none when absent.
std::vector<std::string> bitrate_words(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-b:a" || arguments[i] == "-q:a") {
            return {arguments[i], arguments[i + 1]};
        }
    }
    return {};
}

struct DeliveryCase {
    std::string what;
    std::string first_provider;
    SettingValue bitrate;
    std::string source_ext;
    std::optional<double> abr;
    std::string format;
    bool converted;
    std::vector<std::string> bitrate_args;
};

class PipelineDelivery : public PipelineTest {};

TEST_F(PipelineDelivery, MoveOrConvertAndTheBitrateArgument) {
    const DeliveryCase cases[] = {
        {"same extension, bitrate unset", "youtube-music", {}, "m4a", 129.5, "m4a", false, {}},
        {"same extension, auto", "youtube-music", std::string("auto"), "m4a", 129.5, "m4a", false, {}},
        {"same extension from Piped", "piped", {}, "m4a", 129.5, "m4a", true, {"-b:a", "129k"}},
        {"Piped with disable", "piped", std::string("disable"), "m4a", 129.5, "m4a", false, {}},
        {"auto with the source's bitrate", "youtube-music", std::string("auto"), "m4a", 160.9, "mp3",
         true, {"-b:a", "160k"}},
        // ffmpeg refuses "-b:a copy": no bitrate option at all instead.
        {"auto without the source's bitrate", "youtube-music", std::string("auto"), "m4a", {}, "mp3",
         true, {}},
        {"unset with a zero bitrate", "youtube-music", {}, "m4a", 0.0, "mp3", true, {}},
        {"Piped, unset, no bitrate known", "piped", {}, "m4a", {}, "m4a", true, {}},
        {"disable", "youtube-music", std::string("disable"), "m4a", 129.5, "mp3", true, {}},
        {"explicit bitrate, same extension", "youtube-music", std::string("128k"), "m4a", 129.5,
         "m4a", true, {"-b:a", "128k"}},
        {"quality level from a config file", "youtube-music", std::int64_t{5}, "mp3", {}, "mp3",
         true, {"-q:a", "5"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string title = "Song " + std::to_string(n++);
        const std::string link = std::string(LINK) + std::to_string(n);
        source().downloads[link] =
            FakeDownload{.id = "vid" + std::to_string(n), .ext = c.source_ext, .abr = c.abr};
        auto options = settings();
        options.bitrate = c.bitrate;
        options.format = c.format;
        options.create_skip_file = true;
        options.audio_providers = {c.first_provider};
        auto& dl = downloader(options);
        Song song = PipelineTest::song(title);
        song.download_url = link;
        const auto calls_before = ffmpeg_calls().size();
        auto result = dl.search_and_download(song);

        ASSERT_EQ(result.path, output_of(title, c.format)) << testing::PrintToString(dl.errors());
        const auto calls = ffmpeg_calls();
        ASSERT_EQ(calls.size() - calls_before, c.converted ? 1U : 0U);
        if (c.converted) {
            EXPECT_EQ(bitrate_words(calls.back()), c.bitrate_args);
        }
        // The marker for later runs goes with conversions only.
        EXPECT_EQ(fs::exists(output_of(title, c.format).string() + ".skip"), c.converted);
        // The temporary download is gone either way.
        EXPECT_FALSE(fs::exists(get_temp_path() / ("vid" + std::to_string(n) + "." + c.source_ext)));
        const auto tags = get_file_metadata(*result.path);
        ASSERT_TRUE(tags);
        EXPECT_EQ((*tags)["name"], title);
    }
}

TEST_F(PipelineDelivery, ConvertsIntoAHiddenFileBesideTheOutputAndRenamesItLast) {
    auto options = settings();
    options.format = "mp3";
    auto result = downloader(options).search_and_download(song());

    ASSERT_TRUE(result.path);
    const auto calls = ffmpeg_calls();
    ASSERT_THAT(calls, SizeIs(1));
    const fs::path written = calls.front().back();
    EXPECT_EQ(written.parent_path(), music());
    EXPECT_EQ(partial_file_owner(written.filename().string()), ::getpid());
    EXPECT_EQ(written.extension(), ".mp3");
    EXPECT_THAT(music_files(), ElementsAre("Artist - Title.mp3"));
}

TEST_F(PipelineDelivery, FailedConversionLeavesAReportAndNoFile) {
    use_ffmpeg(FakeFFmpeg::fail);
    auto options = settings();
    options.format = "mp3";
    options.create_skip_file = true;
    auto& dl = downloader(options);
    auto result = dl.search_and_download(song());

    EXPECT_FALSE(result.path);
    const auto reports = test::files_in(get_errors_path());
    ASSERT_THAT(reports, SizeIs(1));
    EXPECT_THAT(reports.front(), StartsWith("ffmpeg_error_"));
    const fs::path report = get_errors_path() / reports.front();
    const std::string text = test::read_file(report);
    EXPECT_THAT(text, StartsWith("### return_code:\n1\n\n### arguments:\n['-nostdin', "));
    EXPECT_THAT(text, HasSubstr("### error:\nDuration: 00:00:01.00\nConversion failed!\n\n"));
    // The skip marker is written whatever the outcome; the partial output is not kept.
    EXPECT_THAT(music_files(), ElementsAre("Artist - Title.mp3.skip"));
    EXPECT_THAT(test::files_in(get_temp_path()), IsEmpty());
    EXPECT_THAT(dl.errors(),
                ElementsAre(*song().url +
                            " - FFmpegError: Failed to convert Artist - Title (ffmpeg ended with "
                            "exit status 1), you can find error here: " +
                            report.string()));
    EXPECT_EQ(events().back(), "Error");
}

TEST_F(PipelineDelivery, FailuresInTheSameSecondEachPointAtAReportOfTheirOwn) {
    use_ffmpeg(FakeFFmpeg::fail);
    auto options = settings();
    options.format = "mp3";
    auto& dl = downloader(options);
    // Three failures within a few milliseconds: at least two share a second.
    for (const std::string title : {"One", "Two", "Three"}) {
        Song song = PipelineTest::song(title);
        song.download_url = LINK;
        EXPECT_FALSE(dl.search_and_download(song).path);
    }

    EXPECT_THAT(test::files_in(get_errors_path()), SizeIs(3));
    const auto errors = dl.errors();
    ASSERT_THAT(errors, SizeIs(3));
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string title = std::vector<std::string>{"One", "Two", "Three"}[i];
        SCOPED_TRACE(title);
        // Each line names a report whose arguments are its own song's.
        const std::string& line = errors[i];
        const std::string here = "you can find error here: ";
        ASSERT_THAT(line, HasSubstr(here));
        const std::string report = line.substr(line.find(here) + here.size());
        EXPECT_THAT(test::read_file(report), HasSubstr("Artist - " + title + "."));
    }
}

TEST_F(PipelineDelivery, ConversionThatLeavesACutFileFailsAndPublishesNothing) {
    use_ffmpeg(FakeFFmpeg::cut_short);
    auto options = settings();
    options.format = "mp3";
    auto& dl = downloader(options);
    auto result = dl.search_and_download(song());

    EXPECT_FALSE(result.path);
    EXPECT_THAT(music_files(), IsEmpty());
    ASSERT_THAT(dl.errors(), SizeIs(1));
    // The sample plays a second, and some padding.
    EXPECT_THAT(dl.errors().front(),
                HasSubstr(" - DownloaderError: The file made for Artist - Title plays 1."));
    EXPECT_THAT(dl.errors().front(),
                HasSubstr(" s of 60.0 s: it was cut short while it was written, so it "
                          "was not saved as " +
                          output_of("Title", "mp3").string() + "."));
}

TEST_F(PipelineDelivery, FailedTaggingLeavesNoFileAtTheOutputPath) {
    use_ffmpeg(FakeFFmpeg::garbage);
    auto options = settings();
    options.bitrate = std::string("128k");
    auto& dl = downloader(options);
    auto result = dl.search_and_download(song());

    EXPECT_FALSE(result.path);
    // Skip mode would take any file there for a finished song.
    EXPECT_THAT(music_files(), IsEmpty());
    EXPECT_THAT(dl.errors(),
                ElementsAre(*song().url + " - MetadataError: Failed to embed metadata to the song: "
                                          "Unable to load file."));
}

struct FailureCase {
    std::string what;
    std::function<void(test::FakeSource&, Downloader&, DownloadJob&, Song&)> arrange;
    std::string error_line;  // after "<url> - "
};

TEST_F(PipelineDelivery, EachFailureBecomesOneErrorLineNamedByItsType) {
    const FailureCase cases[] = {
        {"no provider finds the song",
         [](test::FakeSource&, Downloader& dl, DownloadJob&, Song&) {
             dl.audio_providers().clear();
             dl.audio_providers().push_back(std::make_unique<test::FakeSearchProvider>(std::nullopt));
         },
         "LookupError: No results found for song: Artist - Title"},
        {"the extractor answers with no record",
         [](test::FakeSource& source, Downloader&, DownloadJob&, Song&) {
             source.downloads[LINK] = FakeDownload{.id = ""};
         },
         "DownloaderError: yt-dlp failed to get metadata for: Title - Artist"},
        {"the download fails",
         [](test::FakeSource& source, Downloader&, DownloadJob&, Song&) {
             source.downloads[LINK] = FakeDownload{
                 .fail = [] { throw AudioProviderError("yt-dlp download error - x: gone"); }};
         },
         "AudioProviderError: yt-dlp download error - x: gone"},
        {"the output folder of the job cannot be made",
         [this](test::FakeSource&, Downloader&, DownloadJob& job, Song&) {
             std::ofstream(music() / "blocked") << "a file, not a folder";
             job.output = (music() / "blocked" / "{title}.{output-ext}").string();
         },
         "DownloaderError: Cannot create the folder " + (music() / "blocked").string() +
             ": Not a directory. Check the output setting and the permissions on that path."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& dl = downloader();
        Song song = PipelineTest::song();
        DownloadJob job;
        c.arrange(source(), dl, job, song);
        auto result = dl.search_and_download(song, job);

        EXPECT_FALSE(result.path);
        EXPECT_THAT(dl.errors(), ElementsAre(*song.url + " - " + c.error_line));
        EXPECT_EQ(events().back(), "Error");
        EXPECT_EQ(dl.progress_handler()->overall_completed_tasks(), 1);
        source().downloads[LINK] = FakeDownload{};
    }
}

// With the real ffmpeg: "-b:a copy" would be refused, so an automatic
// bitrate without a known source bitrate must convert all the same.
TEST_F(PipelineDelivery, RealFFmpegConvertsWithAndWithoutTheSourceBitrate) {
    const std::optional<double> abrs[] = {std::nullopt, 129.5};
    int n = 0;
    for (const auto& abr : abrs) {
        SCOPED_TRACE(abr ? "with abr" : "without abr");
        const std::string title = "Real " + std::to_string(n++);
        const std::string link = std::string(LINK) + "&real=" + std::to_string(n);
        source().downloads[link] = FakeDownload{.id = "real" + std::to_string(n), .ext = "m4a", .abr = abr};
        auto options = settings();
        options.ffmpeg = "ffmpeg";
        options.format = "mp3";
        options.bitrate = std::string("auto");
        auto& dl = downloader(options);
        Song song = PipelineTest::song(title);
        song.download_url = link;
        auto result = dl.search_and_download(song);

        ASSERT_TRUE(result.path) << testing::PrintToString(dl.errors());
        const auto tags = get_file_metadata(*result.path);
        ASSERT_TRUE(tags);
        EXPECT_EQ((*tags)["name"], title);
        EXPECT_THAT(test::files_in(get_errors_path()), IsEmpty());
    }
}

TEST_F(PipelineDelivery, FinishedSongsCarryTheirLinkAndJoinTheirKnownFiles) {
    auto& dl = downloader();
    Song song = PipelineTest::song();
    auto result = dl.search_and_download(song);

    ASSERT_TRUE(result.path);
    EXPECT_EQ(result.song.download_url, LINK);
    EXPECT_EQ(result.song.lyrics, "Some lyrics");
    EXPECT_THAT(events(), ElementsAre("Converting", "Embedding metadata", "Done"));
    // The song had no entry among the known files, so it gets none.
    EXPECT_THAT(dl.known_files(*song.url), IsEmpty());
}

}  // namespace
}  // namespace tunara
