/*
 * Checks how a query's text decides what is looked up, and which bare songs get_simple_songs gives
 * back before any completion. Each test logs in, puts tracks, albums, lists or redirects into fake
 * servers, runs one or more queries and compares the songs, the errors or the log lines. The
 * fixtures build on one another: the base brings the fake Spotify, and two derived ones add a fake
 * short-link host and a fake YouTube Music. Options that mark, filter or mix songs are tested on
 * the same calls, and one test compares them with a full resolution.
 */
#include "collections/collections_fixture.hpp"
#include "support/expect_error.hpp"
#include "support/fake_ytmusic.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/types/save_file.hpp"
#include "tunara/utils/search/search.hpp"
#include "tunara/utils/ytmusic/ytmusic_client.hpp"

namespace tunara {
namespace {

using test::CollectionsTest;
using test::FakeSpotify;
using test::json;

const std::string TRACK_LINK = FakeSpotify::web_link("track", FakeSpotify::TRACK_ID);
const std::string ALBUM_LINK = FakeSpotify::web_link("album", FakeSpotify::ALBUM_ID);
const std::string PLAYLIST_LINK = FakeSpotify::web_link("playlist", FakeSpotify::PLAYLIST_ID);

class SearchTest : public CollectionsTest {
protected:
    // Gives one entry of the track fixture as a fresh value. Index 0 is Glass Harbour and index 1
    // is Ember Road in the tests below.
    json track(std::size_t i) { return test::spotify_fixture("tracks")[i]; }
};

// A pair is taken apart by its text alone: the Spotify link becomes the song's url and the other
// part its download link, without a request.
TEST_F(SearchTest, PairsGiveOneBareSongOrFail) {
    login(false);
    const auto songs = get_simple_songs({"https://soundcloud.com/maker/glass-harbour|" + TRACK_LINK});
    ASSERT_EQ(songs.size(), 1u);
    // The whole song is compared, so any further field that the pair filled in would fail the
    // test.
    Song expected;
    expected.url = TRACK_LINK;
    expected.download_url = "https://soundcloud.com/maker/glass-harbour";
    EXPECT_EQ(songs[0], expected);
    EXPECT_TRUE(spotify.requests_per_path().empty());

    // The Spotify host only in the first part's query string: the second
    // part is no Spotify link.
    const std::string message = R"(Incorrect format used, please use "YouTubeURL|SpotifyURL")";
    for (const std::string query : {"https://www.youtube.com/watch?v=abc&from=open.spotify.com/track|elsewhere",
                                    "https://example.com/x?open.spotify.com/track/1|https://youtu.be/abc"}) {
        SCOPED_TRACE(query);
        EXPECT_ERROR(get_simple_songs({query}), QueryError, message);
    }
}

TEST_F(SearchTest, TextWithABarButNoPairHostIsASearchForTheWholeText) {
    login(false);
    // The results are set for the text with the bar in it. A query cut at the bar would search for
    // something else and not find this track.
    spotify.set_search_results("track", {track(1)}, "Osei Lumen - Ember Road|live");
    const auto songs = get_simple_songs({"Osei Lumen - Ember Road|live"});
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].name, "Ember Road");
}

TEST_F(SearchTest, LocaleSegmentIsRemovedBeforeTheTests) {
    login(true);
    spotify.set_user_playlists("fakeuser", {test::spotify_fixture("playlist")});
    // Kept, the segment would fail the profile-link prefix test.
    const auto songs = get_simple_songs({"https://open.spotify.com/intl-de/user/fakeuser?si=abc"});
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].list_name, "Night Ferry");

    // The second form has a region after the language, with an underscore and capitals, and must
    // be removed just the same.
    const auto track_songs = get_simple_songs({"https://open.spotify.com/intl-pt_BR/track/" +
                                               std::string(FakeSpotify::TRACK_ID)});
    ASSERT_EQ(track_songs.size(), 1u);
    EXPECT_EQ(track_songs[0].name, "Glass Harbour");
}

