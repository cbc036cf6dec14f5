/*
 * Answers Piped searches and stream lookups from two maps of JSON texts, keyed by filter and by
 * video id. The constructor fills them from fixtures, and the setters replace or add entries while
 * the server runs, so handlers and setters share mutex_. The endpoint is switched last and
 * restored after the server has stopped.
 */
#include "support/fake_piped.hpp"
#include "support/fixtures.hpp"

#include "tunara/net/endpoints.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tunara::test {

FakePiped::FakePiped() {
    searches_["music_songs"] = fixture_text("piped/search-songs.json");
    searches_["music_videos"] = fixture_text("piped/search-videos.json");
    streams_[std::string(STREAM_ID)] = fixture_text("piped/streams.json");

    route("GET", "/search", [this](const FakeRequest& request) {
        const auto query = request.param("q");
        const auto filter = request.param("filter");
        // Only absence is refused; the query text plays no further part in choosing the answer.
        if (!query || !filter) {
            return FakeResponse::json(R"({"error": "query and filter are required parameters"})", 400);
        }
        std::lock_guard lock(mutex_);
        auto found = searches_.find(*filter);
        if (found == searches_.end()) {
            return FakeResponse::json(R"({"items": [], "nextpage": null, "suggestion": null, "corrected": false})");
        }
        return FakeResponse::json(found->second);
    });
    route("GET", "/streams/{id}", [this](const FakeRequest& request) {
        std::lock_guard lock(mutex_);
        auto found = streams_.find(request.path_param("id"));
        if (found == streams_.end()) {
            // In a raw string \n and \t stay as backslash pairs, which JSON reads as escapes; real
            // control characters would make the body invalid.
            return FakeResponse::json(
                R"({"error": "com.example.extractor.ContentNotAvailableException: Video unavailable\n\tat ...", "message": "Video unavailable"})",
                500);
        }
        return FakeResponse::json(found->second);
    });
    previous_base_ = endpoint_url(Endpoint::piped);
    set_endpoint_url(Endpoint::piped, base_url());
}

FakePiped::~FakePiped() {
    // The handlers lock mutex_ and read the maps, which are destroyed before the base class
    // destructor runs, so its own stop would come too late.
    stop();
    set_endpoint_url(Endpoint::piped, previous_base_);
}

void FakePiped::set_search_answer(const std::string& filter, std::string json_text) {
    std::lock_guard lock(mutex_);
    searches_[filter] = std::move(json_text);
}

void FakePiped::set_streams_answer(const std::string& video_id, std::string json_text) {
    std::lock_guard lock(mutex_);
    streams_[video_id] = std::move(json_text);
}

}  // namespace tunara::test
