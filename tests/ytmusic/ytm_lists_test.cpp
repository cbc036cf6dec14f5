/*
 * Checks how a YouTube Music album or playlist link is turned into an Album or Playlist whose
 * songs are ready for download. Each test first constructs a FakeYTMusic, because the code under
 * test then talks to it and the watch links carry its base URL. An album link goes through the
 * list page to a browse ID and then to the album answer, while a playlist link goes to the browse
 * request directly. Links of the wrong shape are refused before a request is sent, and the
 * recorded requests prove that. Other tests edit a fixture or make the fake fail, to pin down the
 * defaults and the error types.
 */
#include "support/expect_error.hpp"
#include "support/fake_ytmusic.hpp"

#include "tunara/net/endpoints.hpp"
#include "tunara/search/ytm_lists.hpp"
#include "tunara/services/ytmusic/ytmusic_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using test::FakeYTMusic;
using json = nlohmann::ordered_json;

const std::string ALBUM_LINK = "https://music.youtube.com/playlist?list=" + std::string(FakeYTMusic::ALBUM_LIST_ID);
const std::string PLAYLIST_LINK = "https://music.youtube.com/playlist?list=" + std::string(FakeYTMusic::PLAYLIST_ID);

// Returns a reference into answer, so edits through it change the fixture itself. The non-const
// operator[] creates a missing key as null instead of failing, so a mistyped path would quietly
// edit the wrong place.
json& playlist_header(json& answer) {
    return answer["contents"]["twoColumnBrowseResultsRenderer"]["tabs"][0]["tabRenderer"]["content"]
                 ["sectionListRenderer"]["contents"][0]["musicResponsiveHeaderRenderer"];
}

json& playlist_rows(json& answer) {
    return answer["contents"]["twoColumnBrowseResultsRenderer"]["secondaryContents"]["sectionListRenderer"]
                 ["contents"][0]["musicPlaylistShelfRenderer"]["contents"];
}

TEST(CreateYtmAlbum, SimpleSongsCarryTheWatchLinks) {
    FakeYTMusic ytm;
    const Album album = create_ytm_album(ALBUM_LINK);

    EXPECT_EQ(album.name, "Salt and Static");
    EXPECT_EQ(album.url, ALBUM_LINK);
    ASSERT_TRUE(album.artist);
    EXPECT_EQ(*album.artist, json("Maren Holt"));
    // ASSERT stops the test here when the count is wrong, which keeps the indexing below within
    // bounds.
    ASSERT_EQ(album.songs.size(), 5u);
    // urls runs parallel to songs, with one empty string for each of them.
    EXPECT_EQ(album.urls, std::vector<std::string>(5, ""));
    EXPECT_EQ(album.length(), 5u);

    // explicit_ is deliberately not set: an album song leaves it empty, whereas the same track
    // read from a playlist has it true.
    Song expected;
    expected.name = "Harbour Lights";
    expected.artists = std::vector<std::string>{"Maren Holt", "The Tidewater Band"};
    // artist is the first entry of artists, so two names give "Maren Holt" here.
    expected.artist = "Maren Holt";
    expected.album_name = "Salt and Static";
    expected.album_artist = "Maren Holt";
    expected.duration = 221;
    expected.download_url = youtube_music_watch_url("sngAAAAAAA1");
    EXPECT_EQ(album.songs[0], expected);  // every other field stays empty
    EXPECT_EQ(*album.songs[0].download_url, ytm.base_url() + "/watch?v=sngAAAAAAA1");

    EXPECT_EQ(album.songs[1].artists, std::vector<std::string>{"Maren Holt"});
    // An unknown duration stays empty rather than becoming 0.
    EXPECT_EQ(album.songs[2].duration, std::nullopt);
    // An unavailable track keeps its place but has nothing to download.
    EXPECT_EQ(album.songs[3].name, "Lost Signal");
    EXPECT_EQ(album.songs[3].download_url, std::nullopt);
    // The names arrive as one text and are not split at the commas, so the whole text counts as
    // the first artist.
    EXPECT_EQ(album.songs[3].artist, "Maren Holt, Ivo Lind, & Sera");
}

TEST(CreateYtmAlbum, ListIdEndsAtTheFirstAmpersand) {
    FakeYTMusic ytm;
    const Album album = create_ytm_album(ALBUM_LINK + "&si=Xy12_ab&feature=share");
    EXPECT_EQ(album.songs.size(), 5u);
    // Only the ID is cut; the album keeps the link exactly as it was given.
    EXPECT_EQ(album.url, ALBUM_LINK + "&si=Xy12_ab&feature=share");
    for (const auto& request : ytm.requests()) {
        if (request.path == "/playlist") {
            EXPECT_EQ(request.param("list"), std::string(FakeYTMusic::ALBUM_LIST_ID));
        }
    }
}

