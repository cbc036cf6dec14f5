// Hidden partial files beside the output, the removal of leftovers of ended
// runs, and songs that share one source.
#include "pipeline_fixture.hpp"
#include "tunara/download/detail/pipeline.hpp"
#include "tunara/download/output_files.hpp"
#include "tunara/net/endpoints.hpp"

#include <gmock/gmock.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;
using test::FakeDownload;
using test::PipelineTest;

// The id of a process that has ended.
long ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST(PartialFiles, HiddenBesideTheOutputWithItsExtensionAndOwner) {
    const fs::path a = partial_path("/music/Artist - Title.mp3");
    const fs::path b = partial_path("/music/Artist - Title.mp3");
    EXPECT_EQ(a.parent_path(), fs::path("/music"));
    EXPECT_EQ(a.extension(), ".mp3");
    EXPECT_TRUE(a.filename().string().starts_with(".Artist - Title.tunara-"));
    EXPECT_EQ(partial_file_owner(a.filename().string()), static_cast<long>(::getpid()));
    // Two songs of one process never share one.
    EXPECT_NE(a, b);
}

TEST(PartialFiles, LongNamesAreCutToFitAtACharacterBoundary) {
    std::string stem;
    for (int i = 0; i < 90; ++i) stem += "\xE6\x97\xA5";  // 270 bytes
    const fs::path partial = partial_path(fs::path("/music") / (stem + ".flac"));
    const std::string name = partial.filename().string();
    EXPECT_LE(name.size(), 255U);
    EXPECT_EQ(partial.extension(), ".flac");
    EXPECT_EQ(partial_file_owner(name), static_cast<long>(::getpid()));
    // Whole characters only: the stem part is a run of complete 3-byte sequences.
    const std::string cut = name.substr(1, name.find(".tunara-") - 1);
    EXPECT_EQ(cut.size() % 3, 0U);
    EXPECT_EQ(stem.compare(0, cut.size(), cut), 0);
}

TEST(PartialFiles, OwnerIsReadFromPartialNamesOnly) {
    const std::pair<std::string, std::optional<long>> cases[] = {
        {".Title.tunara-4242-1.mp3", 4242},
        {".A.tunara-b.tunara-17-3.m4a", 17},
        {".Title.tunara-4242-1", 4242},
        {"Title.tunara-4242-1.mp3", std::nullopt},   // not hidden
        {".Title.tunara-4242.mp3", std::nullopt},    // no sequence number
        {".Title.tunara-x-1.mp3", std::nullopt},
        {".Title.tunara-0-1.mp3", std::nullopt},
        {".Title.mp3.a1b2c3", std::nullopt},          // another writer's temporary file
        {".tunara-12-1.mp3", std::nullopt},           // no stem
    };
    for (const auto& [name, owner] : cases) {
        EXPECT_EQ(partial_file_owner(name), owner) << name;
    }
}

TEST(PartialFiles, LeftoversOfEndedRunsAreRemovedAndLiveOnesKept) {
    test::TempDir folder;
    const long dead = ended_process();
    const std::string mine = ".Mine.tunara-" + std::to_string(::getpid()) + "-1.mp3";
    const std::string stale = ".Old.tunara-" + std::to_string(dead) + "-7.mp3";
    for (const auto& name : {mine, stale, std::string("Old.mp3"), std::string(".hidden")}) {
        std::ofstream(folder.path() / name) << "x";
    }
    const auto removed = remove_stale_partial_files(folder.path());

    EXPECT_THAT(removed, ElementsAre(folder.path() / stale));
    EXPECT_THAT(test::files_in(folder.path()),
                ElementsAre(".Mine.tunara-" + std::to_string(::getpid()) + "-1.mp3", ".hidden",
                            "Old.mp3"));
    EXPECT_THAT(remove_stale_partial_files(folder.path() / "missing"), IsEmpty());
}

TEST(PartialFiles, AnUnpublishedFileGoesAwayAndAPublishedOneReplacesTheTarget) {
    test::TempDir folder;
    const fs::path target = folder.path() / "Song.mp3";
    std::ofstream(target) << "old";
    {
        PartialFile dropped(partial_path(target));
        std::ofstream(dropped.path()) << "half";
    }
    {
        PartialFile kept(partial_path(target));
        std::ofstream(kept.path()) << "new";
        kept.publish(target);
    }
    EXPECT_THAT(test::files_in(folder.path()), ElementsAre("Song.mp3"));
    EXPECT_EQ(test::read_file(target), "new");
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
    const std::string stale = ".Other.tunara-" + std::to_string(ended_process()) + "-1.m4a";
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