// The prefix belongs to the query, not to the title. Scored against the full text "album: Tidal",
// the decoy "album: Tida" is one letter short and would win; scored against "Tidal" alone, the
// wanted album matches exactly.
TEST_F(SearchTest, AlbumSearchScoresAgainstTheTitleAlone) {
    login(false);
    json decoy = add_album("9decoyAlbum0000000001A", "album: Tida", {"One"});
    json wanted = add_album("9wantedAlbum000000001", "Tidal", {"Two", "Three"});
    // The decoy is listed first, so simply taking the first result would fail too.
    spotify.set_search_results("album", {decoy, wanted}, "album: Tidal");
    const auto songs = get_simple_songs({"album: Tidal"});
    // The albums differ in length, one song against two, so the count already tells which was
    // chosen.
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].list_name, "Tidal");
}

// One leading space turns the keyword into an ordinary search, and the text reaches the search
// with its space. A song from the saved tracks is marked with that list; a searched one has no
// list.
TEST_F(SearchTest, SavedKeywordMustBeTheWholeText) {
    login(true);
    spotify.set_saved_tracks({{{"added_at", "2024-01-01T00:00:00Z"}, {"track", track(1)}}});
    spotify.set_search_results("track", {track(0)}, " saved");
    const auto saved = get_simple_songs({"saved"});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].list_name, "Saved tracks");
    EXPECT_EQ(saved[0].list_url, "saved");

    const auto searched = get_simple_songs({" saved"});
    ASSERT_EQ(searched.size(), 1u);
    EXPECT_EQ(searched[0].name, "Glass Harbour");
    EXPECT_EQ(searched[0].list_name, std::nullopt);
}

// The album is named first in the query, yet its songs come last. Songs that stand for themselves,
// from a save file or a track link, are given first and in query order, followed by those of the
// collections.
TEST_F(SearchTest, DirectSongsComeInQueryOrderBeforeCollections) {
    login(false);
    Song first;
    first.name = "From File One";
    Song second;
    second.name = "From File Two";
    const auto file = home.path() / "songs.tunara";
    write_save_file(file, {first, second}, SaveFileEncoding::utf8);

    const auto songs = get_simple_songs({ALBUM_LINK, file.string(), TRACK_LINK});
    ASSERT_EQ(songs.size(), 3u + 5u);
    EXPECT_EQ(songs[0].name, "From File One");
    EXPECT_EQ(songs[1].name, "From File Two");
    EXPECT_EQ(songs[2].name, "Glass Harbour");
    EXPECT_EQ(songs[2].list_name, std::nullopt);
    // Index 3 is the first album song, after two from the file and one from the track link.
    for (std::size_t i = 3; i < songs.size(); ++i) {
        EXPECT_EQ(songs[i].list_name, "Tidal Atlas");
        EXPECT_EQ(songs[i].list_url, ALBUM_LINK);
        EXPECT_EQ(songs[i].list_length, 5);
    }
}

TEST_F(SearchTest, MarkingWithPlaylistNumbering) {
    login(false);
    struct Case {
        bool numbering;
        bool retain;
        bool playlist_cover;
    };
    const std::string playlist_cover = "https://mosaic.scdn.co/fakeplaylistcover";
    // Either option alone renumbers the songs; they differ in the cover. Retaining alone keeps the
    // track's own cover, but with numbering also on, the playlist's cover is used.
    for (const Case c : {Case{true, false, true}, Case{false, true, false}, Case{true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.numbering) + std::to_string(c.retain));
        const auto songs = get_simple_songs({PLAYLIST_LINK}, {.playlist_numbering = c.numbering, .playlist_retain_track_cover = c.retain});
        ASSERT_EQ(songs.size(), 2u);
        for (const Song& song : songs) {
            // The playlist is presented as one album on one disc: position and length stand in for
            // track number and track count, and the playlist's name for the album's.
            EXPECT_EQ(song.track_number, song.list_position);
            EXPECT_EQ(song.tracks_count, song.list_length);
            EXPECT_EQ(song.album_name, "Night Ferry");
            EXPECT_EQ(song.disc_number, 1);
            EXPECT_EQ(song.disc_count, 1);
            EXPECT_EQ(song.album_artist, "Fake User");
            if (c.playlist_cover) EXPECT_EQ(song.cover_url, playlist_cover);
            else EXPECT_NE(song.cover_url, playlist_cover);
        }
        EXPECT_EQ(songs[0].list_position, 1);
    }

    // Album songs have no list position, so numbering leaves the track
    // number empty for completion to fill; the album artist stays.
    const auto album = get_simple_songs({ALBUM_LINK}, {.playlist_numbering = true});
    // The album must not be empty, since its first song is read without a check.
    ASSERT_FALSE(album.empty());
    EXPECT_EQ(album[0].track_number, std::nullopt);
    EXPECT_EQ(album[0].album_artist, "Wren Halloway");
}

