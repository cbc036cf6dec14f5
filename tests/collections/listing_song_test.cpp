/*
 * Compares the songs that album, playlist and saved-track listings produce with a full lookup of
 * the same track, field by field, so a listing can neither drift from the lookup nor fill a field
 * it has no source for. The test gives each listing and its set of filled fields to a lambda,
 * which hands the matching songs to expect_listing_fields and counts them.
 */
#include "collections_fixture.hpp"
#include "tunara/types/album.hpp"
#include "tunara/types/playlist.hpp"
#include "tunara/types/saved.hpp"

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

// Takes the left set by value, so chained unions build up in a copy and the constants stay
// unchanged.
std::set<std::string> operator+(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// A simple song must hold exactly what a full lookup of the same track gives
// in the fields its listing fills, and nothing in the others.
void expect_listing_fields(const Song& simple, const std::set<std::string>& filled) {
    // ASSERT leaves this function on a missing url, before the dereference below.
    ASSERT_TRUE(simple.url);
    SCOPED_TRACE(*simple.url);
    const json full = song_to_json(Song::from_url(*simple.url));
    const json listed = song_to_json(simple);
    for (const auto& [key, value] : listed.items()) {
        // The position comes from the listing, so a lookup of the track alone has nothing to
        // compare it with.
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
    // Saved tracks need a user login; the albums and the playlist use the same client.
    login(true);
    const std::set<std::string> fixture_tracks = {
        FakeSpotify::web_link("track", FakeSpotify::TRACK_ID),
        FakeSpotify::web_link("track", FakeSpotify::SECOND_TRACK_ID),
        FakeSpotify::web_link("track", FakeSpotify::THIRD_TRACK_ID)};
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
    // Three comparisons in total. Without the counts, a listing that came back empty would pass
    // unnoticed.
    EXPECT_EQ(checked, 3u);

    const auto track_fields = FROM_TRACK + FROM_ALBUM + std::set<std::string>{"isrc"};
    EXPECT_EQ(check(Playlist::from_url(FakeSpotify::web_link("playlist", FakeSpotify::PLAYLIST_ID), false).songs,
                    track_fields),
              2u);
    EXPECT_EQ(check(Saved::from_url("saved", false).songs, track_fields), 1u);
}

}  // namespace
}  // namespace tunara
