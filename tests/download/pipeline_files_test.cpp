// The removal of partial files that ended runs left in the output folder,
// and songs that share one source.
#include "pipeline_fixture.hpp"
#include "support/ended_process.hpp"
#include "tunara/download/detail/pipeline.hpp"
#include "tunara/net/endpoints.hpp"

#include <gmock/gmock.h>
#include <thread>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::FakeDownload;
using test::PipelineTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Duplicates of a song that lie outside the output folder are the user's:
// the pipeline deletes and moves only those inside it.
TEST(DuplicatesToTouch, OnlyThoseInsideTheOutputFolder) {
    test::LogCapture log("tunara", 10);
    const std::vector<fs::path> found = {"/srv/music/A - T.m4a", "/srv/music/x/../A - T.flac",
                                         "/srv/music/../A - T.m4a", "/srv/other/A - T.m4a"};
    EXPECT_THAT(detail::inside_output_folder(found, "/srv/music/{artists} - {title}.{output-ext}"),
                ElementsAre(found[0], found[1]));
    ASSERT_THAT(log.messages(), SizeIs(2));
    EXPECT_THAT(log.messages()[0], HasSubstr("Refusing to touch /srv/music/../A - T.m4a"));
    EXPECT_THAT(log.messages()[1], HasSubstr("Refusing to touch /srv/other/A - T.m4a"));
}

// Sponsor segments exist for YouTube videos only; the pipeline asks for them
// when the link is on either YouTube base or the extractor says so.
TEST(SponsorSegmentSources, YouTubeByLinkOrByExtractor) {
    struct Case {
        std::string url;
        std::string record;
        bool youtube;
        std::string video_id;
    };
    const Case cases[] = {
        {youtube_watch_url("abc"), "{}", true, "abc"},
        {youtube_music_watch_url("abc"), "{}", true, "abc"},
        {endpoint_url(Endpoint::piped, "/watch?v=abc"), R"({"extractor_key": "Youtube"})", true, "abc"},
        {endpoint_url(Endpoint::soundcloud, "/artist/track"), R"({"extractor": "soundcloud"})", false, "rec"},
        {endpoint_url(Endpoint::bandcamp, "/track/x"), "not json", false, "rec"},
    };
    for (const auto& c : cases) {
        MediaInfo info;
        info.id = "rec";
        info.json = c.record;
        EXPECT_EQ(detail::is_youtube_source(c.url, info), c.youtube) << c.url;
        EXPECT_EQ(detail::youtube_video_id(c.url, info), c.video_id) << c.url;
    }
}

class PipelineFiles : public PipelineTest {};

TEST_F(PipelineFiles, WritingIntoAFolderFirstClearsLeftoversOfEndedRuns) {
    const std::string stale = test::stale_partial_name("Other", ".m4a");
    std::ofstream(music() / stale) << "half a file";
    auto result = downloader().search_and_download(song());

    ASSERT_TRUE(result.path);
    EXPECT_THAT(music_files(), ElementsAre("Artist - Title.m4a"));
}

// Songs that resolve to one source share one temporary file: the second must
// not download it while the first still moves it away or deletes it.
TEST_F(PipelineFiles, SongsOfTheSameSourceTakeTurns) {
    const std::string links[] = {"https://media.test/watch?v=same",
                                 "https://other.test/watch?list=x&v=same"};
    for (const auto& link : links) {
        source().downloads[link] = FakeDownload{
            .id = "same", .ext = "m4a", .during = [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }};
    }
    auto& dl = downloader();
    std::vector<DownloadResult> results(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            Song song = PipelineTest::song("Song " + std::to_string(i));
            song.download_url = links[i];
            results[static_cast<std::size_t>(i)] = dl.search_and_download(song);
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(source().most_in_flight.load(), 1);
    EXPECT_THAT(dl.errors(), IsEmpty());
    EXPECT_TRUE(results[0].path);
    EXPECT_TRUE(results[1].path);
    EXPECT_THAT(music_files(), ElementsAre("Artist - Song 0.m4a", "Artist - Song 1.m4a"));
}

TEST_F(PipelineFiles, SongsOfDifferentSourcesRunSideBySide) {
    std::atomic<int> arrived{0};
    const auto meet = [&arrived] {
        ++arrived;
        // Each waits until the other is inside its download too (or gives up).
        for (int i = 0; i < 200 && arrived.load() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    source().downloads["https://media.test/watch?v=one"] = FakeDownload{.id = "one", .during = meet};
    source().downloads["https://media.test/watch?v=two"] = FakeDownload{.id = "two", .during = meet};
    auto& dl = downloader();
    std::vector<std::thread> threads;
    for (const std::string id : {"one", "two"}) {
        threads.emplace_back([&, id] {
            Song song = PipelineTest::song(id);
            song.download_url = "https://media.test/watch?v=" + id;
            dl.search_and_download(song);
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(source().most_in_flight.load(), 2);
    EXPECT_THAT(dl.errors(), IsEmpty());
}

}  // namespace
}  // namespace tunara
