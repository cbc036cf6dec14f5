/*
 * Drives song completion and the library helpers against a fake Spotify, checking both the songs
 * that come back and the requests they cost. A test sets up data, faults and page sizes on the
 * fixture's fake, then calls reinit_song, parse_query, resolve_query or a listing helper, and
 * reads the request counts and captured log lines afterwards. The Spotify client is shared by the
 * whole process, so tests that need another cache setting or empty counts reset it before they
 * start. Setup has to come before the call and counts after it, since the fake records requests as
 * they arrive.
 */
#include "collections/collections_fixture.hpp"
#include "support/expect_error.hpp"
#include "tunara/base/stop.hpp"
#include "tunara/console/signals.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/search/search.hpp"
#include "tunara/services/spotify/spotify_prefetch.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

namespace tunara {
namespace {

using test::CollectionsTest;
using test::FakeSpotify;
using test::json;

const std::string TRACK_LINK = FakeSpotify::web_link("track", FakeSpotify::TRACK_ID);

using CompletionTest = CollectionsTest;

// The song carries an id and a few values of its own; completion looks the track up by the id and
// writes only into fields that hold nothing. Name, genres, list name and download link therefore
// stay, while artist, album name and link come from the track.
TEST_F(CompletionTest, ReinitKeepsOwnValuesAndFillsEmptyOnes) {
    login(false);
    Song song;
    // The link is left unset on purpose: the check on the full song's url below then shows that it
    // was filled from the lookup.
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

    // With no id and no link there is nothing to look a track up by. A name alone does not help
    // either, as the next test shows with its song Lonely.
    EXPECT_ERROR(reinit_song(Song{}), QueryError,
                 "Song object is missing required data to be reinitialized");
}

// Two queries stand for three songs: two from the save file and one from the pair. The one that
// cannot be completed is logged and dropped, which leaves two, and the others are not held up by
// it.
TEST_F(CompletionTest, ParseQueryLeavesOutTheSongThatFails) {
    login(false);
    auto log = capture("tunara.utils.search");
    Song by_id;
    // Only the id is saved, so the title Ember Road expected below can come from nowhere but the
    // lookup.
    by_id.song_id = std::string(FakeSpotify::SECOND_TRACK_ID);
    Song nothing;
    nothing.name = "Lonely";
    const auto file = home.path() / "three.tunara";
    write_save_file(file, {by_id, nothing}, SaveFileEncoding::utf8);

    const auto songs =
        parse_query({file.string(), "https://soundcloud.com/maker/glass-harbour|" + TRACK_LINK}, {.threads = 2});
    ASSERT_EQ(songs.size(), 2u);
    std::set<std::string> names;
    // Titles are gathered in a set because two threads complete the songs; the test does not
    // depend on the order they come back in. The pair's download link has to survive the
    // completion, as the track itself knows nothing of it.
    for (const Song& song : songs) {
        names.insert(song.name.value_or(""));
        if (song.name == "Glass Harbour") {
            EXPECT_EQ(song.download_url, "https://soundcloud.com/maker/glass-harbour");
        }
    }
    EXPECT_EQ(names, (std::set<std::string>{"Glass Harbour", "Ember Road"}));

    // The errors are counted as well as compared: if no error line were logged, the comparison in
    // the loop would never run and the test would pass without it.
    std::size_t errors = 0;
    for (const auto& line : log->lines()) {
        if (line.starts_with("ERROR: ")) {
            ++errors;
            // The two spaces after the colon are right. The line names a song as artist, dash,
            // title, and this song has no artist, so an empty text stands before " - Lonely".
            EXPECT_EQ(line, "ERROR:  - Lonely generated an exception: "
                            "Song object is missing required data to be reinitialized");
        }
    }
    EXPECT_EQ(errors, 1u);
}

// However a track lookup fails, the resolution names the song it could not
// complete, as its listing gave it, beside the songs it did complete.
TEST_F(CompletionTest, TheResolutionNamesTheSongsWhoseLookupFailed) {
    using Fault = std::function<void(FakeSpotify&, const std::string&)>;
    // The fault is a function, so each case can break the given path in its own way; the cause is
    // a piece of text that the logged error must contain.
    struct Case {
        std::string what;
        Fault fault;
        std::string cause;
    };
    // The first three faults stay in place until cleared, so no number of retries gets past them.
    // The last one is limited to four refusals, and the lookup is expected to have given up by
    // then.
    const std::vector<Case> cases = {
        {"500 every time",
         [](FakeSpotify& s, const std::string& path) {
             s.set_outage(path, FakeSpotify::error_answer(500));
         },
         "status 500"},
        {"404 every time",
         [](FakeSpotify& s, const std::string& path) {
             s.set_outage(path, FakeSpotify::error_answer(404));
         },
         "status 404"},
        {"answers cut off halfway",
         [](FakeSpotify& s, const std::string& path) {
             s.set_outage(path, FakeSpotify::cut_answer());
         },
         "without a JSON body"},
        {"four 429s in a row",
         [](FakeSpotify& s, const std::string& path) { s.fail_next(path, 429, 4); }, "status 429"},
    };
    login(false);
    const std::string playlist = FakeSpotify::web_link("playlist", FakeSpotify::PLAYLIST_ID);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case breaks the same path, so a fault left from the case before could answer in
        // place of the new one.
        spotify.clear_faults();
        // The playlist holds two tracks and only one path is broken, so the other song must still
        // complete in the same resolution.
        c.fault(spotify, "tracks/" + std::string(FakeSpotify::THIRD_TRACK_ID));
        auto log = capture("tunara.utils.search");

        // Unlike a stop request, a failed lookup does not throw here: the result holds the
        // completed songs and the failed ones side by side, and complete() turns false.
        const QueryResolution resolved = resolve_query({playlist}, {.threads = 2});
        EXPECT_FALSE(resolved.complete());
        ASSERT_EQ(resolved.songs.size(), 1u);
        EXPECT_EQ(resolved.songs[0].name, "Glass Harbour");
        EXPECT_TRUE(resolved.songs[0].isrc);
        ASSERT_EQ(resolved.failed.size(), 1u);
        // These values can only come from the playlist's listing, as the track's own lookup never
        // gave a usable answer.
        EXPECT_EQ(resolved.failed[0].url,
                  FakeSpotify::web_link("track", FakeSpotify::THIRD_TRACK_ID));
        EXPECT_EQ(resolved.failed[0].list_url, playlist);
        const auto errors = log->lines();
        // One failed song gives one error line, however many attempts its lookup took.
        ASSERT_EQ(
            std::count_if(errors.begin(), errors.end(),
                          [](const std::string& line) { return line.starts_with("ERROR: "); }),
            1);
        EXPECT_THAT(
            errors,
            ::testing::Contains(::testing::AllOf(
                ::testing::StartsWith("ERROR: Wren Halloway - Paper Moon Waltz generated an "
                                      "exception: Spotify "),
                ::testing::HasSubstr(c.cause))));
    }
    // With the fault gone the same query gives both songs, so an earlier failure is not held
    // against a later resolution.
    spotify.clear_faults();
    const QueryResolution whole = resolve_query({playlist}, {.threads = 2});
    EXPECT_TRUE(whole.complete());
    EXPECT_EQ(whole.songs.size(), 2u);
}

// Both ways of stopping, through the interrupt's token and through a token passed in, must end
// with this same text.
const std::string STOPPED_SEARCH =
    "The search was stopped before every song was looked up; run it again to get them all.";

TEST_F(CompletionTest, AnInterruptStopsTheCompletionsWithAnErrorTheCallerCatches) {
    // The pool never looks at the signal: the console's watcher turns it into
    // the interrupt's stop request, which the operation runs under. The
    // resolution then fails like any other instead of ending the process.
    login(false);
    // The handlers have to be in place before the signal is raised; under the default action
    // SIGINT would end the test process.
    install_signal_handlers();
    {
        // The empty end_process takes away the watcher's means of ending the process, so the test
        // can go on after the interrupt.
        InterruptWatcher watcher({.stop = {},
                                  .finish = {},
                                  .exit_limit = std::chrono::milliseconds(0),
                                  .end_process = [] {}});
        std::raise(SIGINT);
        // The stop request may come some time after raise returns. Starting the search earlier
        // could let it finish before the stop is seen, so the test waits for the token first.
        while (!interrupt_stop_token().stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // No token is passed to parse_query here. The scope makes the interrupt's token the one
        // that work on this thread runs under, and that is how the stop reaches the search.
        const StopScope interruptible(interrupt_stop_token());
        EXPECT_ERROR(
            parse_query({TRACK_LINK, FakeSpotify::web_link("track", FakeSpotify::SECOND_TRACK_ID)},
                        {.threads = 2}),
            QueryError, STOPPED_SEARCH);
    }
    // This comes after the inner block, so the scope and the watcher are gone before the signal is
    // forgotten. Left set, the interrupt could stop the work of later tests in the same process.
    install_signal_handlers();  // forgets the signal
    remove_signal_handlers();
}

// The first track is answered normally while the second is refused with a long wait, so the stop
// arrives when a lookup is sitting out that wait.
TEST_F(CompletionTest, AStopRequestEndsTheResolutionWithAnErrorTheCallerCatches) {
    login(false);
    auto log = capture("tunara.utils.search");
    const std::string second = "tracks/" + std::string(FakeSpotify::SECOND_TRACK_ID);
    // A minute's wait: that the test ends at all shows the stop cut it short.
    spotify.fail_next(second, 429, 1, 60);
    std::stop_source stop;
    // The resolution blocks until it is stopped, so it runs on a thread of its own and leaves the
    // test's thread free to make the request.
    std::thread resolving([&] {
        EXPECT_ERROR(resolve_query(
                         {TRACK_LINK, FakeSpotify::web_link("track", FakeSpotify::SECOND_TRACK_ID)},
                         {.threads = 2}, stop.get_token()),
                     QueryError, STOPPED_SEARCH);
    });
    // If the request never arrives, the loop gives up after 20 seconds and the count below fails,
    // instead of the test hanging here.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waiting for the first request to the track makes sure that the stop falls into a running
    // resolution, not before its start, which is the other case tested below.
    while (spotify.requests_to(second) == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop.request_stop();
    // The log and the counts are read only after the join, when the resolution has ended and its
    // expectation has been checked.
    resolving.join();
    // One request is the refused one. A second would mean that the wait had run out, or had been
    // cut short only to ask again.
    EXPECT_EQ(spotify.requests_to(second), 1u);
    // The stop is nobody's failure: no song is reported as one.
    for (const std::string& line : log->lines()) EXPECT_FALSE(line.starts_with("ERROR: ")) << line;

    // A stop requested before the resolution starts asks for nothing.
    const std::size_t before = spotify.requests().size();
    // A stop source cannot be taken back once requested, so the same token tells this second call
    // to stop before it has done anything.
    EXPECT_ERROR(resolve_query({TRACK_LINK}, {}, stop.get_token()), QueryError, STOPPED_SEARCH);
    EXPECT_EQ(spotify.requests().size(), before);
}

// Eight threads share one limit. When a window opens, all of them must hold back, not just the
// thread that was refused.
TEST_F(CompletionTest, ARateLimitHoldsEveryThreadAtOneWindow) {
    SpotifyClientSettings settings;
    settings.client_id = FakeSpotify::CLIENT_ID;
    settings.client_secret = FakeSpotify::CLIENT_SECRET;
    SpotifyClient::init(settings);  // with its response cache, as a run has it
    const std::string id = "0GeneratedPlaylist0003";
    // 200 tracks on 20 albums by 8 artists. With the playlist and its single page of entries that
    // makes 1 + 1 + 200 + 20 + 8 = 230 paths to ask for, so a limit that strikes after every 40
    // requests is met several times.
    const auto track_ids = spotify.add_generated_playlist(id, 200, 20, 8);
    // With more than one page the path of the entries would be asked for repeatedly for reasons of
    // its own, and the bound of two requests per path below would not hold.
    spotify.set_page_size(FakeSpotify::Listing::playlist_items, 200);  // each path asked for once
    // After every 40 requests let through, a window in which every request
    // is refused and starts the window again: a client whose threads go on
    // asking while one of them waits never gets out of it.
    spotify.set_rate_limit_storm(40, std::chrono::milliseconds(400));
    // Answers that take a while, so that the threads' requests are spread out
    // in time as they are against the real service.
    spotify.set_delay(std::chrono::milliseconds(10));
    auto log = capture("tunara.utils.spotify");

    const QueryResolution resolved =
        resolve_query({FakeSpotify::web_link("playlist", id)}, {.threads = 8});
    EXPECT_TRUE(resolved.complete());
    EXPECT_EQ(resolved.songs.size(), 200u);
    // Without a single refusal the bounds below would hold trivially and say nothing about the
    // waiting.
    ASSERT_GT(spotify.rate_limited_requests(), 0u);
    // Only the requests already on their way when a window opened are
    // refused, and each is sent once more, after the window.
    for (const auto& [path, count] : spotify.requests_per_path()) EXPECT_LE(count, 2u) << path;
    // The upper bound alone would also pass for a track that was never asked for, so the lower
    // bound is checked as well.
    for (const auto& track : track_ids)
        EXPECT_GE(spotify.requests_to("tracks/" + track), 1u) << track;
}

// The request total is fixed exactly, so a change that asks twice for a track, an album or an
// artist fails here even when the songs still come out right.
TEST_F(CompletionTest, LargePlaylistCostsTheFewestRequests) {
    SpotifyClientSettings settings;
    settings.client_id = FakeSpotify::CLIENT_ID;
    settings.client_secret = FakeSpotify::CLIENT_SECRET;
    SpotifyClient::init(settings);  // with its response cache
    const std::string id = "0GeneratedPlaylist0001";
    const auto track_ids = spotify.add_generated_playlist(id, 250, 40, 12);

    const auto songs = parse_query({FakeSpotify::web_link("playlist", id)}, {.threads = 4});
    ASSERT_EQ(songs.size(), 250u);
    // 250 different positions for 250 songs show that none was lost or given twice while four
    // threads completed them.
    std::set<int> positions;
    for (const Song& song : songs) {
        // The assertion guards the next line, which reads the position without a check.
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
    // The sum is 306. It covers every path, so it also catches a request to somewhere the two
    // checks above do not look.
    EXPECT_EQ(total, 1u + 3u + 250u + 40u + 12u);
}

// Requests may be sent before their answers are needed, but the counts must stay those of the
// songs really wanted. Each case fixes them for another mix of cache, completion and filter.
TEST_F(CompletionTest, AskingAheadCostsNoRequestTheResolutionWouldNotMake) {
    const std::string id = "0GeneratedPlaylist0002";
    struct Case {
        std::string name;
        bool cache;
        bool complete;  // parse_query, else get_simple_songs alone
        // Without a value no song is filtered by its album type.
        std::optional<std::string> album_type;
        std::size_t songs;
        std::size_t albums;   // requests of albums/{id}
        std::size_t artists;  // requests of artists/{id}
    };
    // 45 tracks on 5 albums of 2 artists, in pages of 10 entries: five pages.
    const std::vector<Case> cases{
        {"completed with the cache", true, true, std::nullopt, 45, 5, 2},
        {"only listed", true, false, std::nullopt, 45, 0, 0},
        {"all left out by the album type", true, true, "single", 0, 0, 0},
        {"completed without the cache", false, true, std::nullopt, 45, 45, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client lives on between cases, so it is dropped before one with another cache
        // setting is made. The fake's counts are cleared as well, because each case compares
        // totals from zero.
        SpotifyClient::reset_for_testing();
        spotify.clear_requests();
        SpotifyClientSettings settings;
        settings.client_id = FakeSpotify::CLIENT_ID;
        settings.client_secret = FakeSpotify::CLIENT_SECRET;
        settings.no_cache = !c.cache;
        SpotifyClient::init(settings);
        spotify.set_page_size(FakeSpotify::Listing::playlist_items, 10);
        // The playlist stays in the fake for the later cases, so it is added in the first one
        // only.
        if (c.name == cases.front().name) spotify.add_generated_playlist(id, 45, 5, 2);

        const std::string link = FakeSpotify::web_link("playlist", id);
        // The third case shows that the filter works on the listing: all five pages are read, but
        // no track is asked for, since none of its songs is left to complete.
        const auto songs = c.complete ? parse_query({link}, {.threads = 4, .album_type = c.album_type})
                                      : get_simple_songs({link});
        ASSERT_EQ(songs.size(), c.songs);
        std::set<int> positions;
        // Songs without a position all fall on 0, so two of them, like two songs with the same
        // position, make the set smaller than the number of songs.
        for (const Song& song : songs) positions.insert(song.list_position.value_or(0));
        EXPECT_EQ(positions.size(), c.songs);

        std::size_t albums = 0, artists = 0, tracks = 0;
        for (const auto& [path, count] : spotify.requests_per_path()) {
            if (path.starts_with("albums/")) albums += count;
            if (path.starts_with("artists/")) artists += count;
            if (path.starts_with("tracks/")) tracks += count;
        }
        EXPECT_EQ(spotify.requests_to("playlists/" + id), 1u);
        // 45 entries in pages of 10 make four full pages and one of five.
        EXPECT_EQ(spotify.requests_to("playlists/" + id + "/items"), 5u);
        EXPECT_EQ(tracks, c.complete ? c.songs : 0u);
        // Without the cache each of the 45 songs asks for its album and its artist anew; with it
        // the 5 albums and 2 artists are asked for once each.
        EXPECT_EQ(albums, c.albums);
        EXPECT_EQ(artists, c.artists);
    }
}

TEST_F(CompletionTest, AListingAskedAheadForItsPagesAloneAsksForNoAlbumOrArtist) {
    // A caller that completes its songs later (the download, song by song)
    // lists them under a prefetch that asks for a track's album and artist
    // only once its song is wanted: asking for those of songs that may never
    // be completed would cost requests. A prefetch of pages alone neither.
    SpotifyClientSettings settings;
    settings.client_id = FakeSpotify::CLIENT_ID;
    settings.client_secret = FakeSpotify::CLIENT_SECRET;
    SpotifyClient::init(settings);  // with its response cache
    spotify.set_page_size(FakeSpotify::Listing::playlist_items, 10);
    const std::string id = "0GeneratedPlaylist0003";
    spotify.add_generated_playlist(id, 45, 5, 2);

    for (const TrackPrefetch mode : {TrackPrefetch::when_wanted, TrackPrefetch::none}) {
        SCOPED_TRACE(mode == TrackPrefetch::none ? "pages alone" : "tracks when wanted");
        SpotifyClient::reset_for_testing();
        SpotifyClient::init(settings);  // a fresh response cache
        spotify.clear_requests();
        std::vector<Song> songs;
        {
            // The listing is not handed the prefetch: it is in force while this object lives. The
            // block ends it before the requests are counted.
            SpotifyPrefetch ahead(4, mode);
            songs = get_simple_songs({FakeSpotify::web_link("playlist", id)});
        }
        EXPECT_EQ(songs.size(), 45u);
        // Track requests are not checked here; what must not appear in either mode is an album or
        // an artist.
        for (const auto& [path, count] : spotify.requests_per_path()) {
            EXPECT_FALSE(path.starts_with("albums/") || path.starts_with("artists/")) << path;
        }
        EXPECT_EQ(spotify.requests_to("playlists/" + id), 1u);
        EXPECT_EQ(spotify.requests_to("playlists/" + id + "/items"), 5u);
    }
}

// album_at_hand tells whether an album can be had without a request. It must be false before the
// album was asked for, and stay false afterwards when there is no cache to keep it.
TEST_F(CompletionTest, AnAlbumIsAtHandOnceAskedForAndOnlyWithTheCache) {
    for (const bool cache : {true, false}) {
        SpotifyClient::reset_for_testing();
        SpotifyClientSettings settings;
        settings.client_id = FakeSpotify::CLIENT_ID;
        settings.client_secret = FakeSpotify::CLIENT_SECRET;
        settings.no_cache = !cache;
        auto& client = SpotifyClient::init(settings);
        EXPECT_FALSE(client.album_at_hand(FakeSpotify::ALBUM_ID));
        // The album itself is not needed; the call is made for what it leaves in the cache.
        client.album(FakeSpotify::web_link("album", FakeSpotify::ALBUM_ID));
        // The expected answer is the cache flag itself: true in the first pass, false in the
        // second.
        EXPECT_EQ(client.album_at_hand(FakeSpotify::ALBUM_ID), cache);
        EXPECT_FALSE(client.album_at_hand(FakeSpotify::SECOND_ALBUM_ID));
    }
}

// The login here is one without a user. Each helper must refuse by itself, and the empty request
// list at the end shows that it does so before asking Spotify for anything.
TEST_F(CompletionTest, LibraryHelpersNeedAUserLogin) {
    login(false);
    const std::string message = "You must be logged in to use this function";
    EXPECT_ERROR(get_all_user_playlists(), SpotifyError, message);
    EXPECT_ERROR(get_all_saved_playlists(), SpotifyError, message);
    EXPECT_ERROR(get_user_saved_albums(), SpotifyError, message);
    EXPECT_ERROR(get_user_followed_artists(), SpotifyError, message);
    EXPECT_TRUE(spotify.requests_per_path().empty());
}

TEST_F(CompletionTest, LibraryHelpersReadTheUsersCollections) {
    login(true);
    json own = test::spotify_fixture("playlist");
    // The second playlist is a copy with its own id, link and owner. The owner is what tells the
    // two helpers apart: one gives the user's own playlists, the other those of somebody else.
    json followed = own;
    followed["id"] = "8followedPlaylist0001A";
    followed["external_urls"]["spotify"] = FakeSpotify::web_link("playlist", "8followedPlaylist0001A");
    followed["owner"]["id"] = "someoneelse";
    spotify.add_playlist(followed, {});
    spotify.set_current_user_playlists({own, followed});
    // One item per page makes every collection of two span two pages, so a helper that read only
    // the first page would miss an item. The two requests to me/following below come from this.
    spotify.set_page_size(1);

    const auto mine = get_all_user_playlists();
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].name, "Night Ferry");
    const auto others = get_all_saved_playlists();
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].url, FakeSpotify::web_link("playlist", "8followedPlaylist0001A"));

    EXPECT_ERROR(get_all_user_playlists("https://example.com/user/x"), QueryError,
                 "Invalid user profile url: https://example.com/user/x");

    const json albums = test::spotify_fixture("albums");
    // A saved album comes wrapped in an entry with the time it was added, so the helper has to
    // read the inner object.
    spotify.set_saved_albums({{{"added_at", "2024-01-01T00:00:00Z"}, {"album", albums[0]}},
                              {{"added_at", "2024-01-01T00:00:00Z"}, {"album", albums[1]}}});
    const auto saved = get_user_saved_albums();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1].name, "Quiet Engines");

    const json artists = test::spotify_fixture("artists");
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
    // The skipped items are logged at debug level only, so the capture has to go down to it.
    auto log = capture("tunara.utils.search", logging::DEBUG);
    // The item is taken by value, so the fixture's own object stays whole. An item without an id
    // must still be read, because its link is enough to find it.
    const auto without_id = [](json item) {
        item.erase("id");
        return item;
    };
    // The new name marks the dropped item, so the log line can be matched to it.
    const auto without_link = [](json item, const std::string& name) {
        item.erase("external_urls");
        item["name"] = name;
        return item;
    };

    const json playlist = test::spotify_fixture("playlist");
    // The item without a link comes first here and last among the albums, so skipping is tested
    // both with and without something left to read after it.
    spotify.set_current_user_playlists({without_link(playlist, "Lost List"), without_id(playlist)});
    const auto playlists = get_all_user_playlists();
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0].name, "Night Ferry");

    const json albums = test::spotify_fixture("albums");
    spotify.set_saved_albums({{{"added_at", "2024-01-01T00:00:00Z"}, {"album", without_id(albums[1])}},
                              {{"added_at", "2024-01-01T00:00:00Z"}, {"album", without_link(albums[0], "Lost")}}});
    const auto saved = get_user_saved_albums();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Quiet Engines");

    const json artists = test::spotify_fixture("artists");
    spotify.set_followed_artists({without_link(artists[0], "Nobody"), without_id(artists[1])});
    spotify.set_artist_albums(FakeSpotify::SECOND_ARTIST_ID, {albums[1]});
    const auto followed = get_user_followed_artists();
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0].name, "Osei Lumen");

    // The whole log is compared: one line for each dropped item, in the order of the three calls,
    // and none for the items that only lack an id.
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"DEBUG: Skipping a listed playlist without a link: Lost List",
                                                     "DEBUG: Skipping a listed album without a link: Lost",
                                                     "DEBUG: Skipping a listed artist without a link: Nobody"}));
}

// An album may be given as a bare id or as a link. The one-song album is named first, so index 0
// belongs to it and index 1 already to the next album, which shows that the order of the request
// is kept. The songs carry no list name, unlike those a query lists.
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
