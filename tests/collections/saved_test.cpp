/*
 * Checks that reading the user's saved tracks needs a user login, skips entries that hold no
 * usable track, and follows the listing from page to page. Entries are built by saved_entry and
 * handed to the fake, from which Saved::from_url then reads them.
 */
#include "collections_fixture.hpp"
#include "support/expect_error.hpp"
#include "tunara/types/saved.hpp"

namespace tunara {
namespace {

using test::CollectionsTest;
using test::FakeSpotify;
using test::json;

json saved_entry(json track) {
    return {{"added_at", "2024-03-01T09:00:00Z"}, {"track", std::move(track)}};
}

using SavedTest = CollectionsTest;

TEST_F(SavedTest, NeedsAUserLoginBeforeAnyRequest) {
    login(false);
    EXPECT_ERROR(Saved::from_url("saved", false), SavedError, "You must be logged in to use this function");
    EXPECT_TRUE(spotify.requests_per_path().empty());
}

TEST_F(SavedTest, ReadsTheSavedTracksAcrossPages) {
    login(true);
    const auto tracks = test::spotify_fixture("tracks");
    json local = tracks[0];
    local["is_local"] = true;
    local["id"] = nullptr;
    spotify.set_saved_tracks({saved_entry(tracks[1]), saved_entry(local), saved_entry(nullptr), nullptr,
                              saved_entry(tracks[0])});
    // Five entries make pages of 2, 2 and 1, hence three requests. The middle page holds a null
    // track and a null entry and yields no song, yet the reading goes on.
    spotify.set_page_size(2);

    const Saved saved = Saved::from_url("saved", false);
    EXPECT_EQ(saved.name, "Saved tracks");
    EXPECT_EQ(saved.url, "saved");
    ASSERT_EQ(saved.songs.size(), 2u);
    EXPECT_EQ(saved.songs[0].name, "Ember Road");
    EXPECT_EQ(saved.songs[1].name, "Glass Harbour");
    EXPECT_EQ(saved.songs[1].list_position, std::nullopt);
    EXPECT_EQ(spotify.requests_to("me/tracks"), 3u);

    // A page lost on the way ends the listing; a missing first page fails.
    spotify.set_page_answer("me/tracks", 2, nullptr);
    // Pages count from 0: losing the last one costs Glass Harbour, and Ember Road from the first
    // remains.
    EXPECT_EQ(Saved::from_url("saved", false).songs.size(), 1u);
    spotify.set_page_answer("me/tracks", 0, nullptr);
    EXPECT_ERROR(Saved::from_url("saved", false), SavedError, "Couldn't get saved tracks");
}

}  // namespace
}  // namespace tunara
