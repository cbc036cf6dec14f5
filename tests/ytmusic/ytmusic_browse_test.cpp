/*
 * Exercises YTMusicClient against a local fake of the service, from the request it sends to the
 * structures it reads out of the answer. Albums need a browse ID, which can be looked up from a
 * list ID; playlists are fetched page by page through continuation tokens; single videos come from
 * the player request. Tests either use the stock fixtures or edit a copy and register it with the
 * fake under a new ID before asking for it. Together they fix the line between an empty result,
 * for something that does not exist, and a YTMusicError, for an answer that failed or cannot be
 * read.
 */
#include "support/expect_error.hpp"
#include "support/fake_ytmusic.hpp"

#include "tunara/services/ytmusic/ytmusic_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using test::FakeYTMusic;
using json = nlohmann::ordered_json;

// Missing artists and an empty list both come out as an empty vector, so tests that care about the
// difference check the optional itself.
std::vector<std::string> names(const std::optional<std::vector<YTMusicArtist>>& artists) {
    std::vector<std::string> out;
    if (artists) {
        for (const auto& artist : *artists) out.push_back(artist.name);
    }
    return out;
}

// Album and playlist answers keep their header at the same path, so this serves both. The
// reference points into answer and is only good while answer lives and its structure around the
// header is unchanged.
json& header_of(json& answer) {
    return answer["contents"]["twoColumnBrowseResultsRenderer"]["tabs"][0]["tabRenderer"]["content"]
                 ["sectionListRenderer"]["contents"][0]["musicResponsiveHeaderRenderer"];
}

// Reaches the first section only, which is the track shelf; album rows sit under a different
// renderer key than playlist rows.
json& album_rows(json& answer) {
    return answer["contents"]["twoColumnBrowseResultsRenderer"]["secondaryContents"]["sectionListRenderer"]
                 ["contents"][0]["musicShelfRenderer"]["contents"];
}

// In the playlist fixture the last of these rows is not a track but the continuation item that
// holds the token for the next page.
json& playlist_rows(json& answer) {
    return answer["contents"]["twoColumnBrowseResultsRenderer"]["secondaryContents"]["sectionListRenderer"]
                 ["contents"][0]["musicPlaylistShelfRenderer"]["contents"];
}

TEST(YTMusicAlbum, BrowseIdComesFromTheEscapedListPage) {
    FakeYTMusic ytm;
    YTMusicClient client;
    EXPECT_EQ(client.get_album_browse_id(FakeYTMusic::ALBUM_LIST_ID), std::string(FakeYTMusic::ALBUM_BROWSE_ID));
    // A list page that names no album gives an empty result; only a failed request, as at the end
    // of this test, throws.
    EXPECT_EQ(client.get_album_browse_id("OLAK5uy_unknownList"), std::nullopt);

    const auto requests = ytm.requests();
    // The last recorded request belongs to the unknown list, the second of the two lookups.
    const auto& page = requests[requests.size() - 1];
    EXPECT_EQ(page.path, "/playlist");
    EXPECT_EQ(page.param("list"), "OLAK5uy_unknownList");
    EXPECT_EQ(page.header("Cookie"), "SOCS=CAI");

    ytm.fail_next("playlist", 503);
    EXPECT_ERROR((void)client.get_album_browse_id(FakeYTMusic::ALBUM_LIST_ID), YTMusicError,
                 "YouTube Music answered 503 to the album list page of " + std::string(FakeYTMusic::ALBUM_LIST_ID));
}