TEST(CreateYtmAlbum, RefusedLinksAndMissingAlbums) {
    FakeYTMusic ytm;
    // These differ from an accepted link in the host, the scheme, the path, and by having no
    // scheme at all.
    const std::vector<std::string> refused = {
        "https://www.youtube.com/playlist?list=OLAK5uy_fixtureAlbum0001",
        "http://music.youtube.com/playlist?list=OLAK5uy_fixtureAlbum0001",
        "https://music.youtube.com/browse/MPREb_saltStatic01",
        "music.youtube.com/playlist?list=OLAK5uy_fixtureAlbum0001",
    };
    for (const auto& link : refused) {
        SCOPED_TRACE(link);
        EXPECT_ERROR((void)create_ytm_album(link), YTMListError, "Invalid album url: " + link);
    }
    // This has to come before the cases below, which do send requests.
    EXPECT_TRUE(ytm.requests().empty());

    // The link has the right shape, but its list page yields no browse ID. The message is the same
    // as for a refused link.
    const std::string no_browse_id = "https://music.youtube.com/playlist?list=OLAK5uy_unknown";
    EXPECT_ERROR((void)create_ytm_album(no_browse_id), YTMListError, "Invalid album url: " + no_browse_id);

    // Registering the album lets the list page resolve to a browse ID, so the failure comes from
    // the second step. The 404 routed below then means "no such album", which gives the other
    // message.
    ytm.add_album("OLAK5uy_vanished", "MPREb_vanished", json::object());
    ytm.route("POST", "/youtubei/v1/browse", [](const test::FakeRequest&) {
        return test::FakeResponse::json(R"({"error": {"code": 404, "status": "NOT_FOUND"}})", 404);
    });
    const std::string vanished = "https://music.youtube.com/playlist?list=OLAK5uy_vanished";
    EXPECT_ERROR((void)create_ytm_album(vanished), YTMListError, "Couldn't fetch album: " + vanished);
}

TEST(CreateYtmPlaylist, MetadataAndSongsSkippingUnavailableTracks) {
    FakeYTMusic ytm;
    const Playlist playlist = create_ytm_playlist(PLAYLIST_LINK);

    EXPECT_EQ(playlist.name, "Coastal Drive");
    EXPECT_EQ(playlist.url, PLAYLIST_LINK);
    EXPECT_EQ(playlist.description, "Songs for the coast road");
    // The author URL is the service's base URL, "/channel/" and the channel ID.
    EXPECT_EQ(playlist.author_url, ytm.base_url() + "/channel/UCivoLind000000000000001");
    EXPECT_EQ(playlist.author_name, "Ivo Lind");
    // The header offers two thumbnails, and this pins which one becomes the cover.
    EXPECT_EQ(playlist.cover_url, "https://lh3.example.invalid/cover=w60-h60");

    // Five tracks over two pages, one of them unavailable.
    ASSERT_EQ(playlist.songs.size(), 4u);
    EXPECT_EQ(playlist.urls, std::vector<std::string>(4, ""));

    // Unlike an album song, a playlist song has no album_artist but does carry explicit_.
    Song first;
    first.name = "Harbour Lights";
    first.artists = std::vector<std::string>{"Maren Holt", "The Tidewater Band"};
    first.artist = "Maren Holt";
    first.album_name = "Salt and Static";
    first.duration = 221;
    first.explicit_ = true;
    first.download_url = youtube_music_watch_url("sngAAAAAAA1");
    EXPECT_EQ(playlist.songs[0], first);

    EXPECT_EQ(playlist.songs[1].name, "Night Ferry (Official Video)");
    EXPECT_EQ(playlist.songs[1].album_name, std::nullopt);
    EXPECT_EQ(playlist.songs[1].explicit_, false);

    // Dropping the unavailable third track shifts the later ones: the track at index 3 becomes
    // songs[2], and index 4 becomes songs[3].
    const Song& drift = playlist.songs[2];
    EXPECT_EQ(drift.name, "Drift");
    // Without artists the list is present but empty, while the single artist has no value.
    EXPECT_EQ(drift.artists, std::vector<std::string>{});
    EXPECT_EQ(drift.artist, std::nullopt);
    EXPECT_EQ(drift.duration, std::nullopt);
    EXPECT_EQ(drift.album_name, "Quiet Rooms");
    EXPECT_EQ(drift.list_position, std::nullopt);
    EXPECT_EQ(playlist.songs[3].download_url, youtube_music_watch_url("sngPPPPPPP5"));
}

