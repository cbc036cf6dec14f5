/*
 * Exercises Playlist::from_url against the fake service: which entries become songs and at which
 * position, which listing path is asked, how metadata and cover are chosen, and what a failure
 * tells the user. The helpers copy fixture JSON and alter it, a test registers the result as a
 * playlist with its entries, and from_url reads it back through a logged-in client. The fake is a
 * member of the fixture class, so page sizes, faults and answers set on it stay in force until the
 * test clears them or ends.
 */
#include "collections_fixture.hpp"
#include "support/expect_error.hpp"
#include "tunara/types/playlist.hpp"

#include <set>

namespace tunara {
namespace {

using test::CollectionsTest;
using test::FakeSpotify;
using test::json;

const std::string FIXTURE_LINK = FakeSpotify::web_link("playlist", FakeSpotify::PLAYLIST_ID);

// (name, list_position) of every song.
std::vector<std::pair<std::string, int>> positions(const Playlist& playlist) {
    // A missing name reads as empty and a missing position as 0, which no song has, since
    // positions count from 1.
    std::vector<std::pair<std::string, int>> out;
    for (const auto& song : playlist.songs) out.emplace_back(song.name.value_or(""), song.list_position.value_or(0));
    return out;
}

// Returns a copy the caller may alter, and throws on an unknown id, so a mistyped id fails the
// test instead of yielding an empty track.
json fixture_track(std::string_view id) {
    for (const auto& track : test::spotify_fixture("tracks")) {
        if (track["id"] == id) return track;
    }
    throw std::runtime_error("no fixture track " + std::string(id));
}

json playlist_object(const std::string& id, json owner_id = "fakeuser") {
    json playlist = test::spotify_fixture("playlist");
    playlist["id"] = id;
    playlist["external_urls"]["spotify"] = FakeSpotify::web_link("playlist", id);
    playlist["owner"]["id"] = std::move(owner_id);
    return playlist;
}

class PlaylistTest : public CollectionsTest {
protected:
    // Built after the base's members and before SetUp runs, so it also holds lines logged while
    // the test is being set up; a test that compares lines must note where it starts.
    std::shared_ptr<test::LogCapture> log = capture("tunara.types.playlist");
};

// Eight entries go in and three songs come out. Glass Harbour is entry 1; the local file, the
// episode and the removed entry take 2 to 4, so Paper Moon Waltz is 5; the zero-length track and
// the one without an id take 6 and 7, so Ember Road is 8. Counting songs instead would give 1, 2,
// 3. Of the five skipped, just the local file and the episode leave a warning.
TEST_F(PlaylistTest, PositionsCountTheSkippedEntriesInTodaysAndTheOlderShapes) {
    login(false);
    json zero_length = fixture_track(FakeSpotify::SECOND_TRACK_ID);
    zero_length["id"] = "0ZeroLengthZeroLength1";
    zero_length["duration_ms"] = 0;
    json no_id = fixture_track(FakeSpotify::SECOND_TRACK_ID);
    no_id["id"] = nullptr;
    spotify.add_playlist(playlist_object("0MixedMixedMixedMixed1"),
                         {test::playlist_entry(fixture_track(FakeSpotify::TRACK_ID)),
                          test::local_file_entry("Kitchen Demo"),
                          test::episode_entry("0EpisodeEpisodeEpisod1", "Harbour Talk"),
                          test::removed_entry(),
                          test::playlist_entry(fixture_track(FakeSpotify::THIRD_TRACK_ID)),
                          test::playlist_entry(zero_length),
                          test::playlist_entry(no_id),
                          test::playlist_entry(fixture_track(FakeSpotify::SECOND_TRACK_ID))});
    // Pages of 3, 3 and 2 entries, so the position must carry over from page to page.
    spotify.set_page_size(FakeSpotify::Listing::playlist_items, 3);

    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "track entries" : "item entries");
        spotify.set_legacy_shapes(legacy);
        // The capture spans both rounds, so the lines of this round are those after the count
        // taken here.
        const std::size_t logged = log->lines().size();

