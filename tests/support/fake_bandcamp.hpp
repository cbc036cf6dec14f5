#pragma once
// A loopback stand-in for Bandcamp's mobile app API.
//
//   tunara::test::FakeBandcamp bandcamp;   // Endpoint::bandcamp points here
//   auto hits = tunara::bandcamp_search("harbour lights");
//
// GET /api/fuzzysearch/2/app_autocomplete answers the text set for that
// "q" (the default answer for any other); GET /api/mobile/25/tralbum_details
// and /tralbum_lyrics answer by "tralbum_id" and need "tralbum_type" "t"
// (details also a "band_id"); an unknown identifier gets the service's
// 200 answer with an error flag. It starts with the data of
// tests/fixtures/bandcamp: an autocomplete answer with an artist, an album,
// a fan and two tracks, the details of both tracks (ALBUM_TRACK on an
// album; SINGLE_TRACK on its own, by "Artist A, Artist B", with lyrics)
// and the lyrics of SINGLE_TRACK.

#include "support/fake_http_server.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tunara::test {

class FakeBandcamp : public FakeHttpServer {
public:
    static constexpr std::string_view ALBUM_TRACK_ID = "3486450001";
    static constexpr std::string_view SINGLE_TRACK_ID = "1672150002";

    FakeBandcamp();
    ~FakeBandcamp() override;

    // With a query only for exactly that text, else the default answer.
    void set_search_answer(std::string json_text, std::optional<std::string> query = std::nullopt);
    void set_details_answer(const std::string& track_id, std::string json_text);
    void set_lyrics_answer(const std::string& track_id, std::string json_text);

private:
    mutable std::mutex mutex_;
    std::string default_search_;
    std::map<std::string, std::string> searches_;
    std::map<std::string, std::string> details_;
    std::map<std::string, std::string> lyrics_;
    std::string previous_base_;
};

}  // namespace tunara::test
