/*
 * Plays both the SoundCloud start page with its scripts and the API on one server, so both
 * endpoints get the same base. A client reads "/", follows the script links to find the client_id,
 * then sends it with API requests, which are checked against the current value. The id and the two
 * answer maps can change while requests are served and are guarded by mutex_.
 */
#include "support/fake_soundcloud.hpp"
#include "support/fixtures.hpp"

#include "tunara/net/endpoints.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tunara::test {
namespace {

constexpr std::string_view EMPTY_COLLECTION = R"({"collection": [], "query_urn": "soundcloud:search:none"})";

}  // namespace

FakeSoundCloud::FakeSoundCloud() {
    searches_[std::string(DEFAULT_QUERY)] = fixture_text("soundcloud/search.json");
    albums_[std::string(ALBUM_TRACK_ID)] = fixture_text("soundcloud/albums.json");

    route("GET", "/", [this](const FakeRequest&) {
        // One script link is absolute and the other relative, so a client has to resolve both
        // forms.
        return FakeResponse::html(
            "<!DOCTYPE html><html><head><title>SoundCloud</title></head><body>"
            "<script>window.__sc_version=\"1700000000\"</script>"
            "<script crossorigin src=\"" + url("/assets/0-vendor.js") + "\"></script>"
            "<script crossorigin src=\"/assets/49-app.js\"></script>"
            "</body></html>");
    });
    route("GET", "/assets/{name}", [this](const FakeRequest& request) {
        if (request.path_param("name") == "49-app.js") {
            // The id is read on each request, so the script shows a rotated one at once.
            return FakeResponse::text("(()=>{var e={env:\"production\",client_id:\"" + client_id() +
                                          "\",api:\"v2\"};})();",
                                      200, "application/javascript");
        }
        return FakeResponse::text("(()=>{var vendor=1;})();", 200, "application/javascript");
    });
    // The routes below capture this lambda by copy because the local one ends with the
    // constructor. A request without client_id compares unequal and is refused.
    auto authorised = [this](const FakeRequest& request) {
        return request.param("client_id") == client_id();
    };
    route("GET", "/search", [this, authorised](const FakeRequest& request) {
        if (!authorised(request)) return FakeResponse::json(R"({"error": "Unauthorized"})", 401);
        // Lock only after authorised() has returned: it calls client_id(), which takes the same
        // non-recursive mutex, so locking earlier would deadlock.
        std::lock_guard lock(mutex_);
        auto found = searches_.find(request.param("q").value_or(""));
        return FakeResponse::json(found == searches_.end() ? std::string(EMPTY_COLLECTION) : found->second);
    });
    route("GET", "/tracks/{id}/albums", [this, authorised](const FakeRequest& request) {
        if (!authorised(request)) return FakeResponse::json(R"({"error": "Unauthorized"})", 401);
        std::lock_guard lock(mutex_);
        auto found = albums_.find(request.path_param("id"));
        return FakeResponse::json(found == albums_.end() ? std::string(EMPTY_COLLECTION) : found->second);
    });

    previous_web_ = endpoint_url(Endpoint::soundcloud);
    previous_api_ = endpoint_url(Endpoint::soundcloud_api);
    set_endpoint_url(Endpoint::soundcloud, base_url());
    set_endpoint_url(Endpoint::soundcloud_api, base_url());
}

FakeSoundCloud::~FakeSoundCloud() {
    stop();
    set_endpoint_url(Endpoint::soundcloud, previous_web_);
    set_endpoint_url(Endpoint::soundcloud_api, previous_api_);
}

void FakeSoundCloud::set_search_answer(const std::string& query, std::string json_text) {
    std::lock_guard lock(mutex_);
    searches_[query] = std::move(json_text);
}

void FakeSoundCloud::set_albums_answer(const std::string& track_id, std::string json_text) {
    std::lock_guard lock(mutex_);
    albums_[track_id] = std::move(json_text);
}

void FakeSoundCloud::rotate_client_id(std::string client_id) {
    // From here on requests with the old id get 401 until the client reads the script again.
    std::lock_guard lock(mutex_);
    client_id_ = std::move(client_id);
}

std::string FakeSoundCloud::client_id() const {
    std::lock_guard lock(mutex_);
    return client_id_;
}

}  // namespace tunara::test
