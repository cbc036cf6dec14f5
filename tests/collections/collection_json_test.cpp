/*
 * Writes each kind of collection to JSON and compares the exact text, so the order of the keys is
 * checked as well as the values. The fields shared by all of them are filled in once and expected
 * as a common beginning, followed by the fields of the single type.
 */
#include "collections_fixture.hpp"
#include "tunara/types/album.hpp"
#include "tunara/types/artist.hpp"
#include "tunara/types/playlist.hpp"
#include "tunara/types/saved.hpp"

namespace tunara {
namespace {

using test::json;

TEST(CollectionJson, OwnFieldsFollowTheSongListFieldsInOrder) {
    const Song song = from_missing_data({{"name", "Tide"}, {"url", "https://open.spotify.com/track/t"}});
    // The closing brace is left out on purpose: each expectation below appends its own fields and
    // then closes the object.
    const std::string base = R"({"name":"N","url":"u","urls":["https://open.spotify.com/track/t"],"songs":[)" +
                             song_to_json(song).dump() + "]";
    const auto fill = [&](SongList& list) {
        list.name = "N";
        list.url = "u";
        list.urls = {"https://open.spotify.com/track/t"};
        list.songs = {song};
    };

    Album album;
    fill(album);
    // The artist is written as it is held, whether an object or a plain string. Its keys keep
    // their order too: "name" stays before "id".
    album.artist = std::make_shared<const json>(json{{"name", "Wren"}, {"id", "a1"}});
    EXPECT_EQ(album_to_json(album).dump(), base + R"(,"artist":{"name":"Wren","id":"a1"}})");
    album.artist = std::make_shared<const json>("Wren");  // a YouTube Music album names its artist only
    EXPECT_EQ(album_to_json(album).dump(), base + R"(,"artist":"Wren"})");

    Playlist playlist;
    fill(playlist);
    playlist.author_url = "https://open.spotify.com/playlist/p";
    playlist.author_name = "Fake User";
    // The description was not set and is written as null, while the unset cover link is an empty
    // string. Neither key is left out.
    EXPECT_EQ(playlist_to_json(playlist).dump(),
              base + R"(,"description":null,"author_url":"https://open.spotify.com/playlist/p",)"
                     R"("author_name":"Fake User","cover_url":""})");

    Artist artist;
    fill(artist);
    artist.genres = {"folk"};
    artist.albums = {"https://open.spotify.com/album/a"};
    EXPECT_EQ(artist_to_json(artist).dump(), base + R"(,"genres":["folk"],"albums":["https://open.spotify.com/album/a"]})");

    Saved saved;
    fill(saved);
    // This kind adds no fields, so the common part only needs closing.
    EXPECT_EQ(saved_to_json(saved).dump(), base + "}");
}

}  // namespace
}  // namespace tunara