        const Playlist playlist = Playlist::from_url(FakeSpotify::web_link("playlist", "0MixedMixedMixedMixed1"), false);
        EXPECT_EQ(positions(playlist), (std::vector<std::pair<std::string, int>>{
                                           {"Glass Harbour", 1}, {"Paper Moon Waltz", 5}, {"Ember Road", 8}}));
        EXPECT_EQ(playlist.urls.size(), 3u);
        const auto lines = log->lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(logged), lines.end()),
                  (std::vector<std::string>{
                      "WARNING: Skipping track: None local tracks and track are not supported",
                      "WARNING: Skipping track: 0EpisodeEpisodeEpisod1 local tracks and episode are not supported"}));
    }
}

// Services and mirrors that still speak the older form refuse the newer
// listing path; the older one is asked once before giving up.
TEST_F(PlaylistTest, ItemsComeFromTheOlderPathWhenTheNewerIsRefused) {
    login(false);
    const std::string id(FakeSpotify::PLAYLIST_ID);
    const std::string items = "playlists/" + id + "/items";
    const std::string tracks = "playlists/" + id + "/tracks";
    // The 404 round injects no fault: in the legacy shape the fake refuses the newer path by
    // itself. The 403 round has to force its status.
    for (const int status : {404, 403}) {
        SCOPED_TRACE(status);
        spotify.set_legacy_shapes(true);
        // Resets the count, so the single request to the older path below belongs to this round
        // alone.
        spotify.clear_requests();
        if (status == 403) spotify.fail_next("/v1/" + items, 403, 10);
        EXPECT_EQ(positions(Playlist::from_url(FIXTURE_LINK, false)),
                  (std::vector<std::pair<std::string, int>>{{"Glass Harbour", 1}, {"Paper Moon Waltz", 2}}));
        EXPECT_EQ(spotify.requests_to(tracks), 1u);
        spotify.clear_faults();
    }

    // Refused at both: the newer path's refusal is what the user hears of.
    spotify.set_legacy_shapes(false);
    // With the legacy shape off, the older path is refused as well. The count of 1 at the end
    // shows it was asked, although the message names the newer path and its 404.
    spotify.clear_requests();
    spotify.fail_next("/v1/" + items, 404, 10);
    EXPECT_ERROR(Playlist::from_url(FIXTURE_LINK, false), PlaylistError,
                 "Spotify refused to list the playlist " + FIXTURE_LINK +
                     ": Spotify could not answer the request for " + items + ": status 404 (Service unavailable). "
                     "It does not exist or is not available to this app. Spotify lets an app read only the playlists "
                     "that the logged-in user owns or collaborates on, and none of Spotify's own editorial playlists: "
                     "log in with --user-auth as the playlist's owner, or copy its songs into a playlist of your own.");
    EXPECT_EQ(spotify.requests_to(tracks), 1u);
}

TEST_F(PlaylistTest, APageThatComesBackEmptyEndsTheListingQuietly) {
    login(false);
    // With one entry a page, the second song sits on page 1, counted from 0. The null answer there
    // ends the reading without an exception, and the song already read is kept.
    spotify.set_page_size(FakeSpotify::Listing::playlist_items, 1);
    spotify.set_page_answer("playlists/" + std::string(FakeSpotify::PLAYLIST_ID) + "/items", 1, nullptr);
    const Playlist playlist = Playlist::from_url(FIXTURE_LINK, false);
    EXPECT_EQ(positions(playlist), (std::vector<std::pair<std::string, int>>{{"Glass Harbour", 1}}));
}

