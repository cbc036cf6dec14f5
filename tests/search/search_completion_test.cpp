#include "collections/collections_fixture.hpp"
#include "tunara/types/save_file.hpp"
#include "tunara/utils/search/search.hpp"

#include <set>

namespace tunara {
namespace {

using testing::CollectionsTest;
using testing::error_message;
using testing::FakeSpotify;
using testing::json;

const std::string TRACK_LINK = FakeSpotify::web_link("track", FakeSpotify::TRACK_ID);

using CompletionTest = CollectionsTest;

TEST_F(CompletionTest, ReinitKeepsOwnValuesAndFillsEmptyOnes) {
    login(false);
    Song song;
    song.song_id = std::string(FakeSpotify::TRACK_ID);
    song.name = "Kept Title";
    song.explicit_ = true;        // the track says false; a value stays
    song.genres = std::vector<std::string>{};  // empty lists are values too
    song.list_name = "My List";
    song.download_url = "https://soundcloud.com/x/y";

    const Song full = reinit_song(song);
    EXPECT_EQ(full.name, "Kept Title");
    EXPECT_EQ(full.explicit_, true);
    EXPECT_EQ(full.genres, std::vector<std::string>{});
    EXPECT_EQ(full.list_name, "My List");
    EXPECT_EQ(full.download_url, "https://soundcloud.com/x/y");
    EXPECT_EQ(full.artist, "Wren Halloway");
    EXPECT_EQ(full.album_name, "Tidal Atlas");
    EXPECT_EQ(full.url, TRACK_LINK);

    EXPECT_EQ(error_message<QueryError>([] { reinit_song(Song{}); }),
              "Song object is missing required data to be reinitialized");
}

TEST_F(CompletionTest, ParseQueryLeavesOutTheSongThatFails) {
    login(false);
    auto log = capture("tunara.utils.search");
    Song by_id;
    by_id.song_id = std::string(FakeSpotify::SECOND_TRACK_ID);
    Song nothing;
    nothing.name = "Lonely";
    const auto file = home.path() / "three.tunara";
    write_save_file(file, {by_id, nothing}, SaveFileEncoding::utf8);

    const auto songs =
        parse_query({file.string(), "https://soundcloud.com/maker/glass-harbour|" + TRACK_LINK}, 2);
    ASSERT_EQ(songs.size(), 2u);
    std::set<std::string> names;
    for (const Song& song : songs) {
        names.insert(song.name.value_or(""));
        if (song.name == "Glass Harbour") {
            EXPECT_EQ(song.download_url, "https://soundcloud.com/maker/glass-harbour");
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"Glass Harbour", "Ember Road"}));

