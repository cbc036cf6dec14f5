/*
 * Reads albums from a fake music service and checks the songs, links and errors that come out.
 * Each test logs in, shapes the service's answers, and then builds the album from a web link. The
 * track listing comes in pages, so small page sizes are used to make reading go past the first
 * one. Answers of null stand for data the service could not give.
 */
#include "collections_fixture.hpp"
#include "support/expect_error.hpp"
#include "tunara/types/album.hpp"

namespace tunara {
namespace {

using test::CollectionsTest;
using test::FakeSpotify;
using test::json;

// A song without a name shows up as a placeholder, so it cannot pass unnoticed in a comparison.
std::vector<std::string> names(const std::vector<Song>& songs) {
    std::vector<std::string> out;
    for (const auto& song : songs) out.push_back(song.name.value_or("<none>"));
    return out;
}

using AlbumTest = CollectionsTest;

TEST_F(AlbumTest, ReadsEveryPageOfTheListingOnceInOrder) {
    login(false);
    spotify.set_page_size(FakeSpotify::Listing::album_tracks, 2);
    const std::string link = FakeSpotify::web_link("album", FakeSpotify::ALBUM_ID) + "?si=abc";

    const Album album = Album::from_url(link, false);
    EXPECT_EQ(names(album.songs), (std::vector<std::string>{"Low Water", "Lighthouse Keeper", "Undertow",
                                                            "Glass Harbour", "Spring Tide"}));
    // Five tracks at two per page take three requests, 2 + 2 + 1, with no extra request to find
    // the end.
    EXPECT_EQ(spotify.requests_to("albums/" + std::string(FakeSpotify::ALBUM_ID) + "/tracks"), 3u);
    EXPECT_EQ(album.name, "Tidal Atlas");
    // The link is kept as it was given, query included, although the album is found by the id
    // inside it.
    EXPECT_EQ(album.url, link);
    ASSERT_EQ(album.urls.size(), 5u);
    EXPECT_EQ(album.urls[3], FakeSpotify::web_link("track", FakeSpotify::TRACK_ID));
    // The whole artist object, links and all, as the service sent it.
    ASSERT_TRUE(album.artist);
    EXPECT_EQ(*album.artist, test::spotify_fixture("albums")[0]["artists"][0]);
}

TEST_F(AlbumTest, LeavesOutLocalFilesAndEntriesThatAreNoTracks) {
    login(false);
    // The local file is marked as such and has no id. The plain null after it in the listing is an
    // entry with no track at all.
    json local = listed_track("0LocalLocalLocalLocal1", "Kitchen Demo");
    local["is_local"] = true;
    local["id"] = nullptr;
    spotify.set_album_tracks(FakeSpotify::ALBUM_ID, {listed_track("0OneOneOneOneOneOneOn1", "One"), local, nullptr,
                                                     listed_track("0TwoTwoTwoTwoTwoTwoTw2", "Two", 2)});

    const Album album = Album::from_url(FakeSpotify::web_link("album", FakeSpotify::ALBUM_ID), false);
    // The unusable entries are dropped without an error, and the order of the others is kept.
    EXPECT_EQ(names(album.songs), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(AlbumTest, MissingAnswersAreAlbumErrors) {
    login(false);
    const std::string metadata = "Couldn't get metadata, check if you have passed correct album id";
    spotify.set_page_size(FakeSpotify::Listing::album_tracks, 2);
    struct Case {
        std::string id;
        std::string null_path;  // answered with null
        std::size_t offset;     // of the page answered with null
        std::string message;    // "" for the link
    };
    // A null album and a null first page give the same message. A null later page, at offset 2,
    // gives a different one that names the link.
    const Case cases[] = {
        {"0AlbumNullAlbumNull001", "albums/0AlbumNullAlbumNull001", 0, metadata},
        {"0FirstPageNullPage0002", "albums/0FirstPageNullPage0002/tracks", 0, metadata},
        {"0LaterPageNullPage0003", "albums/0LaterPageNullPage0003/tracks", 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The album exists in full before one answer is replaced, so the null answer is the only
        // thing wrong.
        add_album(c.id, "Broken", {"a", "b", "c", "d", "e"});
        spotify.set_page_answer(c.null_path, c.offset, nullptr);
        const std::string link = FakeSpotify::web_link("album", c.id);
        EXPECT_ERROR(Album::from_url(link, false), AlbumError,
                     c.message.empty() ? "Failed to get album response: " + link : c.message);
    }
}

}  // namespace
}  // namespace tunara
