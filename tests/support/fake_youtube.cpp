/*
 * Answers YouTube search posts from one handler registered in the constructor: it checks the body,
 * then looks the query up by exact text among the answers a test has set, and falls back to the
 * fixture text. Handler and set_answer share the answer map under one mutex.
 */
#include "support/fake_youtube.hpp"
#include "support/fixtures.hpp"

#include "tunara/net/endpoints.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tunara::test {

namespace {

constexpr std::string_view INVALID_ARGUMENT =
    R"({"error": {"code": 400, "message": "Request contains an invalid argument.", "errors": [{"message": "Request contains an invalid argument.", "domain": "global", "reason": "badRequest"}], "status": "INVALID_ARGUMENT"}})";

}  // namespace

FakeYouTube::FakeYouTube() : default_answer_(fixture_text("youtube/search.json")) {
    route("POST", "/youtubei/v1/search", [this](const FakeRequest& request) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        // Bad JSON parses to a discarded value, which is_object() rejects. The body is const, so
        // indexing a missing key is undefined: each contains() must stay ahead of the lookup it
        // guards.
        const bool well_formed =
            body.is_object() && body.contains("query") && body["query"].is_string() &&
            body.contains("context") && body["context"].is_object() &&
            body["context"].contains("client") && body["context"]["client"].is_object() &&
            body["context"]["client"].value("clientName", "") == "WEB";
        if (!well_formed) return FakeResponse::json(std::string(INVALID_ARGUMENT), 400);
        std::lock_guard lock(mutex_);
        auto found = answers_.find(body["query"].get<std::string>());
        if (found == answers_.end()) return FakeResponse::json(default_answer_);
        return FakeResponse::json(found->second.body, found->second.status);
    });
    previous_base_ = endpoint_url(Endpoint::youtube);
    set_endpoint_url(Endpoint::youtube, base_url());
}

FakeYouTube::~FakeYouTube() {
    // Comes first because the handler captures this and uses members that are destroyed before the
    // base class.
    stop();
    set_endpoint_url(Endpoint::youtube, previous_base_);
}

void FakeYouTube::set_answer(const std::string& query, std::string json_text, int status) {
    std::lock_guard lock(mutex_);
    answers_[query] = {std::move(json_text), status};
}

}  // namespace tunara::test
