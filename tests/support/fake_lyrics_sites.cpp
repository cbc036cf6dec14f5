/*
 * Registers canned routes on a loopback server for each lyrics site and redirects the client's
 * endpoint bases to it. Each constructor adds its routes first, then saves the current bases, and
 * only then overwrites them; the destructor stops the server and writes the saved bases back. The
 * endpoint settings are shared beyond these objects, so the order of lifetimes matters. Handlers
 * capture nothing and fetch their fixture text anew on each request.
 */
#include "support/fake_lyrics_sites.hpp"
#include "support/fixtures.hpp"

#include "tunara/net/endpoints.hpp"

namespace tunara::test {
namespace {

// A missing header is an empty optional, which equals no string, so it is refused like a wrong
// token. The comparison is exact: "bearer" in lower case fails too.
bool authorised(const FakeRequest& request) {
    return request.header("Authorization") == "Bearer " + std::string(FakeGenius::TOKEN);
}

FakeResponse genius_refusal() {
    return FakeResponse::json(
        R"({"error":"invalid_token","error_description":"The access token provided is expired, revoked, malformed or invalid for other reasons."})",
        401);
}

constexpr const char* AZLYRICS_COOKIE = "azvisitor=7c21e";

}  // namespace

FakeGenius::FakeGenius() {
    route("GET", "/api/search", [](const FakeRequest& request) {
        if (!authorised(request)) return genius_refusal();
        return FakeResponse::json(fixture_text("lyrics/genius-search.json"));
    });
    route("GET", "/api/songs/{id}", [](const FakeRequest& request) {
        if (!authorised(request)) return genius_refusal();
        // The token is checked before the id, so an unknown song asked for without a token gets
        // 401, not 404.
        if (request.path_param("id") != SONG_ID) {
            return FakeResponse::json(R"({"meta":{"status":404,"message":"Not found"}})", 404);
        }
        return FakeResponse::json(fixture_text("lyrics/genius-song.json"));
    });
    route("GET", std::string(PAGE_PATH), [](const FakeRequest&) {
        return FakeResponse::html(fixture_text("lyrics/genius-lyrics-page.html"));
    });
    previous_api_ = endpoint_url(Endpoint::genius_api);
    previous_pages_ = endpoint_url(Endpoint::genius);
    // The base carries the "/api" prefix, so "/search" appended to it reaches the "/api/search"
    // route.
    set_endpoint_url(Endpoint::genius_api, url("/api"));
    set_endpoint_url(Endpoint::genius, base_url());
}

FakeGenius::~FakeGenius() {
    stop();
    // Fakes of one kind that overlap must go in reverse order. If A, then B is created and A goes
    // first, B later restores A's address, where nothing listens any more.
    set_endpoint_url(Endpoint::genius_api, previous_api_);
    set_endpoint_url(Endpoint::genius, previous_pages_);
}

FakeAzLyrics::FakeAzLyrics() {
    route("GET", "/", [](const FakeRequest&) {
        return FakeResponse::html("<html><body><form class=\"search\"></form></body></html>")
            .with_header("Set-Cookie", std::string(AZLYRICS_COOKIE) + "; Path=/");
    });
    route("GET", "/geo.js", [](const FakeRequest& request) {
        // Without a Cookie header the search runs on an empty string and ends in 403. Searching
        // for a substring lets other cookies accompany this one.
        if (request.header("Cookie").value_or("").find(AZLYRICS_COOKIE) == std::string::npos) {
            return FakeResponse::html("<html><body>Access denied</body></html>", 403);
        }
        return FakeResponse::text(fixture_text("lyrics/azlyrics-geo.js"), 200,
                                  "application/javascript");
    });
    route("GET", "/search-host/search.php", [](const FakeRequest& request) {
        // A missing or wrong code still gets status 200; only the body tells the client that it
        // failed.
        if (request.param("x") != X_CODE) {
            return FakeResponse::html(
                "<html><body><div class=\"panel\">Sorry, your search returned no "
                "results.</div></body></html>");
        }
        return FakeResponse::html(fixture_text("lyrics/azlyrics-search.html"));
    });
    route("GET", std::string(PAGE_PATH), [](const FakeRequest&) {
        return FakeResponse::html(fixture_text("lyrics/azlyrics-lyrics.html"));
    });
    previous_pages_ = endpoint_url(Endpoint::azlyrics);
    previous_search_ = endpoint_url(Endpoint::azlyrics_search);
    set_endpoint_url(Endpoint::azlyrics, base_url());
    set_endpoint_url(Endpoint::azlyrics_search, url("/search-host"));
}

FakeAzLyrics::~FakeAzLyrics() {
    stop();
    set_endpoint_url(Endpoint::azlyrics, previous_pages_);
    set_endpoint_url(Endpoint::azlyrics_search, previous_search_);
}

FakeMusixmatch::FakeMusixmatch() {
    // The trailing "*" lets the piece span slashes, so "/search/harbor/tracks" matches as well as
    // "/search/harbor".
    route("GET", "/search/{query*}", [](const FakeRequest&) {
        return FakeResponse::html(fixture_text("lyrics/musixmatch-search.html"));
    });
    route("GET", std::string(PAGE_PATH), [](const FakeRequest&) {
        return FakeResponse::html(fixture_text("lyrics/musixmatch-lyrics.html"));
    });
    previous_base_ = endpoint_url(Endpoint::musixmatch);
    set_endpoint_url(Endpoint::musixmatch, base_url());
}

FakeMusixmatch::~FakeMusixmatch() {
    stop();
    set_endpoint_url(Endpoint::musixmatch, previous_base_);
}

FakeSyncedLyrics::FakeSyncedLyrics(std::optional<FakeTls> tls) : FakeHttpServer(std::move(tls)) {
    route("GET", "/api/search", [](const FakeRequest& request) {
        // Either key is enough: "?track_name=x" gets the records without any "q".
        if (!request.param("q") && !request.param("track_name")) {
            return FakeResponse::json(
                R"({"message":"Either q or track_name must be present","name":"ValidationError","statusCode":400})",
                400);
        }
        return FakeResponse::json(fixture_text("lyrics/lrclib-search.json"));
    });
    previous_base_ = endpoint_url(Endpoint::synced_lyrics);
    set_endpoint_url(Endpoint::synced_lyrics, base_url());
}

FakeSyncedLyrics::~FakeSyncedLyrics() {
    stop();
    set_endpoint_url(Endpoint::synced_lyrics, previous_base_);
}

}  // namespace tunara::test