// Each call filters the same three songs, two on the live album and one on the plain one, and the
// log must give the number dropped and the reason.
TEST_F(SearchTest, FiltersDropSongsAndSaySo) {
    login(false);
    auto log = capture("tunara.utils.search", logging::DEBUG);
    add_album("9liveAlbum00000000001A", "Harbour LIVE Sessions", {"A", "B"});
    add_album("9plainAlbum0000000001A", "Harbour", {"C"});
    const std::vector<std::string> query = {FakeSpotify::web_link("album", "9liveAlbum00000000001A"),
                                            FakeSpotify::web_link("album", "9plainAlbum0000000001A")};

    // "live" is found in the lower-cased name "harbour live sessions", which drops two songs and
    // leaves one.
    EXPECT_EQ(get_simple_songs(query, {.albums_to_ignore = {"live"}}).size(), 1u);
    // Keywords are compared as typed against the lower-cased album name.
    EXPECT_EQ(get_simple_songs(query, {.albums_to_ignore = {"LIVE"}}).size(), 3u);
    // Both albums count as type "album", so asking for singles drops all three.
    EXPECT_EQ(get_simple_songs(query, {.album_type = "single"}).size(), 0u);
    EXPECT_EQ(get_simple_songs(query, {.album_type = "album"}).size(), 3u);

    // The lines are taken once, after all the calls, so a line may come from any of them; only its
    // presence is checked, not its place.
    const auto lines = log->lines();
    auto has_line = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has_line("INFO: Skipped 2 songs (Ignored albums)"));
    EXPECT_TRUE(has_line("INFO: Skipped 3 songs for Album Type single"));
    EXPECT_TRUE(has_line("INFO: Found 2 songs in Harbour LIVE Sessions (Album)"));
    EXPECT_TRUE(has_line("DEBUG: Found 1 songs in 2 lists"));
    EXPECT_TRUE(has_line("INFO: Processing query: " + query[0]));
}

// Every operation resolves with the options its settings give; only the
// resolution without completion leaves out ignored albums.
TEST_F(SearchTest, SettingsGiveTheOptionsOfEveryResolution) {
    DownloaderOptions settings;
    settings.threads = 3;
    settings.ytm_data = true;
    settings.playlist_numbering = true;
    settings.ignore_albums = std::vector<std::string>{"live"};
    settings.album_type = "album";
    settings.playlist_retain_track_cover = true;
    const QueryOptions options = query_options(settings);
    EXPECT_EQ(options.threads, 3);
    EXPECT_TRUE(options.use_ytm_data);
    EXPECT_TRUE(options.playlist_numbering);
    EXPECT_EQ(options.albums_to_ignore, std::vector<std::string>{"live"});
    EXPECT_EQ(options.album_type, "album");
    EXPECT_TRUE(options.playlist_retain_track_cover);
    // Settings without ignored albums give an empty list, which drops nothing.
    EXPECT_TRUE(query_options(DownloaderOptions{}).albums_to_ignore.empty());

    login(false);
    add_album("9liveAlbum00000000001A", "Harbour LIVE Sessions", {"A", "B"});
    add_album("9plainAlbum0000000001A", "Harbour", {"C"});
    const std::vector<std::string> query = {
        FakeSpotify::web_link("album", "9liveAlbum00000000001A"),
        FakeSpotify::web_link("album", "9plainAlbum0000000001A")};
    // The same options go to both calls. The listing alone drops the two songs of the live album,
    // whereas the full resolution takes all three on.
    const QueryOptions ignoring{.threads = 2, .albums_to_ignore = {"live"}};
    EXPECT_EQ(get_simple_songs(query, ignoring).size(), 1u);
    // The fake knows these tracks only as album entries, so each completion
    // fails; what counts is that all three were taken to completion.
    const QueryResolution resolved = resolve_query(query, ignoring);
    EXPECT_EQ(resolved.songs.size() + resolved.failed.size(), 3u);
}

