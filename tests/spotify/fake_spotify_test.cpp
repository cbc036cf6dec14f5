/*
 * Reads one playlist over HTTP from the fake server, first in today's shape and then, after
 * set_legacy_shapes(true), in the older one. Entries sit under items/item in the first and
 * tracks/track in the second, and asking for the other shape's entries path is refused with 403 or
 * 404.
 */
#include "support/fake_spotify.hpp"
#include "tunara/net/http.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using json = nlohmann::ordered_json;
using test::FakeSpotify;

// Later suites read playlists in both shapes through this fake; its two
// shapes must stay what the service sends.
TEST(FakeSpotify, AnswersPlaylistsInTodaysOrTheOlderShapes) {
    FakeSpotify fake;
    fake.accept_token("t");
    const std::string playlist = fake.api_base() + "/playlists/" + std::string(FakeSpotify::PLAYLIST_ID);
    const auto get = [](const std::string& url) { return http_get(url, {}, {{"Authorization", "Bearer t"}}); };

    json today = json::parse(get(playlist).body);
    EXPECT_FALSE(today.contains("tracks"));
    EXPECT_EQ(today["items"]["items"][0]["item"]["id"], FakeSpotify::TRACK_ID);
    // An entry may have no track at all, so readers must accept a null item in the middle of a
    // page.
    EXPECT_TRUE(today["items"]["items"][2]["item"].is_null());
    EXPECT_EQ(get(playlist + "/tracks").status, 403);

    fake.set_legacy_shapes(true);
    json older = json::parse(get(playlist).body);
    EXPECT_FALSE(older.contains("items"));
    EXPECT_EQ(older["tracks"]["items"][0]["track"]["id"], FakeSpotify::TRACK_ID);
    EXPECT_EQ(get(playlist + "/items").status, 404);
    json page = json::parse(get(playlist + "/tracks").body);
    EXPECT_EQ(page["items"][3]["track"]["is_local"], true);
    EXPECT_EQ(page["total"], 4);
}

}  // namespace
}  // namespace tunara
