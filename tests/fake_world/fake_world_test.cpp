// The fake world itself, seen through tunara's own clients: its Spotify
// resolves songs completely, its YouTube Music finds exactly the songs
// that have a recording, its links lead to audio, its lyrics service
// answers for its songs, and every service variable stays on loopback.

#include "e2e/e2e_world.hpp"
#include "fake_world/fake_world.hpp"

#include "support/temp_home.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/providers/audio/media_extractor.hpp"
#include "tunara/providers/audio/ytmusic.hpp"
#include "tunara/providers/lyrics/synced.hpp"
#include "tunara/types/song.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "fake_world/shared_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunara::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace e2e;

// These tests share one world, so a test must not change what the others rely on, and must allow
// for what they have already done to it.
class FakeWorldTest : public SharedWorldSuite<FakeWorldTest> {
public:
    static std::unique_ptr<FakeWorld> make_world() {
        return std::make_unique<FakeWorld>(e2e_world(1.0));
    }

protected:
    // Unlike the world, these two are new for each test; by their order the home is made before
    // the client and outlives it.
    TempHome home_;
    FakeSpotifyClient spotify_client_;

private:
};

TEST_F(FakeWorldTest, ItsSpotifyResolvesASongCompletelyWithACoverItServes) {
    const Song song = Song::from_url(FakeWorld::track_link(SIGNAL_FIRES));
    EXPECT_EQ(song.name, "Signal Fires");
    ASSERT_TRUE(song.artists);
    EXPECT_THAT(*song.artists, ElementsAre("Orla Penhallow", "Bram Okafor"));
    EXPECT_EQ(song.album_name, "Paper Fleet");
    // The album's artist, a single name, though the song itself has two.
    EXPECT_EQ(song.album_artist, "Orla Penhallow");
    EXPECT_EQ(song.track_number, 1);
    EXPECT_EQ(song.tracks_count, 3);
    EXPECT_EQ(song.isrc, "QZE2E2200001");
    // Whole seconds again, after the service has sent them as 187 times 1000 milliseconds.
    EXPECT_EQ(song.duration, 187);
    EXPECT_EQ(song.date, "2022-04-08");
    EXPECT_EQ(song.publisher, "Driftwood Tapes");
    // The description gives genres to the album, but the service keeps them with the artists, so
    // this value shows that the artist was looked up as well.
    EXPECT_EQ(song.genres, std::optional(std::vector<std::string>{"chamber pop"}));
    ASSERT_TRUE(song.cover_url);
    EXPECT_THAT(*song.cover_url, StartsWith(world().media().base_url()));
    const HttpResponse cover = http_request({.url = *song.cover_url});
    EXPECT_EQ(cover.status, 200);
    EXPECT_THAT(cover.body, StartsWith("\xFF\xD8"));  // a JPEG
}

TEST_F(FakeWorldTest, ItsYouTubeMusicFindsTheSongsWithARecordingAndNoOther) {
    YouTubeMusic provider;
    for (const auto id : {SIGNAL_FIRES, COLD_MERIDIAN, LITTLE_LIGHTHOUSE, NORTHBOUND}) {
        SCOPED_TRACE(id);
        const auto url = provider.search(Song::from_url(FakeWorld::track_link(id)));
        ASSERT_TRUE(url);
        EXPECT_EQ(*url, world().ytmusic().url("/watch?v=" + world().video_id(id)));
    }
    EXPECT_EQ(world().video_id(UNDERTOW), "");
    // Undertow resolves on Spotify like the others, so the empty answer comes from the search
    // alone.
    EXPECT_EQ(provider.search(Song::from_url(FakeWorld::track_link(UNDERTOW))), std::nullopt);
}

TEST_F(FakeWorldTest, ItsSongLinksLeadToTheRecordingsAudioAndDownloadsAreCounted) {
    TempDir folder;
    MediaExtractorOptions options;
    options.output_template = output_template_in(folder.path());
    const MediaExtractor extractor(std::move(options));
    // Another test may have fetched this recording from the shared world already, so only the
    // growth from here counts.
    const std::size_t before = world().downloads(NORTHBOUND);
    // Links come one per recording in song order, so index 3 is the fourth recording; the ID check
    // below confirms that it is Northbound's. The true asks for the file, not the information
    // alone.
    const MediaInfo info = extractor.extract_info(world().watch_links().at(3), true);
    EXPECT_EQ(info.id, world().video_id(NORTHBOUND));
    ASSERT_TRUE(info.filepath);
    EXPECT_TRUE(std::filesystem::is_regular_file(*info.filepath));
    EXPECT_GE(world().downloads(NORTHBOUND), before + 1);
    EXPECT_EQ(world().downloads(UNDERTOW), 0u);
}