// Points the short-link host at a fake for one test.
class ShortLinkTest : public SearchTest {
protected:
    // The base is set up first and taken down last, so the endpoint is changed only while the base
    // fixture stands.
    void SetUp() override {
        SearchTest::SetUp();
        set_endpoint_url(Endpoint::spotify_short_link, short_links.base_url());
    }
    // The endpoint's address is shared by the whole process. Without this step later tests would
    // ask a server that ended with this fixture.
    void TearDown() override {
        set_endpoint_url(Endpoint::spotify_short_link, old_base);
        SearchTest::TearDown();
    }

    test::FakeHttpServer short_links;
    // Read while the fixture is constructed, which is before SetUp puts the fake's address in
    // place; read any later it would hold the fake's own address.
    const std::string old_base = endpoint_url(Endpoint::spotify_short_link);
};

TEST_F(ShortLinkTest, FollowsTheRedirectsToTheWebPlayer) {
    login(false);
    // The chain mixes a relative target with an absolute one, and status 301 with 307. Routes
    // exist for HEAD only, so the chain has to be followed with that method.
    short_links.route("HEAD", "/abc", [](const test::FakeRequest&) {
        return test::FakeResponse::redirect("/hop", 301);
    });
    short_links.route("HEAD", "/hop", [](const test::FakeRequest&) {
        return test::FakeResponse::redirect(
            "https://open.spotify.com/intl-de/track/" + std::string(FakeSpotify::TRACK_ID) + "?si=1", 307);
    });
    // The short link stands after the album but its track comes out first: it is replaced by its
    // target before the queries are sorted into single songs and collections. The target's locale
    // segment and query string do no harm. One track and five album songs make six.
    const auto songs = get_simple_songs({ALBUM_LINK, "https://spotify.link/abc"});
    ASSERT_EQ(songs.size(), 6u);
    EXPECT_EQ(songs[0].name, "Glass Harbour");
    EXPECT_EQ(songs[0].list_name, std::nullopt);
}

// Three ways for a chain to end without a web-player link: an answer that is an error, a loop, and
// a page on another host. Each fails the query with a reason that names what was met.
TEST_F(ShortLinkTest, AChainThatEndsElsewhereFailsTheQuery) {
    login(false);
    test::FakeHttpServer other_host;
    other_host.route("HEAD", "/landing", [](const test::FakeRequest&) {
        return test::FakeResponse::html("<p>Open in the app</p>");
    });
    short_links.route("HEAD", "/gone", [](const test::FakeRequest&) { return test::FakeResponse::not_found(); });
    short_links.route("HEAD", "/loop", [](const test::FakeRequest&) {
        return test::FakeResponse::redirect("/loop");
    });
    short_links.route("HEAD", "/away", [&](const test::FakeRequest&) {
        return test::FakeResponse::redirect(other_host.url("/landing"));
    });
    // The link the user typed comes first and the reason after it. In the first case both name the
    // same address, as the chain ended where it began.
    const auto message = [](const std::string& link, const std::string& why) {
        return "The short link " + link + " leads to no Spotify web-player link (" + why +
               "); check the link, or use the open.spotify.com link it stands for";
    };
    struct Case {
        std::string link;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"https://spotify.link/gone",
         message("https://spotify.link/gone", "https://spotify.link/gone answered 404 without a redirect")},
        {"https://spotify.link/loop", message("https://spotify.link/loop", "still redirecting after 10 hops")},
        {"https://spotify.link/away",
         message("https://spotify.link/away", other_host.url("/landing") + " answered 200 without a redirect")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_ERROR(get_simple_songs({c.link}), QueryError, c.message);
    }
    // A 404 ends the chain at once and is not asked again, while the link that leads to itself is
    // followed for ten requests and then given up.
    EXPECT_EQ(short_links.count("HEAD", "/gone"), 1u);
    EXPECT_EQ(short_links.count("HEAD", "/loop"), 10u);
    // The failure comes before Spotify is asked for anything.
    EXPECT_TRUE(spotify.requests_per_path().empty());
}

// Adds a fake YouTube Music and the link of its album in the Music host's form, which is also the
// form that songs must carry as their list link.
class YouTubeListTest : public SearchTest {
protected:
    test::FakeYTMusic ytm;
    const std::string ytm_album = "https://music.youtube.com/playlist?list=" +
                                  std::string(test::FakeYTMusic::ALBUM_LIST_ID);
};