TEST(YTMusicAlbum, ReadsHeaderAndEveryTrack) {
    FakeYTMusic ytm;
    YTMusicClient client;
    const auto album = client.get_album(FakeYTMusic::ALBUM_BROWSE_ID);
    ASSERT_TRUE(album);
    // The browse ID is sent as given, without the prefix that playlist IDs get.
    EXPECT_EQ(ytm.bodies("browse").at(0)["browseId"], std::string(FakeYTMusic::ALBUM_BROWSE_ID));

    EXPECT_EQ(album->title, "Salt and Static");
    EXPECT_EQ(names(album->artists), std::vector<std::string>{"Maren Holt"});
    EXPECT_EQ(album->type, "Album");
    EXPECT_EQ(album->year, "2021");
    EXPECT_EQ(album->audio_playlist_id, std::string(FakeYTMusic::ALBUM_LIST_ID));
    ASSERT_EQ(album->thumbnails.size(), 2u);
    EXPECT_EQ(album->thumbnails[0].width, 60);

    // The carousel of other versions after the track shelf is no track.
    ASSERT_EQ(album->tracks.size(), 5u);
    const auto& first = album->tracks[0];
    EXPECT_EQ(first.video_id, "sngAAAAAAA1");
    EXPECT_EQ(first.title, "Harbour Lights");
    EXPECT_EQ(names(first.artists), (std::vector<std::string>{"Maren Holt", "The Tidewater Band"}));
    EXPECT_EQ(first.duration_seconds, 221);
    EXPECT_TRUE(first.is_explicit);
    EXPECT_TRUE(first.is_available);
    EXPECT_EQ(first.track_number, 1);
    // Every album track could be used on its own, so the album it belongs to is recorded with the
    // ID that was asked for.
    EXPECT_EQ(first.album->id, std::string(FakeYTMusic::ALBUM_BROWSE_ID));

    // A track without artists of its own takes the album's.
    EXPECT_EQ(names(album->tracks[1].artists), std::vector<std::string>{"Maren Holt"});
    EXPECT_FALSE(album->tracks[2].duration_seconds);
    const auto& lost = album->tracks[3];
    EXPECT_FALSE(lost.is_available);
    // Callers can rely on this pairing: a track marked unavailable carries no video ID, though its
    // title, artists and duration are still read.
    EXPECT_FALSE(lost.video_id);
    EXPECT_EQ(lost.title, "Lost Signal");
    // One entry, not three: a joined text without separate artist links is kept whole.
    EXPECT_EQ(names(lost.artists), std::vector<std::string>{"Maren Holt, Ivo Lind, & Sera"});
    EXPECT_EQ(lost.duration_seconds, 150);
    // The unavailable fourth track keeps its number, so the last one is still 5.
    EXPECT_EQ(album->tracks[4].track_number, 5);
}

TEST(YTMusicAlbum, DamagedRowsAndMissingArtistsNeverFailTheAnswer) {
    FakeYTMusic ytm;
    json answer = test::ytmusic_fixture("album-browse");
    header_of(answer).erase("straplineTextOne");  // some soundtracks name no artist
    // The two appended rows, a bare number and an empty renderer, are dropped. The third row loses
    // only its title column and stays, so 5 + 2 rows still give 5 tracks.
    album_rows(answer).push_back(42);
    album_rows(answer).push_back(json{{"musicResponsiveListItemRenderer", json::object()}});
    album_rows(answer)[2]["musicResponsiveListItemRenderer"]["flexColumns"][0] = "garbage";
    ytm.add_album("", "MPREb_damaged", answer);

    const auto album = YTMusicClient().get_album("MPREb_damaged");
    ASSERT_TRUE(album);
    // No artists means an empty optional, which also leaves the second track with nothing to
    // inherit.
    EXPECT_FALSE(album->artists);
    ASSERT_EQ(album->tracks.size(), 5u);
    EXPECT_FALSE(album->tracks[1].artists);  // nothing of its own, nothing from the album
    EXPECT_FALSE(album->tracks[2].title);
    // The video ID is read from another part of the row, so it survives the broken title column.
    EXPECT_EQ(album->tracks[2].video_id, "albDDDDDDD3");
}

TEST(YTMusicAlbum, UnknownIdsAreNullAndBrokenAnswersAreErrors) {
    FakeYTMusic ytm;
    YTMusicClient client;
    EXPECT_EQ(client.get_album("MPREb_nowhere"), std::nullopt);
    // An ID of the wrong kind is a caller's mistake and throws, whereas a well-formed but unknown
    // ID gives an empty result.
    EXPECT_ERROR((void)client.get_album("OLAK5uy_notABrowseId"), YTMusicError,
                 "Invalid album browse ID \"OLAK5uy_notABrowseId\": album browse IDs begin with MPRE");

    json answer = test::ytmusic_fixture("album-browse");
    // The header lives under "tabs", so removing that key leaves an answer that arrived but
    // describes no album.
    answer["contents"]["twoColumnBrowseResultsRenderer"].erase("tabs");
    ytm.add_album("", "MPREb_headless", answer);
    EXPECT_ERROR((void)client.get_album("MPREb_headless"), YTMusicError,
                 "YouTube Music sent no album for MPREb_headless: the answer has no album header");

    ytm.fail_next("browse", 500);
    EXPECT_ERROR((void)client.get_album(FakeYTMusic::ALBUM_BROWSE_ID), YTMusicError,
                 "YouTube Music answered 500 to browse: Injected failure");
}