TEST_F(FakeWorldTest, ItsLyricsServiceAnswersForItsSongsOnly) {
    Synced synced;
    const auto lyrics = synced.get_lyrics("Signal Fires", {"Orla Penhallow", "Bram Okafor"});
    ASSERT_TRUE(lyrics);
    EXPECT_THAT(*lyrics, HasSubstr("[00:01.10] Every beacon answering the light"));
    // Cold Meridian is a song of this world too, but the lyrics of Signal Fires must not be passed
    // off as its own.
    EXPECT_EQ(synced.get_lyrics("Cold Meridian", {"Orla Penhallow"}), std::nullopt);
}

TEST_F(FakeWorldTest, EveryServiceVariableIsSetAndStaysOnLoopback) {
    const auto variables = world().environment_list();
    // Fatal when it fails, because the loop indexes both lists with one counter.
    ASSERT_EQ(variables.size(), endpoint_table().size());
    for (std::size_t i = 0; i < variables.size(); ++i) {
        EXPECT_EQ(variables[i].first, endpoint_table()[i].variable);
        EXPECT_THAT(variables[i].second, StartsWith("http://127.0.0.1:")) << variables[i].first;
    }
}

}  // namespace
}  // namespace tunara::test

namespace tunara::test {
namespace {

// A world of its own: the recording it gains would change the shared one.
TEST(FakeWorldControl, ASongGainsItsRecordingWhileTheWorldRuns) {
    FakeWorld world(e2e::e2e_world(0.5));
    TempHome home;
    FakeSpotifyClient spotify_client;
    YouTubeMusic provider;
    const Song undertow = Song::from_url(FakeWorld::track_link(e2e::UNDERTOW));
    // The miss must come first, or the later hit would prove nothing. The same provider searches
    // both times, so it must also ask again and not hold on to its first answer.
    ASSERT_EQ(provider.search(undertow), std::nullopt);

    const auto post = [&](std::string_view song) {
        return http_request(
            {.method = "POST", .url = world.control_url() + "/recordings/" + std::string(song)});
    };
    EXPECT_EQ(post(e2e::UNDERTOW).status, 204);
    EXPECT_EQ(post(e2e::UNDERTOW).status, 204);  // once is enough; again changes nothing
    EXPECT_EQ(post("6NoSuchSong00000000000").status, 404);

    const auto url = provider.search(undertow);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, world.ytmusic().url("/watch?v=" + world.video_id(e2e::UNDERTOW)));
    TempDir folder;
    MediaExtractorOptions options;
    options.output_template = output_template_in(folder.path());
    const MediaInfo info = MediaExtractor(std::move(options)).extract_info(*url, true);
    ASSERT_TRUE(info.filepath);
    EXPECT_TRUE(std::filesystem::is_regular_file(*info.filepath));
    // Exact, since this world is the test's own: the posts and the searches add nothing, and one
    // extraction asks for the watch link once.
    EXPECT_EQ(world.downloads(e2e::UNDERTOW), 1u);
}

TEST(FakeWorldDescription, FaultsAreRefusedNamingWhatIsWrong) {
    struct Case {
        std::string what;
        // Puts one fault into a valid description, in place.
        std::function<void(nlohmann::ordered_json&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"two songs with one ID",
         [](auto& world) { world["songs"][1]["id"] = std::string(e2e::SIGNAL_FIRES); },
         "two songs have the ID 6E2ESignalFires0000001"},
        {"a song on an album the world lacks",
         [](auto& world) { world["songs"][0]["album"] = "4NoSuchAlbum0000000000"; },
         "names an unknown album 4NoSuchAlbum0000000000"},
        {"a playlist naming a song the world lacks",
         [](auto& world) { world["playlists"][0]["songs"].push_back("6NoSuchSong00000000000"); },
         "names an unknown song \"6NoSuchSong00000000000\""},
        {"a song without a title", [](auto& world) { world["songs"][2].erase("title"); },
         "needs a text \"title\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that a description holds just its own fault and an earlier
        // one cannot cause the message.
        auto world = e2e::e2e_world(0.5);
        c.change(world);
        try {
            // The constructor itself must throw; getting past it is the failure.
            FakeWorld fake(world);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), ::testing::HasSubstr(c.message));
        }
    }
}

}  // namespace
}  // namespace tunara::test