TEST_F(PlaylistTest, MetadataAndCover) {
    login(false);
    // url keeps the link as given, query included, while author_url holds the playlist's link
    // without it. The description keeps its HTML entity undecoded.
    const Playlist fixture = Playlist::from_url(FIXTURE_LINK + "?si=1", false);
    EXPECT_EQ(fixture.name, "Night Ferry");
    EXPECT_EQ(fixture.url, FIXTURE_LINK + "?si=1");
    EXPECT_EQ(fixture.description, "Songs for the night ferry &amp; after");
    EXPECT_EQ(fixture.author_url, FIXTURE_LINK);
    EXPECT_EQ(fixture.author_name, "Fake User");
    EXPECT_EQ(fixture.cover_url, "https://mosaic.scdn.co/fakeplaylistcover");

    const json no_size = {{"height", nullptr}, {"width", nullptr}};
    const auto image = [](json sizes, const std::string& url) {
        sizes["url"] = url;
        return sizes;
    };
    // Pairs the images sent with the cover expected. No images give an empty text, and the larger
    // image wins, 640 over 64 here. A tie goes to the earlier one, so "first" beats "second" when
    // the sizes are null and "big" beats "big too".
    const std::pair<json, std::string> covers[] = {
        {json::array(), ""},
        {json::array({image(no_size, "first"), image(no_size, "second")}), "first"},
        {json::array({image({{"height", 64}, {"width", 64}}, "small"), image({{"height", 640}, {"width", 640}}, "big"),
                      image({{"height", 640}, {"width", 640}}, "big too")}),
         "big"},
    };
    int n = 0;
    for (const auto& [images, cover] : covers) {
        // One digit brings the id to 22 characters, the length of a Spotify ID; with more than ten
        // rows it would grow too long.
        const std::string id = "0CoverCoverCoverCover" + std::to_string(n++);
        json playlist = playlist_object(id);
        playlist["images"] = images;
        playlist["description"] = nullptr;
        playlist["owner"]["display_name"] = nullptr;
        spotify.add_playlist(playlist, {});
        const Playlist read = Playlist::from_url(FakeSpotify::web_link("playlist", id), false);
        EXPECT_EQ(read.cover_url, cover) << images;
        EXPECT_EQ(read.description, std::nullopt);
        EXPECT_EQ(read.author_name, std::nullopt);
    }
}

TEST_F(PlaylistTest, MissingAnswersArePlaylistErrors) {
    login(false);
    const std::string id(FakeSpotify::PLAYLIST_ID);
    // With the items answer null but the metadata intact, the id is blamed. The items answer stays
    // null in the second step, yet the message changes, so the metadata is judged first.
    spotify.set_answer("playlists/" + id + "/items", nullptr);
    EXPECT_ERROR(Playlist::from_url(FIXTURE_LINK, false), PlaylistError, "Wrong playlist id: " + FIXTURE_LINK);
    spotify.set_answer("playlists/" + id, nullptr);
    EXPECT_ERROR(Playlist::from_url(FIXTURE_LINK, false), PlaylistError, "Invalid playlist URL.");
}

