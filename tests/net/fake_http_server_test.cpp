#include "support/fake_http_server.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/temp_home.hpp"
#include "tunara/net/http.hpp"

namespace tunara::test {
namespace {

using namespace std::chrono_literals;

TEST(FakeHttpServer, RoutesByMethodAndPatternLatestFirst) {
    FakeHttpServer server;
    // {id} takes exactly one non-empty path segment and hands it over percent-decoded: "a%20b"
    // arrives as "a b", while an empty segment or an extra "/extra" gives 404.
    server.route("GET", "/v1/tracks/{id}", [](const FakeRequest& r) {
        return FakeResponse::text("track " + r.path_param("id"));
    });
    // With the star, the parameter takes the rest of the path, slashes included, and may be empty.
    server.route("GET", "/files/{rest*}", [](const FakeRequest& r) {
        return FakeResponse::text("file " + r.path_param("rest"));
    });
    server.route("POST", "/v1/tracks/{id}", [](const FakeRequest&) { return FakeResponse::text("posted", 201); });

    EXPECT_EQ(http_get(server.url("/v1/tracks/a%20b")).body, "track a b");
    EXPECT_EQ(http_post(server.url("/v1/tracks/1"), "", "text/plain").status, 201);
    EXPECT_EQ(http_get(server.url("/v1/tracks/")).status, 404);
    EXPECT_EQ(http_get(server.url("/v1/tracks/1/extra")).status, 404);
    EXPECT_EQ(http_get(server.url("/files/a/b.mp3")).body, "file a/b.mp3");
    EXPECT_EQ(http_get(server.url("/files/")).body, "file ");
    EXPECT_EQ(http_request({.method = "DELETE", .url = server.url("/v1/tracks/1")}).status, 404);

    server.route("GET", "/v1/tracks/{id}", [](const FakeRequest&) { return FakeResponse::json("{}", 429); });
    EXPECT_EQ(http_get(server.url("/v1/tracks/1")).status, 429);

    // The path given to count() is a prefix, and requests answered with 404 count too.
    // "/v1/tracks/1" gets 4 from the POST, the GET of "/extra", the DELETE and the last GET.
    EXPECT_EQ(server.count("GET", "/v1/"), 4u);
    EXPECT_EQ(server.count("*", "/v1/tracks/1"), 4u);
    EXPECT_EQ(server.count("*"), 8u);
    server.clear_requests();
    EXPECT_TRUE(server.requests().empty());
}

TEST(FakeHttpServer, HandlerFailureGives500) {
    FakeHttpServer server;
    // The return type must be written out: a body that only throws would be deduced as void, which
    // does not fit a handler that returns a response.
    server.route("GET", "/boom", [](const FakeRequest&) -> FakeResponse { throw std::runtime_error("bad"); });
    auto response = http_get(server.url("/boom"));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "handler failed: bad");
}

TEST(FakeHttpServer, ServesFilesWithRanges) {
    TempDir dir;
    auto path = dir.path() / "song.bin";
    std::ofstream(path, std::ios::binary) << "0123456789";
    FakeHttpServer server;
    // The handlers refer to path and dir by reference. The server is declared after both, so it is
    // destroyed first and cannot call a handler whose file path is gone.
    server.route("GET", "/media", [&](const FakeRequest&) { return FakeResponse::file(path, "audio/mpeg"); });
    server.route("GET", "/missing", [&](const FakeRequest&) { return FakeResponse::file(dir.path() / "none"); });

    auto whole = http_get(server.url("/media"));
    EXPECT_EQ(whole.body, "0123456789");
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole.header("Content-Type"), "audio/mpeg");

    struct Case {
        std::string range;
        long status;
        std::string body, content_range;
    };
    const Case cases[] = {
        {"bytes=2-4", 206, "234", "bytes 2-4/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-2", 206, "89", "bytes 8-9/10"},
        {"bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"bytes=10-", 416, "", "bytes */10"},
        {"bytes=5-2", 416, "", "bytes */10"},
    };
    for (const auto& c : cases) {
        auto part = http_get(server.url("/media"), {}, {{"Range", c.range}});
        EXPECT_EQ(part.status, c.status) << c.range;
        EXPECT_EQ(part.body, c.body) << c.range;
        EXPECT_EQ(part.header("Content-Range"), c.content_range) << c.range;
    }
    // Only a GET route exists, so HEAD has to be answered from it, with the length of the full
    // body.
    EXPECT_EQ(http_head(server.url("/media")).header("Content-Length"), "10");
    EXPECT_EQ(http_get(server.url("/missing")).status, 404);
}

TEST(FakeHttpServer, KeepAliveServesSeveralRequestsPerConnection) {
    FakeHttpServer server;
    server.route("GET", "/n", [](const FakeRequest& r) { return FakeResponse::text(r.param("i").value_or("")); });
    HttpSession session;
    for (int i = 0; i < 20; ++i) {
        // Comparing the number sent with the number returned would show a response left over from
        // the previous request on a reused connection.
        EXPECT_EQ(session.get(server.url("/n"), {{"i", std::to_string(i)}}).body, std::to_string(i));
    }
    auto closing = http_get(server.url("/n"), {{"i", "last"}}, {{"Connection", "close"}});
    EXPECT_EQ(closing.body, "last");
    EXPECT_EQ(closing.header("Connection"), "close");
}

TEST(FakeHttpServer, StoppingCutsDelaysShort) {
    auto server = std::make_unique<FakeHttpServer>();
    server->set_delay(10min);
    std::optional<HttpErrorKind> kind;
    // The URL is copied into the lambda while the server still exists, so the client thread never
    // touches the server object that is destroyed below. The variable kind is shared, and is read
    // only after join().
    std::thread client([&, url = server->url("/x")] {
        try {
            http_request({.url = url, .timeout = 0ms});
        } catch (const HttpError& error) {
            kind = error.kind();
        }
    });
    // Waits up to 2000 * 5 ms = 10 s for the request to arrive. Stopping the server earlier would
    // test a refused connection instead of an interrupted delay.
    for (int i = 0; i < 2000 && server->count("GET") == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server->count("GET"), 1u);
    // Must come before join(): the client is waiting for an answer held back for ten minutes, and
    // it is the stopping server that frees it.
    server.reset();
    client.join();
    EXPECT_EQ(kind, HttpErrorKind::connection);
}

}  // namespace
}  // namespace tunara::test
