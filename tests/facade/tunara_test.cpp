// The Tunara facade in this process, against the world of fake services:
// one per process, the songs of a query, their download links.

#include "e2e/e2e_world.hpp"
#include "fake_world/fake_world.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/facade/asio_event_loop.hpp"
#include "tunara/facade/tunara.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "tunara/types/song_json.hpp"
#include "fake_world/shared_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tunara {
namespace {

using test::FakeWorld;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;
using namespace test::e2e;

// Every service of this process at the world, for the life of the object.
class WorldEndpoints {
public:
    // Walks the program's endpoint table and looks each variable up in the world's environment, so
    // an endpoint the world has no entry for keeps the URL it had.
    explicit WorldEndpoints(const FakeWorld& world) {
        const auto environment = world.environment();
        for (const EndpointInfo& info : endpoint_table()) {
            const auto found = environment.find(std::string(info.variable));
            if (found != environment.end()) set_endpoint_url(info.endpoint, found->second);
        }
    }
    // Endpoint URLs are state of the whole process, so the reset undoes them for whatever runs
    // next. Copying is deleted because a copy's end would reset the URLs under the object still in
    // use.
    ~WorldEndpoints() { reset_endpoints(); }
    WorldEndpoints(const WorldEndpoints&) = delete;
    WorldEndpoints& operator=(const WorldEndpoints&) = delete;
};

const std::string CLIENT_ID(test::FakeSpotify::CLIENT_ID);
const std::string CLIENT_SECRET(test::FakeSpotify::CLIENT_SECRET);

class TunaraFacade : public test::SharedWorldSuite<TunaraFacade> {
protected:
    // A client left over from another test would make the first Tunara of this one throw, hence a
    // reset on both sides of each test.
    void SetUp() override { SpotifyClient::reset_for_testing(); }
    void TearDown() override { SpotifyClient::reset_for_testing(); }

    // Switches lyrics off for the tests that use it by adding an empty provider list behind the
    // caller's own settings.
    static Tunara make(DownloaderOptionalOptions settings = {}) {
        settings.emplace_back("lyrics_providers", std::vector<std::string>{});
        return Tunara(CLIENT_ID, CLIENT_SECRET, false, "", true, true, settings);
    }
    static std::string link(std::string_view id) { return FakeWorld::track_link(id); }

