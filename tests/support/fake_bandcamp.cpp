/*
 * Serves canned Bandcamp answers for searches, details and lyrics, loaded from fixtures and open
 * to change by the setters while the server runs. The constructor registers the routes and then
 * points Endpoint::bandcamp at this server; the destructor puts the old address back. Handlers run
 * on the server's connection threads, so they and the setters share mutex_.
 */
#include "support/fake_bandcamp.hpp"
#include "support/fixtures.hpp"

#include "tunara/net/endpoints.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tunara::test {
namespace {

FakeResponse no_such_tralbum() {
    return FakeResponse::json(R"({"error": true, "error_message": "No such tralbum for band"})");
}

}  // namespace

FakeBandcamp::FakeBandcamp() {
    default_search_ = fixture_text("bandcamp/autocomplete.json");
    details_[std::string(ALBUM_TRACK_ID)] = fixture_text("bandcamp/details-album-track.json");
    details_[std::string(SINGLE_TRACK_ID)] = fixture_text("bandcamp/details-single.json");
    lyrics_[std::string(SINGLE_TRACK_ID)] = fixture_text("bandcamp/lyrics.json");

    route("GET", "/api/fuzzysearch/2/app_autocomplete", [this](const FakeRequest& request) {
        std::lock_guard lock(mutex_);
        auto found = searches_.find(request.param("q").value_or(""));
        // Some paths answer JSON labelled as plain text.
        return FakeResponse::text(found == searches_.end() ? default_search_ : found->second);
    });
    route("GET", "/api/mobile/25/tralbum_details", [this](const FakeRequest& request) {
        // A missing type compares unequal to "t" and is refused as well. The band_id must be
        // present, but its value is not compared with the track.
        if (request.param("tralbum_type") != "t" || !request.param("band_id")) return no_such_tralbum();
        std::lock_guard lock(mutex_);
        auto found = details_.find(request.param("tralbum_id").value_or(""));
        return found == details_.end() ? no_such_tralbum() : FakeResponse::json(found->second);
    });
    route("GET", "/api/mobile/25/tralbum_lyrics", [this](const FakeRequest& request) {
        if (request.param("tralbum_type") != "t") return no_such_tralbum();
        std::lock_guard lock(mutex_);
        auto found = lyrics_.find(request.param("tralbum_id").value_or(""));
        return found == lyrics_.end() ? no_such_tralbum() : FakeResponse::json(found->second);
    });

    // The old address is read before it is replaced, and the switch comes last, when the routes
    // are in place to answer.
    previous_base_ = endpoint_url(Endpoint::bandcamp);
    set_endpoint_url(Endpoint::bandcamp, base_url());
}

FakeBandcamp::~FakeBandcamp() {
    // Joins the threads whose handlers use the maps and mutex of this class. Those members are
    // gone by the time the base destructor runs, so its own stop() would come too late.
    stop();
    set_endpoint_url(Endpoint::bandcamp, previous_base_);
}

void FakeBandcamp::set_search_answer(std::string json_text, std::optional<std::string> query) {
    std::lock_guard lock(mutex_);
    // An empty query is a key of its own, the same one a request without "q" looks up.
    if (query) {
        searches_[*query] = std::move(json_text);
    } else {
        default_search_ = std::move(json_text);
    }
}

void FakeBandcamp::set_details_answer(const std::string& track_id, std::string json_text) {
    std::lock_guard lock(mutex_);
    details_[track_id] = std::move(json_text);
}

void FakeBandcamp::set_lyrics_answer(const std::string& track_id, std::string json_text) {
    std::lock_guard lock(mutex_);
    lyrics_[track_id] = std::move(json_text);
}

}  // namespace tunara::test