TEST_F(YouTubeListTest, PairedListsShareLinksByPosition) {
    login(false);
    // The plain YouTube host is rewritten to YouTube Music's.
    const std::string youtube_album = "https://www.youtube.com/playlist?list=" +
                                      std::string(test::FakeYTMusic::ALBUM_LIST_ID);
    // Listed alone, the album gives the download links that the paired lists below are compared
    // with.
    const auto alone = get_simple_songs({youtube_album});
    ASSERT_EQ(alone.size(), 5u);
    EXPECT_EQ(alone[0].list_url, ytm_album);

    // By default the Spotify album gives the names and the YouTube Music list only the download
    // links, the first link going to the first song, the second to the second.
    const auto spotify_side = get_simple_songs({ytm_album + "|" + ALBUM_LINK});
    ASSERT_EQ(spotify_side.size(), 5u);
    EXPECT_EQ(spotify_side[0].list_name, "Tidal Atlas");
    EXPECT_EQ(spotify_side[0].download_url, alone[0].download_url);
    EXPECT_EQ(spotify_side[1].download_url, alone[1].download_url);

    // The option turns the sides round: names come from YouTube Music, while the Spotify link and
    // the download link of each position stay as they were.
    const auto ytm_side = get_simple_songs({ytm_album + "|" + ALBUM_LINK}, {.use_ytm_data = true});
    ASSERT_EQ(ytm_side.size(), 5u);
    EXPECT_EQ(ytm_side[0].list_name, "Salt and Static");
    EXPECT_EQ(ytm_side[0].url, spotify_side[0].url);
    EXPECT_EQ(ytm_side[0].download_url, alone[0].download_url);
}

TEST_F(YouTubeListTest, SingleYouTubeMusicSongKeepsItsLinkAndOptionallyItsTitles) {
    login(false);
    const std::string link = "https://music.youtube.com/watch?v=" + std::string(test::FakeYTMusic::VIDEO_ID);
    // The video is read directly from the client, so the expected title, author and length are not
    // written out here. The assertion after it guards the reading of the author further down.
    const YTMusicVideoDetails video = get_ytm_client().get_song(test::FakeYTMusic::VIDEO_ID);
    ASSERT_TRUE(video.title && video.author);

    const auto spotify_data = get_simple_songs({link});
    ASSERT_EQ(spotify_data.size(), 1u);
    EXPECT_EQ(spotify_data[0].download_url, link);
    EXPECT_EQ(spotify_data[0].name, "Glass Harbour");  // the first track the search finds

    const auto ytm_data = get_simple_songs({link}, {.use_ytm_data = true});
    ASSERT_EQ(ytm_data.size(), 1u);
    EXPECT_EQ(ytm_data[0].name, video.title);
    EXPECT_EQ(ytm_data[0].artist, video.author);
    // The author becomes the only entry of the artist list.
    EXPECT_EQ(ytm_data[0].artists, std::vector<std::string>{*video.author});
    EXPECT_EQ(ytm_data[0].duration, video.length_seconds);
    // The Spotify link is the same in both cases: the option changes the titles shown, not the
    // track that was found.
    EXPECT_EQ(ytm_data[0].url, spotify_data[0].url);
}

// A pair fails when its second part is no Spotify link, when a playlist is paired with an album,
// and when the lists differ in length. Links are shared by position, so five entries against one
// song cannot be matched.
TEST_F(YouTubeListTest, PairErrors) {
    login(false);
    const std::string second_album = FakeSpotify::web_link("album", FakeSpotify::SECOND_ALBUM_ID);
    const std::string browse = "https://music.youtube.com/browse/VLPLfixturePlaylist0001";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {ytm_album + "|" + "https://example.com/album",
         R"(Incorrect format used, please use "YouTubeMusicURL|SpotifyURL". Currently only supports YouTube Music playlists and albums.)"},
        {browse + "|" + ALBUM_LINK,
         "URLs are not of the same type, " + browse + " is not the same type as " + ALBUM_LINK + "."},
        {ytm_album + "|" + second_album, "The YouTube Music (5) and Spotify (1) lists have different lengths. "},
    };
    for (const auto& [query, message] : cases) {
        SCOPED_TRACE(query);
        EXPECT_ERROR(get_simple_songs({query}), QueryError, message);
    }
    // Neither an album nor a playlist: nothing, without a message.
    EXPECT_TRUE(get_simple_songs({"https://music.youtube.com/playlist?list=RDabc"}).empty());
}

}  // namespace
}  // namespace tunara