TEST_F(PlaylistTest, RefusedListingsSayWhatTheUserCanDo) {
    spotify.set_personal_tier(true);
    json shared = playlist_object("0SharedSharedSharedSh1", "someoneelse");
    shared["collaborative"] = true;
    spotify.add_playlist(shared, {test::playlist_entry(fixture_track(FakeSpotify::TRACK_ID))});
    spotify.add_playlist(playlist_object("0ForeignForeignForeig1", "someoneelse"), {});
    spotify.add_playlist(playlist_object("0EditorialEditorialEd1", "spotify"), {});

    const std::string advice =
        " Spotify lets an app read only the playlists that the logged-in user owns or collaborates on, and none "
        "of Spotify's own editorial playlists: log in with --user-auth as the playlist's owner, or copy its songs "
        "into a playlist of your own.";
    struct Case {
        std::string id;
        bool as_user;
        std::string refusal;  // empty: listed
    };
    const std::string forbidden =
        "status 403 (Forbidden). This app or user is not allowed to read it (Spotify limits what some apps may "
        "read, such as playlists the user does not own).";
    const Case cases[] = {
        {std::string(FakeSpotify::PLAYLIST_ID), true, ""},
        {"0SharedSharedSharedSh1", true, ""},
        {std::string(FakeSpotify::PLAYLIST_ID), false, forbidden},
        {"0ForeignForeignForeig1", true, forbidden},
        {"0EditorialEditorialEd1", true,
         "status 404 (Resource not found). It does not exist or is not available to this app."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + (c.as_user ? " as the user" : " as the app"));
        SpotifyClient::reset_for_testing();
        login(c.as_user);
        const std::string link = FakeSpotify::web_link("playlist", c.id);
        if (c.refusal.empty()) {
            EXPECT_NO_THROW(Playlist::from_url(link, false));
            continue;
        }
        // The request named is playlists/{id} without /items: these refusals come with the
        // metadata, before a listing is asked for.
        EXPECT_ERROR(Playlist::from_url(link, false), PlaylistError,
                     "Spotify refused to list the playlist " + link +
                         ": Spotify could not answer the request for playlists/" + c.id + ": " + c.refusal +
                         advice);
    }

    // Failures other than a refusal keep their own type and message.
    SpotifyClient::reset_for_testing();
    login(true);
    spotify.fail_next("/v1/playlists/" + std::string(FakeSpotify::PLAYLIST_ID), 500, 10);
    EXPECT_ERROR(Playlist::from_url(FakeSpotify::web_link("playlist", FakeSpotify::PLAYLIST_ID), false),
                 SpotifyError,
                 "Spotify could not answer the request for playlists/" + std::string(FakeSpotify::PLAYLIST_ID) +
                     ": status 500 (Service unavailable). Spotify is having trouble; try again later.");

    // A link that names no playlist is a typo, not a refusal.
    EXPECT_ERROR(Playlist::from_url("https://open.spotify.com/playlist/not-an-id!", false), SpotifyError,
                 "'https://open.spotify.com/playlist/not-an-id!' is not a Spotify playlist link, URI or ID");
}

TEST_F(PlaylistTest, AGeneratedPlaylistOf250TracksComesInThreePages) {
    login(false);
    const std::string id = "0GeneratedPlaylist0001";
    const auto ids = spotify.add_generated_playlist(id, 250, 40, 12);
    ASSERT_EQ(ids.size(), 250u);

    const Playlist playlist = Playlist::from_url(FakeSpotify::web_link("playlist", id), false);
    // No page size is set here. Three requests for 250 tracks mean full pages of 84 to 124
    // entries.
    EXPECT_EQ(spotify.requests_to("playlists/" + id + "/items"), 3u);
    ASSERT_EQ(playlist.songs.size(), 250u);
    std::set<std::string> albums;
    std::set<std::string> artists;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(playlist.urls[i], FakeSpotify::web_link("track", ids[i]));
        EXPECT_EQ(playlist.songs[i].list_position, static_cast<int>(i + 1));
        // A missing id would go in as an empty text and count as one more album.
        albums.insert(playlist.songs[i].album_id.value_or(""));
        artists.insert(playlist.songs[i].artist.value_or(""));
    }
    EXPECT_EQ(albums.size(), 40u);
    EXPECT_EQ(artists.size(), 12u);

    // Its tracks look up in full like any other.
    const Song full = Song::from_url(playlist.urls[123]);
    EXPECT_EQ(full.album_name, playlist.songs[123].album_name);
    EXPECT_EQ(full.track_number, playlist.songs[123].track_number);
    EXPECT_EQ(full.disc_count, 1);
    // at() throws if the track was not requested at all, and a count of 1 shows that the listing
    // did not look this track up itself.
    EXPECT_EQ(spotify.requests_per_path().at("tracks/" + ids[123]), 1u);
}

}  // namespace
}  // namespace tunara
