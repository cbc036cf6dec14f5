#pragma once
// A loopback HTTP server for tests of remote-service clients. Routes map
// a method and a path pattern to a handler; every request is recorded.
//
//   tunara::test::FakeHttpServer server;
//   server.route("GET", "/v1/tracks/{id}", [](const FakeRequest& r) {
//       return FakeResponse::json(R"({"id": ")" + r.path_param("id") + R"("})");
//   });
//   auto url = server.base_url() + "/v1/tracks/7";   // http://127.0.0.1:PORT/...
//
// Fakes of particular services derive from it or hold one and register their
// routes in the constructor; a test may register a route again later, and the
// latest registration of a matching route wins. A derived fake whose handlers
// use its own members calls stop() first thing in its destructor, so that no
// handler runs while those members go away.
//
// Given a certificate it speaks HTTPS instead (base_url() then starts with
// "https://"); test_certificates.hpp makes a test authority and a
// certificate for 127.0.0.1. It counts the connections it accepts, so that
// a test can tell whether a client keeps its connections open.
//
// It speaks HTTP/1.1 only unless set_http2(true): then also HTTP/2, chosen
// by ALPN over TLS, and over plain TCP by the connection preface (a client
// with prior knowledge) or by an "Upgrade: h2c" request (answered 101, the
// request then being stream 1). Every feature below works alike in both;
// each stream runs its route and its delays on a thread of its own, so ten
// streams of one connection with a delay of 50 ms take 50 ms, not 500.

#include <chrono>
#include <concepts>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara::test {

using FakeFields = std::vector<std::pair<std::string, std::string>>;

struct FakeRequest {
    std::string method{};
    std::string target{};  // as sent: "/a?b=1", or "http://host/a?b=1" when sent to a proxy
    std::string path{};    // of the target, without the query, still percent-encoded
    FakeFields query{};    // decoded, in order
    FakeFields headers{};  // in arrival order
    std::string body{};
    std::map<std::string, std::string> path_params{};  // decoded values of "{name}" pieces
    std::chrono::system_clock::time_point arrived{};   // when its head was read
    std::string protocol{};  // of its answer: "HTTP/1.1", "HTTP/1.0" or "HTTP/2"

    // The first header of that name, compared case-insensitively.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    // The first query value of that key.
    [[nodiscard]] std::optional<std::string> param(std::string_view key) const;
    // The value of a "{name}" piece of the route (empty when there is none).
    [[nodiscard]] std::string path_param(const std::string& name) const;
    // The body read as a form ("a=1&b=2"), decoded.
    [[nodiscard]] FakeFields form() const;
};

struct FakeResponse {
    int status = 200;
    FakeFields headers{};
    std::string body{};
    // Answer a "Range: bytes=..." request with 206 and that part of the body.
    bool ranges = false;
    // Close the connection in the middle of the answer (a server that went
    // away): over HTTP/1.1 the head promises a body that never comes. Closing before the
    // head would look to a client that keeps connections open like an idle
    // connection the server had closed just before, and such a client sends
    // the request once more on a new one. An answer to HEAD has no body to
    // cut short, so that one is closed before the head after all. Over
    // HTTP/2 the stream is reset (INTERNAL_ERROR, not REFUSED_STREAM, which
    // would invite the client to ask again) and the connection's other
    // streams go on.
    bool drop_connection = false;

    static FakeResponse text(std::string body, int status = 200,
                             std::string content_type = "text/plain; charset=utf-8");
    static FakeResponse html(std::string body, int status = 200);
    static FakeResponse json(std::string json_text, int status = 200);
    // Anything with a dump() member giving the JSON text (a JSON value).
    template <class J>
        requires requires(const J& j) {
            { j.dump() } -> std::convertible_to<std::string>;
        }
    static FakeResponse json(const J& value, int status = 200) {
        return json(std::string(value.dump()), status);
    }
    static FakeResponse redirect(std::string location, int status = 302);
    static FakeResponse not_found();
    // The file's bytes, with range support. A missing file gives 404.
    static FakeResponse file(const std::filesystem::path& path,
                             std::string content_type = "application/octet-stream");
    static FakeResponse dropped();

    FakeResponse& with_header(std::string name, std::string value) &;
    FakeResponse&& with_header(std::string name, std::string value) &&;
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;

// PEM files of a server certificate and its private key.
struct FakeTls {
    std::filesystem::path certificate{};
    std::filesystem::path key{};
};

class FakeHttpServer {
public:
    // Listens on 127.0.0.1 at a free port and starts serving at once, over
    // TLS when given a certificate (std::runtime_error when it cannot be read).
    explicit FakeHttpServer(std::optional<FakeTls> tls = std::nullopt);
    // Stops accepting, closes every connection (cutting short any delay) and
    // joins its threads.
    virtual ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    [[nodiscard]] int port() const;
    // "http://127.0.0.1:PORT", or "https://..." over TLS
    [[nodiscard]] std::string base_url() const;
    [[nodiscard]] std::string url(std::string_view path) const { return base_url() + std::string(path); }

    // method: "GET", "POST", ... or "*" for any (HEAD falls back to GET routes).
    // pattern: "/v1/tracks/{id}"; a piece "{name}" matches one non-empty
    // segment, a last piece "{name*}" the rest of the path (possibly empty).
    void route(std::string method, std::string pattern, FakeHandler handler,
               std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // HTTP/2 besides HTTP/1.1 for connections accepted from now on (see
    // above); off by default.
    void set_http2(bool on);
    // Delay before answering any request (added to a route's own delay).
    void set_delay(std::chrono::milliseconds delay);

    // Every request received so far, in arrival order.
    [[nodiscard]] std::vector<FakeRequest> requests() const;
    // Requests of that method ("*" for any) whose path starts with the prefix.
    [[nodiscard]] std::size_t count(std::string_view method, std::string_view path_prefix = "") const;
    void clear_requests();

    // Connections accepted and requests received since the start (neither is
    // reset by clear_requests()).
    [[nodiscard]] std::size_t connections_accepted() const;
    [[nodiscard]] std::size_t requests_received() const;
    // The application protocols the latest TLS client offered ("h2",
    // "http/1.1"), in its order, whichever the server took.
    [[nodiscard]] std::vector<std::string> protocols_offered() const;

    // Stops the server early (the destructor does it too).
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tunara::test