    std::size_t errors = 0;
    for (const auto& line : log->lines()) {
        if (line.starts_with("ERROR: ")) {
            ++errors;
            EXPECT_EQ(line, "ERROR:  - Lonely generated an exception: "
                            "Song object is missing required data to be reinitialized");
        }
    }
    EXPECT_EQ(errors, 1u);
}

TEST_F(CompletionTest, LargePlaylistCostsTheFewestRequests) {
    SpotifyClientSettings settings;
    settings.client_id = FakeSpotify::CLIENT_ID;
    settings.client_secret = FakeSpotify::CLIENT_SECRET;
    SpotifyClient::init(settings);  // with its response cache
    const std::string id = "0GeneratedPlaylist0001";
    const auto track_ids = spotify.add_generated_playlist(id, 250, 40, 12);

    const auto songs = parse_query({FakeSpotify::web_link("playlist", id)}, 4);
    ASSERT_EQ(songs.size(), 250u);
    std::set<int> positions;
    for (const Song& song : songs) {
        ASSERT_TRUE(song.list_position);
        positions.insert(*song.list_position);
        EXPECT_EQ(song.list_length, 250);
        EXPECT_TRUE(song.artist_id && song.album_id && song.year);
    }
    EXPECT_EQ(positions.size(), 250u);

    const auto requests = spotify.requests_per_path();
    for (const auto& track : track_ids) EXPECT_EQ(spotify.requests_to("tracks/" + track), 1u) << track;
    std::size_t total = 0;
    for (const auto& [path, count] : requests) total += count;
    // The playlist, three pages of entries, every track once, and each of
    // the 40 albums and 12 artists once: repeats come from the cache.
    EXPECT_EQ(spotify.requests_to("playlists/" + id + "/items"), 3u);
    EXPECT_EQ(total, 1u + 3u + 250u + 40u + 12u);
}

TEST_F(CompletionTest, LibraryHelpersNeedAUserLogin) {
    login(false);
    const std::string message = "You must be logged in to use this function";
    EXPECT_EQ(error_message<SpotifyError>([] { get_all_user_playlists(); }), message);
    EXPECT_EQ(error_message<SpotifyError>([] { get_all_saved_playlists(); }), message);
    EXPECT_EQ(error_message<SpotifyError>([] { get_user_saved_albums(); }), message);
    EXPECT_EQ(error_message<SpotifyError>([] { get_user_followed_artists(); }), message);
    EXPECT_TRUE(spotify.requests_per_path().empty());
}

TEST_F(CompletionTest, LibraryHelpersReadTheUsersCollections) {
    login(true);
    json own = testing::spotify_fixture("playlist");
    json followed = own;
    followed["id"] = "8followedPlaylist0001A";
    followed["external_urls"]["spotify"] = FakeSpotify::web_link("playlist", "8followedPlaylist0001A");
    followed["owner"]["id"] = "someoneelse";
    spotify.add_playlist(followed, {});
    spotify.set_current_user_playlists({own, followed});
    spotify.set_page_size(1);

    const auto mine = get_all_user_playlists();
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].name, "Night Ferry");
    const auto others = get_all_saved_playlists();
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].url, FakeSpotify::web_link("playlist", "8followedPlaylist0001A"));

    EXPECT_EQ(error_message<QueryError>([] { get_all_user_playlists("https://example.com/user/x"); }),
              "Invalid user profile url: https://example.com/user/x");

    const json albums = testing::spotify_fixture("albums");
    spotify.set_saved_albums({{{"added_at", "2024-01-01T00:00:00Z"}, {"album", albums[0]}},
                              {{"added_at", "2024-01-01T00:00:00Z"}, {"album", albums[1]}}});
    const auto saved = get_user_saved_albums();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].name, "Quiet Engines");

    const json artists = testing::spotify_fixture("artists");
    spotify.set_followed_artists({artists[0], artists[1]});
    spotify.set_artist_albums(FakeSpotify::ARTIST_ID, {albums[0]});
    spotify.set_artist_albums(FakeSpotify::SECOND_ARTIST_ID, {albums[1]});
    const auto followed_artists = get_user_followed_artists();
    ASSERT_EQ(followed_artists.size(), 2u);
    EXPECT_EQ(spotify.requests_to("me/following"), 2u);

    // The keywords reach the same helpers.
    EXPECT_EQ(get_simple_songs({"all-user-saved-albums"}).size(), 5u + 1u);
}

// Each listed item is read from its own web-player link; one without a link
// is left out, and the rest of the library still comes.
TEST_F(CompletionTest, LibraryHelpersReadTheListedLinksAndSkipItemsWithout) {
    login(true);
    auto log = capture("tunara.utils.search");
    Logger& logger = get_logger("tunara.utils.search");
    struct Restore {
        Logger& logger;
        int level;
        ~Restore() { logger.set_level(level); }
    } restore{logger, logger.level()};
    logger.set_level(logging::DEBUG);
    const auto without_id = [](json item) {
        item.erase("id");
        return item;
    };
    const auto without_link = [](json item, const std::string& name) {
        item.erase("external_urls");
        item["name"] = name;
        return item;
    };

    const json playlist = testing::spotify_fixture("playlist");
    spotify.set_current_user_playlists({without_link(playlist, "Lost List"), without_id(playlist)});
    const auto playlists = get_all_user_playlists();
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0].name, "Night Ferry");

    const json albums = testing::spotify_fixture("albums");
    spotify.set_saved_albums({{{"added_at", "2024-01-01T00:00:00Z"}, {"album", without_id(albums[1])}},
                              {{"added_at", "2024-01-01T00:00:00Z"}, {"album", without_link(albums[0], "Lost")}}});
    const auto saved = get_user_saved_albums();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Quiet Engines");

    const json artists = testing::spotify_fixture("artists");
    spotify.set_followed_artists({without_link(artists[0], "Nobody"), without_id(artists[1])});
    spotify.set_artist_albums(FakeSpotify::SECOND_ARTIST_ID, {albums[1]});
    const auto followed = get_user_followed_artists();
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0].name, "Osei Lumen");

    EXPECT_EQ(log->lines(), (std::vector<std::string>{"DEBUG: Skipping a listed playlist without a link: Lost List",
                                                     "DEBUG: Skipping a listed album without a link: Lost",
                                                     "DEBUG: Skipping a listed artist without a link: Nobody"}));
}

TEST_F(CompletionTest, SongsFromAlbumsAreFreshCopiesInOrder) {
    login(false);
    const auto songs = songs_from_albums({std::string(FakeSpotify::SECOND_ALBUM_ID),
                                          FakeSpotify::web_link("album", FakeSpotify::ALBUM_ID)});
    ASSERT_EQ(songs.size(), 1u + 5u);
    EXPECT_EQ(songs[0].album_name, "Quiet Engines");
    EXPECT_EQ(songs[1].album_name, "Tidal Atlas");
    EXPECT_EQ(songs[1].list_name, std::nullopt);
}

}  // namespace
}  // namespace tunara
