/*
 * Searches the fake service for an album, a playlist and an artist by prefixed terms, with a
 * separate result list registered for each kind, and checks that the collection read afterwards is
 * the one found.
 */
#include "collections_fixture.hpp"
#include "tunara/types/album.hpp"
#include "tunara/types/artist.hpp"
#include "tunara/types/playlist.hpp"

namespace tunara {
namespace {

using test::CollectionsTest;
using test::FakeSpotify;
using test::json;

using CollectionSearchTest = CollectionsTest;

// Each collection searches for its own kind and reads what it found.
TEST_F(CollectionSearchTest, EachTypeSearchesItsOwnKind) {
    login(false);
    spotify.set_search_results("album", {{{"id", FakeSpotify::ALBUM_ID}, {"name", "Tidal Atlas"}}});
    // The null entry before the playlist must be passed over, not taken as the first result.
    spotify.set_search_results("playlist", {nullptr, {{"id", FakeSpotify::PLAYLIST_ID}, {"name", "Night Ferry"}}});
    spotify.set_search_results("artist", {{{"id", FakeSpotify::SECOND_ARTIST_ID}, {"name", "Osei Lumen"}}});

    EXPECT_EQ(Album::from_search_term("album: Tidal Atlas", false).name, "Tidal Atlas");
    EXPECT_EQ(Playlist::from_search_term("playlist: Night Ferry", false).name, "Night Ferry");
    const Artist artist = Artist::from_search_term("artist: Osei Lumen", false);
    EXPECT_EQ(artist.name, "Osei Lumen");
    // The link is made from the id that was found, and here it starts with http, not https.
    EXPECT_EQ(artist.url, "http://open.spotify.com/artist/" + std::string(FakeSpotify::SECOND_ARTIST_ID));
}

}  // namespace
}  // namespace tunara
