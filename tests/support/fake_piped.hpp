#pragma once
// A loopback stand-in for a Piped API instance.
//
//   tunara::test::FakePiped piped;     // Endpoint::piped points here
//   provider.get_results("paper lanterns", {{"filter", "music_songs"}});
//   EXPECT_EQ(piped.requests().back().param("filter"), "music_songs");
//
// GET /search needs both "q" and "filter" (else 400 with the instance's
// error body) and answers the search set for that filter, whatever the
// query; GET /streams/{id} answers the streams set for that video, and 500
// with an extraction error for any other. It starts with the data of
// tests/fixtures/piped: a songs search (two streams, a channel, a
// playlist), a videos search (one stream) and the streams of STREAM_ID.

#include "support/fake_http_server.hpp"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tunara::test {

class FakePiped : public FakeHttpServer {
public:
    static constexpr std::string_view STREAM_ID = "pipSong0001";

    // Points Endpoint::piped here; the destructor puts it back.
    FakePiped();
    ~FakePiped() override;

    void set_search_answer(const std::string& filter, std::string json_text);
    void set_streams_answer(const std::string& video_id, std::string json_text);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> searches_;
    std::map<std::string, std::string> streams_;
    std::string previous_base_;
};

}  // namespace tunara::test
