/*
 * Checks that songs built from an album, playlist or saved-tracks listing agree with a separate
 * lookup of the same track. A listing has its set of fields to fill; those must equal the full
 * lookup, and the others must be null. The fixture's fake service supplies the data, and both
 * tests log in before they read a listing. The second test feeds in impossible numbers and expects
 * empty fields in their place.
 */
#include "collections_fixture.hpp"
#include "tunara/types/album.hpp"
#include "tunara/types/playlist.hpp"
#include "tunara/types/saved.hpp"

#include <cstdint>
#include <limits>
#include <set>

namespace tunara {
namespace {

using test::CollectionsTest;
using test::FakeSpotify;
using test::json;

const std::set<std::string> FROM_TRACK = {"name", "artists", "artist", "song_id", "url", "explicit",
                                          "disc_number", "track_number", "duration"};
const std::set<std::string> FROM_ALBUM = {"album_id", "album_name", "album_artist", "album_type",
                                          "date", "year", "tracks_count", "cover_url"};

// Joins two sets. The left one is taken by value, so the shared constants stay as they are.
std::set<std::string> operator+(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// A simple song must hold exactly what a full lookup of the same track gives
// in the fields its listing fills, and nothing in the others.
void expect_listing_fields(const Song& simple, const std::set<std::string>& filled) {
    ASSERT_TRUE(simple.url);
    SCOPED_TRACE(*simple.url);
    const json full = song_to_json(Song::from_url(*simple.url));
    const json listed = song_to_json(simple);
    for (const auto& [key, value] : listed.items()) {
        // Neither set names list_position, so without this skip a filled position would fail as a
        // field that should be null.
        if (key == "list_position") continue;
        if (filled.contains(key)) {
            EXPECT_EQ(value, full[key]) << key;
        } else {
            EXPECT_TRUE(value.is_null()) << key << " = " << value;
        }
    }
}

using ListingSongTest = CollectionsTest;

TEST_F(ListingSongTest, ListingsFillTheirFieldsAsAFullLookupWould) {
    login(true);
    const std::set<std::string> fixture_tracks = {
        FakeSpotify::web_link("track", FakeSpotify::TRACK_ID),
        FakeSpotify::web_link("track", FakeSpotify::SECOND_TRACK_ID),
        FakeSpotify::web_link("track", FakeSpotify::THIRD_TRACK_ID)};
    // Returns how many songs were compared, so that a listing without the fixture tracks cannot
    // pass unnoticed. Songs with other links, or none, are passed over.
    const auto check = [&](const std::vector<Song>& songs, const std::set<std::string>& filled) {
        std::size_t checked = 0;
        for (const auto& song : songs) {
            if (!fixture_tracks.contains(song.url.value_or(""))) continue;
            expect_listing_fields(song, filled);
            ++checked;
        }
        return checked;
    };

    // The albums cover a full release date, a bare year, a year and month,
    // no images, no copyrights and no label.
    const auto album_fields = FROM_TRACK + FROM_ALBUM + std::set<std::string>{"disc_count", "publisher", "copyright_text"};
    std::size_t checked = 0;
    for (const auto id : {FakeSpotify::ALBUM_ID, FakeSpotify::SECOND_ALBUM_ID, FakeSpotify::THIRD_ALBUM_ID}) {
        checked += check(Album::from_url(FakeSpotify::web_link("album", id), false).songs, album_fields);
    }
    EXPECT_EQ(checked, 3u);

    const auto track_fields = FROM_TRACK + FROM_ALBUM + std::set<std::string>{"isrc"};
    EXPECT_EQ(check(Playlist::from_url(FakeSpotify::web_link("playlist", FakeSpotify::PLAYLIST_ID), false).songs,
                    track_fields),
              2u);
    EXPECT_EQ(check(Saved::from_url("saved", false).songs, track_fields), 1u);
}

TEST_F(ListingSongTest, NumbersNoTrackHasAreLeftEmpty) {
    login(false);
    json album =
        add_album("4OddNumbersAlbum000001", "Odd Numbers", {"Plain", "Unsigned", "Wrapped"});
    // The largest unsigned 64-bit number, which a signed 64-bit integer cannot hold.
    album["tracks"]["items"][1]["duration_ms"] = std::numeric_limits<std::uint64_t>::max();
    json& odd = album["tracks"]["items"][2];
    odd["track_number"] = -1;
    odd["disc_number"] = -7;  // the last entry: the disc count too
    odd["duration_ms"] = std::numeric_limits<std::int64_t>::max();
    album["total_tracks"] = -24;
    // Registered again with the changed numbers, since add_album had registered the album before
    // these edits.
    spotify.add_album(album);

    const auto songs =
        Album::from_url(FakeSpotify::web_link("album", "4OddNumbersAlbum000001"), false).songs;
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].track_number, 1);
    EXPECT_EQ(songs[0].disc_number, 1);
    // The 180500 ms of a listed track become 180 whole seconds; the half second is dropped.
    EXPECT_EQ(songs[0].duration, 180);
    for (const Song& song : songs) {
        // The album's negative total and the last track's negative disc number empty these counts
        // on all three songs, even the first, whose own numbers are valid. The dereference runs
        // only when the check fails, which means the optional holds a value.
        EXPECT_FALSE(song.disc_count) << *song.disc_count;
        EXPECT_FALSE(song.tracks_count) << *song.tracks_count;
    }
    EXPECT_FALSE(songs[1].duration) << *songs[1].duration;
    EXPECT_FALSE(songs[2].track_number) << *songs[2].track_number;
    EXPECT_FALSE(songs[2].disc_number) << *songs[2].disc_number;
    EXPECT_FALSE(songs[2].duration) << *songs[2].duration;
}

}  // namespace
}  // namespace tunara