    // Members are destroyed in reverse order, so the endpoints are reset while the temporary home
    // still exists. Both are in place before SetUp() and before a test body makes its Tunara.
    test::TempHome home_;
    WorldEndpoints endpoints_{world()};
};

TEST_F(TunaraFacade, ASecondTunaraFailsAtTheSpotifyClientBeforeItMakesADownloader) {
    const Tunara first = make();
    // Settings no downloader accepts: had the second one got as far as its
    // downloader, this would be a DownloaderError.
    try {
        Tunara second(CLIENT_ID, CLIENT_SECRET, false, "", true, true,
                      DownloaderOptionalOptions{{"audio_providers", std::vector<std::string>{}}});
        FAIL() << "the second Tunara was made";
    } catch (const SpotifyError& error) {
        EXPECT_STREQ(error.what(), "A spotify client has already been initialized");
    }
    // The failed construction left the first object as it was, with the default provider, since
    // make() names none.
    EXPECT_EQ(first.settings().audio_providers, std::vector<std::string>{"youtube-music"});
}

TEST_F(TunaraFacade, TakesCompleteOrPartialSettingsAndTheCallersLoop) {
    {
        // A partial set: the rest are the defaults. The handle of a loop of
        // its own needs no Asio on the caller's side.
        const EventLoop own;
        // The monostate stands for a format without a value; the check below shows that the
        // default, mp3, takes its place.
        Tunara tunara(CLIENT_ID, CLIENT_SECRET, false, "", true, true,
                      DownloaderOptionalOptions{{"threads", std::int64_t{2}},
                                                {"format", std::monostate{}},
                                                {"lyrics_providers", std::vector<std::string>{}}},
                      own);
        EXPECT_EQ(tunara.settings().threads, 2);
        EXPECT_EQ(tunara.settings().format, "mp3");
        // Without this check the comparison after it could pass with two null pointers.
        ASSERT_NE(asio_context(own), nullptr);
        EXPECT_EQ(tunara.downloader().loop(), asio_context(own));
    }
    // Another Tunara follows in the same test, and a client still in place would make its
    // constructor throw, as the test above shows.
    SpotifyClient::reset_for_testing();
    DownloaderOptions complete = DOWNLOADER_OPTIONS();
    complete.format = "flac";
    // This construction bypasses make(), so the lyrics providers have to be emptied by hand.
    complete.lyrics_providers.clear();
    const auto context = std::make_shared<boost::asio::io_context>();
    Tunara tunara(CLIENT_ID, CLIENT_SECRET, false, "", true, true, complete,
                  event_loop_of(context));
    EXPECT_EQ(tunara.settings().format, "flac");
    // Compares pointers: the downloader has to run on the caller's very context, not on one of its
    // own.
    EXPECT_EQ(tunara.downloader().loop(), context);
}

TEST_F(TunaraFacade, DownloadUrlsLeaveOutASongNoProviderFindsAndLogItOnce) {
    Tunara tunara = make();
    const std::vector<Song> songs =
        tunara.search({link(SIGNAL_FIRES), link(UNDERTOW), link(COLD_MERIDIAN)});
    ASSERT_EQ(songs.size(), 3u);
    // Looked up by ID, so the test does not depend on the order in which search() returns the
    // songs.
    const auto undertow = std::find_if(songs.begin(), songs.end(), [](const Song& song) {
        return song.song_id == std::string(UNDERTOW);
    });
    ASSERT_NE(undertow, songs.end());

    // Starts after the search, so that the single line expected below can only come from
    // get_download_urls().
    const test::LogCapture log("tunara.facade");
    const std::vector<std::string> urls = tunara.get_download_urls(songs);

    const auto watch = world().watch_links();  // Signal Fires, Cold Meridian, ...
    EXPECT_THAT(urls, UnorderedElementsAreArray({watch[0], watch[1]}));
    // The whole song, so that a caller can tell which one has no link.
    EXPECT_THAT(log.lines(), ElementsAre("ERROR: " + song_to_json(*undertow).dump() +
                                         " generated an exception: No results found for song: " +
                                         undertow->display_name()));
}

TEST_F(TunaraFacade, DownloadsGiveEachSongItsFileOrNone) {
    const test::TempDir music;
    // The template turns the title "Signal Fires" into "Signal Fires.mp3". The folder is declared
    // before the Tunara and therefore outlives it.
    Tunara tunara = make({{"output", (music.path() / "{title}.{output-ext}").string()}});
    const std::vector<Song> songs = tunara.search({link(UNDERTOW), link(SIGNAL_FIRES)});
    ASSERT_EQ(songs.size(), 2u);

    const std::vector<DownloadResult> results = tunara.download_songs(songs);
    ASSERT_EQ(results.size(), 2u);
    // Results line up with the songs by index. A song that fails keeps its place, with an empty
    // path, whereas get_download_urls() drops it.
    for (std::size_t index = 0; index < songs.size(); ++index) {
        EXPECT_EQ(results[index].song.song_id, songs[index].song_id);
        if (songs[index].song_id == std::string(UNDERTOW)) {
            EXPECT_EQ(results[index].path, std::nullopt);
        } else {
            EXPECT_EQ(results[index].path, music.path() / "Signal Fires.mp3");
        }
    }
    EXPECT_TRUE(std::filesystem::exists(music.path() / "Signal Fires.mp3"));

    const Song& found = songs[0].song_id == std::string(SIGNAL_FIRES) ? songs[0] : songs[1];
    // With the batch's file gone, the single download cannot simply come upon it.
    std::filesystem::remove(music.path() / "Signal Fires.mp3");
    const DownloadResult one = tunara.download(found);
    EXPECT_EQ(one.path, music.path() / "Signal Fires.mp3");
    EXPECT_EQ(one.song.download_url, world().watch_links()[0]);
}

// Answers at once for every song but the first, which it finds last.
class SlowFirst : public AudioProvider {
public:
    std::optional<std::string> search(const Song& song, bool) override {
        // The pause gives the other two songs ample time to finish first, provided they run on
        // other threads.
        if (song.name == "Signal Fires")
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Putting the name into the URL lets the test tell which song an answer belongs to.
        return "https://audio.test/" + song.name.value_or("");
    }
    MediaInfo get_download_metadata(const std::string&, bool) override { return {}; }
    std::string name() const override { return "SlowFirst"; }
};

TEST_F(TunaraFacade, DownloadUrlsComeInTheOrderTheirSearchesFinish) {
    // Three threads for three songs: with one, the searches would run in turn and the slow song,
    // being first in the list, would also finish first.
    Tunara tunara = make({{"threads", std::int64_t{3}}});
    // The real providers go, so that SlowFirst alone answers and no search reaches the world.
    tunara.downloader().audio_providers().clear();
    tunara.downloader().audio_providers().push_back(std::make_unique<SlowFirst>());
    Song first, second, third;
    first.name = "Signal Fires";
    second.name = "Cold Meridian";
    third.name = "Northbound Static";
    const auto urls = tunara.get_download_urls({first, second, third});
    ASSERT_EQ(urls.size(), 3u);
    // The two quick songs race each other, so only the last place is certain.
    EXPECT_EQ(urls.back(), "https://audio.test/Signal Fires");
}

}  // namespace
}  // namespace tunara
