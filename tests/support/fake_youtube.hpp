#pragma once
// A loopback stand-in for YouTube's web search.
//
//   tunara::test::FakeYouTube youtube;   // Endpoint::youtube points here
//   YouTube provider;
//   auto results = provider.get_results("paper lanterns");
//
// POST /youtubei/v1/search takes the web client's JSON body; a body that is
// not JSON or has no "query" and client context gets 400 with the service's
// error body. Any query is answered with tests/fixtures/youtube/search.json
// (five plain videos among ads, a shelf, shorts, a channel, a playlist and a
// video without an id) unless the test set an answer for that query.

#include "support/fake_http_server.hpp"

#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace tunara::test {

class FakeYouTube : public FakeHttpServer {
public:
    // Points Endpoint::youtube here; the destructor puts it back.
    FakeYouTube();
    ~FakeYouTube() override;

    void set_answer(const std::string& query, std::string json_text, int status = 200);

private:
    struct Answer {
        std::string body;
        int status = 200;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::string default_answer_;
    std::string previous_base_;
};

}  // namespace tunara::test
