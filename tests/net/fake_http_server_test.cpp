#include "support/fake_http_server.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "support/temp_home.hpp"
#include "support/test_certificates.hpp"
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

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One transfer-library handle, so that its requests share a connection
// where the protocol lets them; it asks for the protocol it is given.
class Client {
public:
    explicit Client(long version) : handle_(curl_easy_init()), version_(version) {}
    ~Client() { curl_easy_cleanup(handle_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    struct Answer {
        CURLcode code = CURLE_OK;
        long status = 0;
        long version = 0;  // CURL_HTTP_VERSION_...
        std::string head;  // the fields of the last answer, as received
        std::string body;
    };

    Answer fetch(const std::string& url, const std::string& method = "GET",
                 const std::vector<std::string>& fields = {}, const std::string& body = "") {
        Answer answer;
        curl_slist* list = nullptr;
        for (const auto& f : fields) list = curl_slist_append(list, f.c_str());
        curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, version_);
        curl_easy_setopt(handle_, CURLOPT_CAINFO, test_certificates().authority.c_str());
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(handle_, CURLOPT_PROXY, "");
        curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(handle_, CURLOPT_NOBODY, method == "HEAD" ? 1L : 0L);
        if (method == "POST") curl_easy_setopt(handle_, CURLOPT_COPYPOSTFIELDS, body.c_str());
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &append);
        curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &answer.body);
        curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &append);
        curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &answer.head);
        answer.code = curl_easy_perform(handle_);
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_easy_getinfo(handle_, CURLINFO_HTTP_VERSION, &answer.version);
        curl_slist_free_all(list);
        return answer;
    }

private:
    static std::size_t append(char* data, std::size_t size, std::size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    }
    CURL* handle_;
    long version_;
};

// What a client of each protocol gets from a server that speaks HTTP/2 as
// well: the same routes, ranges, HEAD, redirects and cut answers, answered
// in the protocol it asked for, and a cut HTTP/2 answer leaves the
// connection to the other streams.
TEST(FakeHttpServer, SpeaksHttp2AndHttp1AlikeWhenAskedTo) {
    TempDir dir;
    const auto file = dir.path() / "song.bin";
    std::ofstream(file, std::ios::binary) << "0123456789";
    struct Way {
        const char* name;
        bool tls;
        long asked;     // by the client
        long answered;  // the protocol of the answers
        std::size_t connections;
    };
    const Way ways[] = {
        {"upgrade from HTTP/1.1", false, CURL_HTTP_VERSION_2_0, CURL_HTTP_VERSION_2_0, 1},
        {"ALPN", true, CURL_HTTP_VERSION_2TLS, CURL_HTTP_VERSION_2_0, 1},
        // The cut answer closes an HTTP/1.1 connection.
        {"HTTP/1.1 over TCP", false, CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_1_1, 2},
        {"HTTP/1.1 over TLS", true, CURL_HTTP_VERSION_1_1, CURL_HTTP_VERSION_1_1, 2},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        auto server = way.tls ? std::make_unique<FakeHttpServer>(test_certificates().server)
                              : std::make_unique<FakeHttpServer>();
        server->set_http2(true);
        server->route("*", "/echo/{id}", [](const FakeRequest& r) {
            return FakeResponse::text(r.method + " " + r.path_param("id") + " " +
                                      r.param("q").value_or("") + " " +
                                      r.header("X-Test").value_or("") + " " + r.body)
                .with_header("X-Answer", "yes");
        });
        server->route("GET", "/media",
                      [&](const FakeRequest&) { return FakeResponse::file(file); });
        server->route("GET", "/moved",
                      [](const FakeRequest&) { return FakeResponse::redirect("/media"); });
        server->route("GET", "/cut", [](const FakeRequest&) { return FakeResponse::dropped(); });
        Client client(way.asked);

        auto echo = client.fetch(server->url("/echo/a%20b?q=1"), "GET", {"X-Test: yes"});
        EXPECT_EQ(echo.version, way.answered);
        EXPECT_EQ(echo.body, "GET a b 1 yes ");
        EXPECT_NE(lowercase(echo.head).find("x-answer: yes"), std::string::npos) << echo.head;
        EXPECT_EQ(client.fetch(server->url("/echo/c"), "POST", {}, "a=1&b=2").body,
                  "POST c   a=1&b=2");

        auto part = client.fetch(server->url("/media"), "GET", {"Range: bytes=2-4"});
        EXPECT_EQ(part.status, 206);
        EXPECT_EQ(part.body, "234");
        auto head = client.fetch(server->url("/media"), "HEAD");
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.body, "");
        EXPECT_NE(lowercase(head.head).find("content-length: 10"), std::string::npos) << head.head;
        auto moved = client.fetch(server->url("/moved"));
        EXPECT_EQ(moved.status, 200);
        EXPECT_EQ(moved.body, "0123456789");

        EXPECT_NE(client.fetch(server->url("/cut")).code, CURLE_OK);
        EXPECT_EQ(client.fetch(server->url("/echo/d")).body, "GET d   ");

        EXPECT_EQ(server->requests_received(), 8u);
        EXPECT_EQ(server->connections_accepted(), way.connections);
        const std::string protocol = way.answered == CURL_HTTP_VERSION_2_0 ? "HTTP/2" : "HTTP/1.1";
        for (const auto& request : server->requests()) {
            EXPECT_EQ(request.protocol, protocol) << request.path;
            EXPECT_NE(request.arrived, std::chrono::system_clock::time_point{}) << request.path;
            EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server->port()))
                << request.path;
        }
    }
}

// A client with prior knowledge starts with the HTTP/2 preface. (The
// transfer library, 7.88, fails any later request that would reuse such a
// connection, hence one request.)
TEST(FakeHttpServer, TakesAClientThatStartsWithTheHttp2Preface) {
    FakeHttpServer server;
    server.set_http2(true);
    server.route("GET", "/x/{id}",
                 [](const FakeRequest& r) { return FakeResponse::text(r.path_param("id")); });
    auto answer = Client(CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE).fetch(server.url("/x/7"));
    EXPECT_EQ(answer.body, "7");
    EXPECT_EQ(answer.version, CURL_HTTP_VERSION_2_0);
    EXPECT_EQ(server.requests().at(0).protocol, "HTTP/2");
}

TEST(FakeHttpServer, StaysWithHttp1UnlessToldOtherwise) {
    FakeHttpServer plain;
    FakeHttpServer secure(test_certificates().server);
    for (FakeHttpServer* server : {&plain, &secure}) {
        server->route("GET", "/x", [](const FakeRequest&) { return FakeResponse::text("x"); });
        Client client(server == &plain ? CURL_HTTP_VERSION_2_0 : CURL_HTTP_VERSION_2TLS);
        auto answer = client.fetch(server->url("/x"));
        EXPECT_EQ(answer.body, "x");
        EXPECT_EQ(answer.version, CURL_HTTP_VERSION_1_1);
    }
    EXPECT_EQ(plain.requests().at(0).header("Upgrade"), "h2c");
}

}  // namespace
}  // namespace tunara::test