TEST(YTMusicPlaylist, ReadsHeaderAndFollowsTheContinuation) {
    FakeYTMusic ytm;
    const auto playlist = YTMusicClient().get_playlist(FakeYTMusic::PLAYLIST_ID);
    ASSERT_TRUE(playlist);

    const auto bodies = ytm.bodies("browse");
    // One request per page: the first names the playlist with "VL" put before its ID, the second
    // sends only the token found at the end of the first page.
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["browseId"], "VL" + std::string(FakeYTMusic::PLAYLIST_ID));
    EXPECT_EQ(bodies[1]["continuation"], std::string(FakeYTMusic::PLAYLIST_CONTINUATION));

    EXPECT_EQ(playlist->title, "Coastal Drive");
    EXPECT_EQ(playlist->description, "Songs for the coast road");
    ASSERT_TRUE(playlist->author);
    EXPECT_EQ(playlist->author->name, "Ivo Lind");
    EXPECT_EQ(playlist->author->id, "UCivoLind000000000000001");
    ASSERT_EQ(playlist->thumbnails.size(), 2u);

    // Both pages are joined in order, and unavailable tracks are kept and flagged. Leaving them
    // out is up to the caller.
    ASSERT_EQ(playlist->tracks.size(), 5u);
    const auto& song = playlist->tracks[0];
    EXPECT_EQ(song.video_id, "sngAAAAAAA1");
    EXPECT_EQ(names(song.artists), (std::vector<std::string>{"Maren Holt", "The Tidewater Band"}));
    EXPECT_EQ(song.album->name, "Salt and Static");
    EXPECT_EQ(song.duration_seconds, 221);
    EXPECT_TRUE(song.is_explicit);

    const auto& video = playlist->tracks[1];  // artist from the uploading channel, no album
    EXPECT_EQ(names(video.artists), std::vector<std::string>{"Sera"});
    EXPECT_FALSE(video.album);
    EXPECT_EQ(video.duration_seconds, 260);
    EXPECT_FALSE(video.is_explicit);

    const auto& gone = playlist->tracks[2];  // its item data still names a video
    // Availability decides here, not the presence of an ID somewhere in the row.
    EXPECT_FALSE(gone.is_available);
    EXPECT_FALSE(gone.video_id);
    EXPECT_EQ(gone.title, "Gone Song");

    const auto& drift = playlist->tracks[3];
    EXPECT_EQ(drift.title, "Drift");
    // Absent artists and duration stay empty; nothing is taken over from the playlist's author.
    EXPECT_FALSE(drift.artists);
    EXPECT_FALSE(drift.duration_seconds);
    EXPECT_EQ(drift.album->name, "Quiet Rooms");
    EXPECT_FALSE(playlist->tracks[4].album);
    EXPECT_EQ(playlist->tracks[4].video_id, "sngPPPPPPP5");
}

TEST(YTMusicPlaylist, IdsLimitAndUnknownPlaylists) {
    FakeYTMusic ytm;
    YTMusicClient client;

    // An ID of a browse link already has its prefix.
    ASSERT_TRUE(client.get_playlist("VL" + std::string(FakeYTMusic::PLAYLIST_ID)));
    EXPECT_EQ(ytm.bodies("browse").at(0)["browseId"], "VL" + std::string(FakeYTMusic::PLAYLIST_ID));

    // The earlier call already made requests, so the limit is judged by the increase and not by
    // the total.
    const std::size_t before = ytm.requests_to("browse");
    // The first page alone satisfies a limit of 2, so its continuation token is left unused.
    const auto first_two = client.get_playlist(FakeYTMusic::PLAYLIST_ID, 2);
    ASSERT_TRUE(first_two);
    EXPECT_EQ(first_two->tracks.size(), 2u);
    EXPECT_EQ(ytm.requests_to("browse"), before + 1);  // no page beyond the limit

    EXPECT_EQ(client.get_playlist("PLnowhere"), std::nullopt);
}

