#pragma once
// A loopback stand-in for the sponsor segment service.
//
//   tunara::test::FakeSponsorBlock service;    // Endpoint::sponsorblock points here
//   service.add_segment("dQw4w9WgXcQ", "sponsor", 1.0, 3.0);
//   get_sponsor_segments("dQw4w9WgXcQ", {"sponsor", "intro"});
//   EXPECT_EQ(service.requests().back().param("categories"), R"(["sponsor","intro"])");
//
// GET /api/skipSegments answers like the real service: 400 with a plain
// text when "videoID" is missing or "categories" is no JSON array of texts,
// 404 "Not Found" when the video has no segment in those categories (and of
// the asked action types), else 200 with the matching segment objects in
// the order they were added. set_answer replaces all that for one video.

#include "support/fake_http_server.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara::test {

class FakeSponsorBlock : public FakeHttpServer {
public:
    // Points Endpoint::sponsorblock here; the destructor puts it back.
    FakeSponsorBlock();
    ~FakeSponsorBlock() override;

    // A segment object with every field the service sends.
    static nlohmann::ordered_json segment_json(std::string_view category, double start, double end,
                                               std::string_view action_type = "skip");

    void add_segment(const std::string& video_id, std::string_view category, double start, double end,
                     std::string_view action_type = "skip");
    // A segment object as given, for malformed ones.
    void add_segment_json(const std::string& video_id, nlohmann::ordered_json segment);
    // A fixed answer for requests about that video.
    void set_answer(const std::string& video_id, FakeResponse response);

private:
    FakeResponse answer(const FakeRequest& request);

    mutable std::mutex mutex_;
    std::map<std::string, std::vector<nlohmann::ordered_json>> segments_;
    std::map<std::string, FakeResponse> answers_;
    std::string previous_base_;
};

}  // namespace tunara::test
