#pragma once
// What the collection suites share: the fake service, a client logged in as
// the application or as the user, and small builders of albums and tracks.

#include "support/log_capture.hpp"
#include "support/fake_spotify.hpp"
#include "support/temp_home.hpp"
#include "tunara/types/song_json.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tunara::test {

using json = nlohmann::ordered_json;

inline const std::string USER_TOKEN = "collections-user-token";

class CollectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SpotifyClient::reset_for_testing();
        SpotifyRetryPolicy policy;
        policy.backoff = std::chrono::milliseconds(1);
        policy.timeout = std::chrono::seconds(5);
        set_spotify_retry_policy(policy);
        spotify.accept_token(USER_TOKEN);
    }
    void TearDown() override {
        SpotifyClient::reset_for_testing();
        set_spotify_retry_policy({});
    }

    // Logged in as the application (client credentials) or as the user.
    static SpotifyClient& login(bool as_user) {
        SpotifyClientSettings settings;
        settings.client_id = FakeSpotify::CLIENT_ID;
        settings.client_secret = FakeSpotify::CLIENT_SECRET;
        settings.no_cache = true;
        if (as_user) {
            settings.user_auth = true;
            settings.auth_token = USER_TOKEN;
        }
        return SpotifyClient::init(settings);
    }

    // A track of an album listing (no album inside, as the service sends them).
    static json listed_track(const std::string& id, const std::string& name, int track_number = 1) {
        return {{"artists", json::array({{{"id", FakeSpotify::ARTIST_ID}, {"name", "Wren Halloway"}}})},
                {"disc_number", 1},
                {"duration_ms", 180500},
                {"explicit", false},
                {"external_urls", {{"spotify", FakeSpotify::web_link("track", id)}}},
                {"id", id},
                {"is_local", false},
                {"name", name},
                {"track_number", track_number},
                {"type", "track"}};
    }

    // A full album of those track names, registered with the fake; its
    // listing is what albums/{id}/tracks pages through.
    json add_album(const std::string& id, const std::string& name, const std::vector<std::string>& tracks) {
        json items = json::array();
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            items.push_back(listed_track(id.substr(0, 20) + "t" + std::to_string(i), tracks[i],
                                         static_cast<int>(i + 1)));
        }
        json album = {{"album_type", "album"},
                      {"artists", json::array({{{"id", FakeSpotify::ARTIST_ID}, {"name", "Wren Halloway"}}})},
                      {"external_urls", {{"spotify", FakeSpotify::web_link("album", id)}}},
                      {"id", id},
                      {"images", json::array()},
                      {"name", name},
                      {"release_date", "2015"},
                      {"total_tracks", tracks.size()},
                      {"tracks", {{"items", items}, {"next", nullptr}}},
                      {"type", "album"}};
        spotify.add_album(album);
        return album;
    }

    // What the logger emits from here to the end of the test.
    // With a level, the logger shows records down to it meanwhile.
    static std::shared_ptr<LogCapture> capture(const std::string& logger,
                                               std::optional<int> level = std::nullopt) {
        return std::make_shared<LogCapture>(logger, level);
    }

    TempHome home;
    FakeSpotify spotify;
};

}  // namespace tunara::test
