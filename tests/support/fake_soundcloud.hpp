#pragma once
// A loopback stand-in for SoundCloud: the web app's start page with its
// scripts (one of which defines the public client_id) and the web app's API.
//
//   tunara::test::FakeSoundCloud soundcloud;   // both SoundCloud bases point here
//   soundcloud.set_search_answer("paper lanterns", text);
//   soundcloud.rotate_client_id("newid");        // the API refuses the old one with 401
//
// GET / lists two scripts under /assets/ (the last one defines the
// client_id); GET /search answers the text set for that "q" (an empty
// collection for any other); GET /tracks/{id}/albums answers the albums set
// for that track (an empty collection for any other). API requests without
// the current client_id answer 401. It starts with the data of
// tests/fixtures/soundcloud: the search answer for DEFAULT_QUERY (a user, a
// full track, a playlist, a preview-only track, a blocked track without
// transcodings, a track of an unverified user without play count) and
// the albums of the full track.

#include "support/fake_http_server.hpp"

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tunara::test {

class FakeSoundCloud : public FakeHttpServer {
public:
    static constexpr std::string_view DEFAULT_QUERY = "paper lanterns";
    static constexpr std::string_view ALBUM_TRACK_ID = "2234860001";

    FakeSoundCloud();
    ~FakeSoundCloud() override;

    void set_search_answer(const std::string& query, std::string json_text);
    void set_albums_answer(const std::string& track_id, std::string json_text);
    // The web app's scripts define this identifier from now on.
    void rotate_client_id(std::string client_id);
    [[nodiscard]] std::string client_id() const;

private:
    mutable std::mutex mutex_;
    std::string client_id_ = "fixtureClientId000000000000000001";
    std::map<std::string, std::string> searches_;
    std::map<std::string, std::string> albums_;
    std::string previous_web_;
    std::string previous_api_;
};

}  // namespace tunara::test
