/*
 * Builds an artist from a fake service and checks which albums and songs are kept. The shared
 * set-up lists seven albums with repeated names over two pages; reading goes through the artist,
 * the pages of albums and then the tracks of the chosen albums. Repeats are removed at two levels,
 * by album name once the first page is past and by song name across the whole discography. The
 * other tests replace single answers with null or an empty list to tell a shortened result from an
 * error.
 */
#include "collections_fixture.hpp"
#include "support/expect_error.hpp"
#include "tunara/types/artist.hpp"

namespace tunara {
namespace {

using test::CollectionsTest;
using test::FakeSpotify;
using test::json;

// The next two constants are built from this one, and constants in one file are initialised from
// top to bottom, so it must stay first.
const std::string ARTIST(FakeSpotify::ARTIST_ID);
const std::string ARTIST_LINK = FakeSpotify::web_link("artist", ARTIST);
const std::string ALBUMS_PATH = "artists/" + ARTIST + "/albums";

class ArtistTest : public CollectionsTest {
protected:
    // Seven albums over two pages of five. The first page names "Harbour
    // Lights" twice; the second page repeats that name in another spelling.
    void SetUp() override {
        // The base set-up goes first, as the lines below already work with the shared fixture.
        CollectionsTest::SetUp();
        const std::pair<std::string, std::vector<std::string>> discography[] = {
            {"Harbour Lights", {"Intro", "Tide"}},
            {"Harbour Lights", {"Intro", "Swell"}},
            {"Single One", {"intro"}},
            {"Night Songs", {"Night"}},
            {"Deep Water", {"Deep"}},
            {"HARBOUR  lights", {"Only Here"}},
            {"Late Single", {"Late", "Tide"}},
        };
        std::vector<json> listed;
        for (std::size_t i = 0; i < std::size(discography); ++i) {
            // The pieces add up to 22 characters, the length of a Spotify id: 6 + 1 + 5 + 10. An
            // index of two digits would make it one too long.
            const std::string id = "0Album" + std::to_string(i) + "Album" + std::string(10, 'x');
            ids.push_back(id);
            json album = add_album(id, discography[i].first, discography[i].second);
            // The tracks are removed from this copy, so the listing cannot supply them and they
            // have to come from the album itself.
            album.erase("tracks");
            listed.push_back(album);
        }
        spotify.set_artist_albums(ARTIST, listed);
    }

    // Turns positions in the discography above into album links, so expectations can be written as
    // indexes.
    std::vector<std::string> links(std::initializer_list<std::size_t> which) const {
        std::vector<std::string> out;
        for (const auto i : which) out.push_back(FakeSpotify::web_link("album", ids[i]));
        return out;
    }

    std::vector<std::string> ids;
};

TEST_F(ArtistTest, TakesAlbumsOncePerNameAfterTheFirstPageAndEverySongNameOnce) {
    login(false);
    const Artist artist = Artist::from_url(ARTIST_LINK, false);

    // Album 1 stays although it repeats the name of album 0, because both are on the first page.
    // Album 5 is on the second page and is dropped, since its name differs from theirs only in
    // case and spacing.
    EXPECT_EQ(artist.albums, links({0, 1, 2, 3, 4, 6}));
    EXPECT_EQ(spotify.requests_to(ALBUMS_PATH), 2u);
    // The repeated album is dropped before its tracks are asked for, which saves the request.
    EXPECT_EQ(spotify.requests_to("albums/" + ids[5]), 0u);
    for (const auto& request : spotify.requests()) {
        if (request.path == "/v1/" + ALBUMS_PATH) {
            EXPECT_EQ(request.param("include_groups"), "album,single");
        }
    }

    std::vector<std::pair<std::string, std::string>> songs;
    for (const auto& song : artist.songs) songs.emplace_back(song.name.value_or(""), song.album_name.value_or(""));
    // Of the nine tracks in the six kept albums, three go: the second "Intro", the "intro" of
    // "Single One" and the last "Tide". Case is ignored, the first song of a name wins, and
    // "Single One" stays among the albums although it adds no song.
    EXPECT_EQ(songs, (std::vector<std::pair<std::string, std::string>>{{"Intro", "Harbour Lights"},
                                                                       {"Tide", "Harbour Lights"},
                                                                       {"Swell", "Harbour Lights"},
                                                                       {"Night", "Night Songs"},
                                                                       {"Deep", "Deep Water"},
                                                                       {"Late", "Late Single"}}));
    EXPECT_EQ(artist.songs[0].album_id, ids[0]);
    EXPECT_EQ(artist.urls.size(), 6u);

    EXPECT_EQ(artist.name, "Wren Halloway");
    EXPECT_EQ(artist.genres, (std::vector<std::string>{"chamber folk", "sea shanty"}));
    EXPECT_EQ(artist.url, ARTIST_LINK);
}

TEST_F(ArtistTest, ALostLaterPageEndsTheDiscographyQuietly) {
    login(false);
    // Offset 5 is the start of the second page, so the five albums of the first page are all that
    // remain.
    spotify.set_page_answer(ALBUMS_PATH, 5, nullptr);
    EXPECT_EQ(Artist::from_url(ARTIST_LINK, false).albums, links({0, 1, 2, 3, 4}));
}

TEST_F(ArtistTest, MissingArtistsAndDiscographiesAreArtistErrors) {
    login(false);
    const std::string no_albums = "Couldn't get albums, check if you have passed correct artist id";
    const std::string second(FakeSpotify::SECOND_ARTIST_ID);
    // An artist with an empty discography fails in the same way as one whose first page is null.
    spotify.set_artist_albums(second, {});
    EXPECT_ERROR(Artist::from_url(FakeSpotify::web_link("artist", second), false), ArtistError, no_albums);

    spotify.set_page_answer(ALBUMS_PATH, 0, nullptr);
    EXPECT_ERROR(Artist::from_url(ARTIST_LINK, false), ArtistError, no_albums);

    // The null album page from above is still set, so this also shows that missing artist data is
    // reported first.
    spotify.set_answer("artists/" + ARTIST, nullptr);
    EXPECT_ERROR(Artist::from_url(ARTIST_LINK, false), ArtistError,
                 "Couldn't get metadata, check if you have passed correct artist id");
}

}  // namespace
}  // namespace tunara