TEST(CreateYtmPlaylist, IdRules) {
    FakeYTMusic ytm;
    const std::string browse_link = "https://music.youtube.com/browse/VL" + std::string(FakeYTMusic::PLAYLIST_ID);
    EXPECT_EQ(create_ytm_playlist(browse_link).songs.size(), 4u);
    // The prefix from the link is kept and not added twice. front() is the first page's request;
    // the continuation request follows it.
    EXPECT_EQ(ytm.bodies("browse").front()["browseId"], "VL" + std::string(FakeYTMusic::PLAYLIST_ID));

    // Everything after "?list=" is the ID, further parameters included.
    const std::string shared = PLAYLIST_LINK + "&si=Xy12_ab";
    // Album links are cut at the ampersand, playlist links are not. The longer ID matches no
    // playlist, so the lookup fails after a request was made.
    EXPECT_ERROR((void)create_ytm_playlist(shared), YTMListError, "Couldn't fetch playlist: " + shared);
    EXPECT_EQ(ytm.bodies("browse").back()["browseId"],
              "VL" + std::string(FakeYTMusic::PLAYLIST_ID) + "&si=Xy12_ab");
}

TEST(CreateYtmPlaylist, RefusedLinks) {
    FakeYTMusic ytm;
    const std::vector<std::string> refused = {
        // Query resolution rewrites the plain host before it gets here.
        "https://www.youtube.com/playlist?list=PLfixturePlaylist0001",
        "https://youtube.com/playlist?list=PLfixturePlaylist0001",
        "https://music.youtube.com/browse/MPREb_saltStatic01",
        "https://music.youtube.com/watch?v=sngAAAAAAA1",
    };
    // The album browse link shows that a browse path alone is not enough; the accepted one above
    // has an ID beginning with VL.
    for (const auto& link : refused) {
        SCOPED_TRACE(link);
        EXPECT_ERROR((void)create_ytm_playlist(link), YTMListError, "Invalid playlist url: " + link);
    }
    EXPECT_TRUE(ytm.requests().empty());
}

TEST(CreateYtmPlaylist, DefaultsForMissingAuthorThumbnailsAndDescription) {
    FakeYTMusic ytm;
    json answer = test::ytmusic_fixture("playlist-browse");
    json& header = playlist_header(answer);
    header.erase("facepile");
    header.erase("thumbnail");
    header.erase("description");
    // An available row whose play button has no video is skipped too.
    playlist_rows(answer)[0]["musicResponsiveListItemRenderer"]["overlay"]["musicItemThumbnailOverlayRenderer"]
                         ["content"]["musicPlayButtonRenderer"]
                             .erase("playNavigationEndpoint");
    ytm.add_playlist("PLbare", answer);

    const Playlist playlist = create_ytm_playlist("https://music.youtube.com/playlist?list=PLbare");
    // Author and cover fall back to fixed texts, but a missing description becomes an empty
    // string.
    EXPECT_EQ(playlist.author_url, "Missing author url");
    EXPECT_EQ(playlist.author_name, "Missing author");
    EXPECT_EQ(playlist.cover_url, "Missing thumbnails");
    EXPECT_EQ(playlist.description, "");
    // Five tracks minus the unavailable one and the row edited above leave three, so the second
    // row now comes first.
    ASSERT_EQ(playlist.songs.size(), 3u);
    EXPECT_EQ(playlist.songs[0].name, "Night Ferry (Official Video)");
}

TEST(CreateYtmPlaylist, ClientErrorsPassThroughUnchanged) {
    FakeYTMusic ytm;
    // The client's YTMusicError is not wrapped in YTMListError, so callers have to expect both
    // types.
    ytm.fail_next("browse", 503);
    EXPECT_ERROR((void)create_ytm_playlist(PLAYLIST_LINK), YTMusicError,
                 "YouTube Music answered 503 to browse: Injected failure");
    // For an album the list page is the first request, so its failure ends the call before any
    // browse request.
    ytm.fail_next("playlist", 503);
    EXPECT_ERROR((void)create_ytm_album(ALBUM_LINK), YTMusicError,
                 "YouTube Music answered 503 to the album list page of " + std::string(FakeYTMusic::ALBUM_LIST_ID));
}

}  // namespace
}  // namespace tunara