TEST(YTMusicPlaylist, AuthorFromFacepileStraplineOrNone) {
    FakeYTMusic ytm;
    YTMusicClient client;

    json collaborative = test::ytmusic_fixture("playlist-browse");
    // The author is normally read from the command behind the facepile. Here that command opens a
    // collaborators panel instead of leading to a channel, so there is no single author to report.
    header_of(collaborative)["facepile"]["avatarStackViewModel"]["rendererContext"]["commandContext"]["onTap"]
                            ["innertubeCommand"] =
        json{{"showEngagementPanelEndpoint", {{"identifier", {{"tag", "PAplaylist_collaborate"}}}}}};
    ytm.add_playlist("PLcollab", collaborative);
    EXPECT_FALSE(client.get_playlist("PLcollab")->author);

    json curated = test::ytmusic_fixture("playlist-browse");
    header_of(curated).erase("facepile");
    // The nested braces build an object whose "runs" is an array with one text object. A run
    // without a link gives a name but no channel ID.
    header_of(curated)["straplineTextOne"] = json{{"runs", {{{"text", "YouTube Music"}}}}};
    ytm.add_playlist("PLcurated", curated);
    const auto author = client.get_playlist("PLcurated")->author;
    ASSERT_TRUE(author);
    EXPECT_EQ(author->name, "YouTube Music");
    EXPECT_FALSE(author->id);
}

TEST(YTMusicPlaylist, BrokenContinuationIsAnErrorNotAShortList) {
    FakeYTMusic ytm;
    json answer = test::ytmusic_fixture("playlist-browse");
    // back() is the continuation row, so only the token changes and the first page stays readable.
    // The fake does not know this token and answers 400.
    playlist_rows(answer).back()["continuationItemRenderer"]["continuationEndpoint"]["continuationCommand"]["token"] =
        "expired-token";
    ytm.add_playlist("PLexpired", answer);
    EXPECT_ERROR((void)YTMusicClient().get_playlist("PLexpired"), YTMusicError,
                 "YouTube Music answered 400 to browse: Request contains an invalid argument.");

    // This page arrives with a success status but holds no tracks. Treating it as the end of the
    // list would silently hand back a shortened playlist, so it has to throw.
    ytm.set_continuation("odd-page", json{{"responseContext", json::object()}});
    playlist_rows(answer).back()["continuationItemRenderer"]["continuationEndpoint"]["continuationCommand"]["token"] =
        "odd-page";
    ytm.add_playlist("PLodd", answer);
    EXPECT_ERROR((void)YTMusicClient().get_playlist("PLodd"), YTMusicError,
                 "YouTube Music sent a playlist page without tracks");
}

TEST(YTMusicPlayer, ReadsTheVideoDetails) {
    FakeYTMusic ytm;
    YTMusicClient client;
    const auto video = client.get_song(FakeYTMusic::VIDEO_ID);
    EXPECT_EQ(video.video_id, std::string(FakeYTMusic::VIDEO_ID));
    EXPECT_EQ(video.title, "Maren Holt - Harbour Lights (Official Audio)");
    EXPECT_EQ(video.author, "Maren Holt");
    EXPECT_EQ(video.length_seconds, 221);  // not the microformat's 222
    EXPECT_EQ(video.playability_status, "OK");

    const json body = ytm.bodies("player").at(0);
    EXPECT_EQ(body["videoId"], std::string(FakeYTMusic::VIDEO_ID));
    // Only a lower bound is checked, so the test does not depend on the exact value sent.
    EXPECT_GT(body["playbackContext"]["contentPlaybackContext"]["signatureTimestamp"].get<long>(), 19000);

    // The text after the ampersand is part of the ID and reaches the message uncut. Unlike an
    // unknown album or playlist, an unknown video throws, with the status and reason from the
    // answer in parentheses.
    EXPECT_ERROR((void)client.get_song("nosuchvideo&list=x"), YTMusicError,
                 "YouTube Music has no details for video nosuchvideo&list=x (ERROR: Video unavailable)");
}

}  // namespace
}  // namespace tunara
