/*
 * Checks how YouTube Music search hits become results, and how the provider and its connection
 * probe talk to the service. The conversion tests build hits by hand and pass them straight to
 * ytmusic_results, with no server involved. The provider tests start a temporary home and a fake
 * service first, then read the requests the fake recorded. Those checks depend on order, since
 * request counts are compared before and after a call.
 */
#include "support/fake_ytmusic.hpp"
#include "support/temp_home.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/providers/audio/ytmusic.hpp"
#include "tunara/types/result.hpp"
#include "tunara/services/ytmusic/ytmusic_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tunara {
namespace {

// Builds a hit of type "song"; a test that needs a video changes result_type afterwards.
// std::nullopt stands for a field the service left out, and is_explicit keeps its default.
YTMusicSearchResult hit(std::optional<std::string> video_id, std::optional<std::string> title,
                        std::optional<std::vector<YTMusicArtist>> artists,
                        std::optional<YTMusicAlbumRef> album, std::optional<std::string> duration) {
    YTMusicSearchResult result;
    result.result_type = "song";
    result.video_id = std::move(video_id);
    result.title = std::move(title);
    result.artists = std::move(artists);
    result.album = std::move(album);
    result.duration = std::move(duration);
    return result;
}

TEST(YouTubeMusicResults, KeepOnlyHitsThatCanBeDownloadedAndMatched) {
    const std::vector<YTMusicArtist> artists = {{"Sailor Mae", "UCsailor"}};
    YTMusicAlbumRef album;
    album.name = "Salt Static";
    const std::vector<YTMusicSearchResult> hits = {
        hit("vid00000001", "Harbour Lights", artists, album, "3:41"),
        hit(std::nullopt, "Unplayable", artists, album, "3:20"),       // no video: skipped
        hit("vid00000002", "No Artists", std::nullopt, album, "3:00"),  // no artists: skipped
        hit("vid00000003", "Bare Video", artists, std::nullopt, std::nullopt),
    };
    const std::vector<Result> results = ytmusic_results(hits, "Sailor Mae - Harbour Lights");
    // Two of the four hits remain, in their original order, so results[1] is the fourth hit. The
    // assertion guards the indexing below.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].url(), youtube_music_watch_url("vid00000001"));
    EXPECT_EQ(results[0].name(), "Harbour Lights");
    // "3:41" is 3 * 60 + 41 = 221 seconds.
    EXPECT_EQ(results[0].duration(), 221);
    EXPECT_EQ(results[0].album(), "Salt Static");
    // Missing album and length do not drop a hit. It is still of type "song", so it gets a music
    // link.
    EXPECT_EQ(results[1].url(), youtube_music_watch_url("vid00000003"));
    EXPECT_EQ(results[1].duration(), 0.0);  // no length text
    EXPECT_FALSE(results[1].album().has_value());
}

// The hit's type decides both verification and link: a song is verified, while a video is not and
// gets a plain YouTube link. The term decides isrc_search alike for the whole list.
TEST(YouTubeMusicResults, VideosAreUnverifiedYouTubeLinksAndTermsMayBeIsrcs) {
    const std::vector<YTMusicArtist> artists = {{"Sailor Mae", "UCsailor"}, {"Dock Nine", "UCdock"}};
    YTMusicSearchResult song = hit("vid00000001", "Harbour Lights", artists, std::nullopt, "3:41");
    song.is_explicit = true;
    YTMusicSearchResult video = hit("vid00000002", "Harbour Lights (Video)", artists, std::nullopt, "3:50");
    video.result_type = "video";
    YTMusicSearchResult no_credit = hit("vid00000003", "Harbour Lights", std::vector<YTMusicArtist>{},
                                        std::nullopt, "3:41");  // empty artists: skipped

    // GBAYE6700012 has the shape of an ISRC. The third hit has an artist list, but an empty one,
    // and is dropped just like a hit with no list.
    const auto by_isrc = ytmusic_results({song, video, no_credit}, "GBAYE6700012");
    ASSERT_EQ(by_isrc.size(), 2u);
    EXPECT_EQ(by_isrc[0].source(), "YouTubeMusic");
    EXPECT_TRUE(by_isrc[0].verified());
    EXPECT_EQ(by_isrc[0].explicit_(), true);
    // The first credited artist becomes the author, while artists() keeps the full list in order.
    EXPECT_EQ(by_isrc[0].author(), "Sailor Mae");
    EXPECT_EQ(by_isrc[0].artists(), (std::vector<std::string>{"Sailor Mae", "Dock Nine"}));
    EXPECT_EQ(by_isrc[0].isrc_search(), true);
    EXPECT_EQ(by_isrc[0].search_query(), "GBAYE6700012");
    EXPECT_FALSE(by_isrc[1].verified());
    EXPECT_EQ(by_isrc[1].url(), youtube_watch_url("vid00000002"));
    // An unset flag stays unset; it does not turn into false.
    EXPECT_FALSE(by_isrc[1].explicit_().has_value());

    EXPECT_EQ(ytmusic_results({song}, "sailor mae - harbour lights")[0].isrc_search(), false);
}

TEST(YouTubeMusicProvider, ConnectionProbeNeedsOneUsableResultOfAnUnfilteredSearch) {
    test::TempHome home;
    test::FakeYTMusic ytm;
    EXPECT_TRUE(check_ytmusic_connection());
    // The probe makes a single search. A missing "params" entry is what marks it as unfiltered.
    const auto bodies = ytm.bodies("search");
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0]["query"], "a");
    EXPECT_FALSE(bodies[0].contains("params"));
    EXPECT_EQ(bodies[0]["context"]["client"]["hl"], "de");

    // How the service answers a client it blocks.
    ytm.set_search_answer("", nlohmann::ordered_json{{"responseContext", nlohmann::ordered_json::object()}});
    // An answer without results makes the probe return false; it must not throw.
    EXPECT_FALSE(check_ytmusic_connection());
}

// A run that will search asks for the session ahead; the first search then
// carries it without asking again.
TEST(YouTubeMusicProvider, APreparedProviderHasItsSessionBeforeTheFirstSearch) {
    test::TempHome home;
    test::FakeYTMusic ytm;
    YouTubeMusic provider;
    EXPECT_EQ(ytm.requests_to(""), 0u);  // building it asks nothing

    provider.prepare();
    // The session is fetched from the service's root path, counted here under the empty name. No
    // search has been sent at this point.
    EXPECT_EQ(ytm.requests_to(""), 1u);
    EXPECT_TRUE(ytm.bodies("search").empty());

    (void)provider.get_results("harbour lights", {.filter = "songs"});
    // The count is still 1, so the search used the session that prepare() had fetched.
    EXPECT_EQ(ytm.requests_to(""), 1u);
    const auto requests = ytm.requests();
    ASSERT_FALSE(requests.empty());
    // The latest request is the search itself, and it carries the visitor id from that session.
    EXPECT_EQ(requests.back().header("X-Goog-Visitor-Id"), std::string(test::FakeYTMusic::VISITOR_ID));
}

}  // namespace
}  // namespace tunara
