#pragma once
// The HTTP client every remote-service client goes through: plain request and
// response records, one-shot calls and a session with default headers and
// cookies. Any number of threads may call in at once.
//
//   auto r = tunara::http_request({.url = "https://host/search",
//                                  .params = {{"q", "song"}},
//                                  .timeout = std::chrono::seconds(10),
//                                  .proxy = proxy});
//   if (r.ok()) use(r.body);
//
// Transport failures throw HttpError; error statuses (404, 500, ...) are
// ordinary responses.
//
// Connections outlive requests: every request of the process, whichever
// thread makes it, runs on one transfer loop (a thread driving the transfer
// library's multi interface), which keeps idle connections open and hands
// them to the next request for the same host, scheme and proxy. One loop
// rather than a handle per thread, because a connection cache per thread
// would open a connection per thread to every host; and not a connection
// cache in a shared handle, which the library does not support between
// concurrent threads. A host gets at most MAX_HTTP_CONNECTIONS_PER_HOST
// connections at once (further requests wait for one of them).
//
// Protocols: the client offers HTTP/2 and, where the server takes it, runs
// all its requests to that host as streams of one connection. Over TLS it
// is offered by ALPN (h2 before http/1.1); over plain HTTP by the standard
// upgrade ("Upgrade: h2c" on a new connection's first request, which an
// HTTP/1.1 server simply answers in HTTP/1.1). Requests to a host whose
// first connection has not answered yet wait for that answer rather than
// opening more connections, so a new host costs one connection whatever
// it speaks. Without the upgrade: requests through a proxy (proxies do not
// pass it on; they keep ALPN over TLS) and requests that set their own
// Connection or Upgrade field. Prior knowledge is never assumed.
//
// Certificates are checked against the system's authorities and, when
// TUNARA_CA_FILE names a PEM file, its authorities as well (see
// endpoints.hpp).

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tunara/errors.hpp"

namespace tunara {

using HttpFields = std::vector<std::pair<std::string, std::string>>;

// Used when neither the request nor its session names a time-out.
inline constexpr std::chrono::milliseconds DEFAULT_HTTP_TIMEOUT{30000};
// Redirects followed before a request fails with too_many_redirects.
inline constexpr long MAX_HTTP_REDIRECTS = 30;
// Connections open at once to one host (and port); more requests queue.
// Twice the default worker count and enough for sixteen workers that are
// rarely all on one host: more would only overflow small listen queues.
inline constexpr long MAX_HTTP_CONNECTIONS_PER_HOST = 8;
// Idle connections kept open for reuse, over all hosts.
inline constexpr long MAX_HTTP_IDLE_CONNECTIONS = 64;

enum class HttpErrorKind {
    timeout,             // the time-out ran out (connecting or waiting for data)
    connection,          // refused, unreachable, unresolvable, reset, closed early
    tls,                 // the TLS handshake or the certificate check failed
    too_many_redirects,
    other,
};

std::string_view to_string(HttpErrorKind kind);

class HttpError : public TunaraError {
public:
    HttpError(HttpErrorKind kind, const std::string& message)
        : TunaraError(message), kind_(kind) {}

    [[nodiscard]] HttpErrorKind kind() const noexcept { return kind_; }
    [[nodiscard]] std::string_view type_name() const noexcept override { return "HttpError"; }

    // The request never got an answer from the server (the failures that
    // callers usually retry): connection and TLS failures and time-outs.
    [[nodiscard]] bool is_connection_failure() const noexcept {
        return kind_ == HttpErrorKind::connection || kind_ == HttpErrorKind::tls ||
               kind_ == HttpErrorKind::timeout;
    }

private:
    HttpErrorKind kind_;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url{};
    HttpFields params{};   // appended to the URL, percent-encoded
    HttpFields headers{};  // sent in this order
    std::optional<std::string> body{};
    // The limit for the whole exchange, connection included; nullopt takes
    // the session's or DEFAULT_HTTP_TIMEOUT; zero means no limit (large downloads).
    std::optional<std::chrono::milliseconds> timeout{};
    // The limit on connecting and on any stall of the transfer (less than one
    // byte a second for this long); with a zero timeout, a large download
    // may take as long as it needs while a dead server still ends it.
    std::optional<std::chrono::milliseconds> stall_timeout{};
    bool follow_redirects = true;
    // "http://[user:password@]host:port" or "socks5://...". nullopt: the
    // session's proxy, else none; environment variables such as http_proxy
    // are never consulted.
    std::optional<std::string> proxy{};
};

// Sets the body to the form encoding of `fields` and the Content-Type to
// "application/x-www-form-urlencoded" (replacing any Content-Type header).
void set_form_body(HttpRequest& request, const HttpFields& fields);
// Sets the body to the JSON text as given and the Content-Type to "application/json".
void set_json_body(HttpRequest& request, std::string json_text);

struct HttpResponse {
    long status = 0;
    HttpFields headers{};  // of the last response after redirects, in arrival order
    std::string body{};    // decoded from any transfer compression
    std::string url{};     // the final URL after redirects

    // The first header of that name, compared case-insensitively.
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
    // Every header of that name (Set-Cookie may come several times).
    [[nodiscard]] std::vector<std::string> headers_named(std::string_view name) const;
    // A 2xx status.
    [[nodiscard]] bool ok() const { return status >= 200 && status < 300; }
};

// Sets up the transfer library once for the process. Every call below does
// this itself; calling it early from main (before threads start) is cheaper
// but never required. Safe to call any number of times.
void http_global_init();

HttpResponse http_request(const HttpRequest& request);
HttpResponse http_get(std::string url, HttpFields params = {}, HttpFields headers = {});
HttpResponse http_head(std::string url, HttpFields headers = {});
HttpResponse http_post(std::string url, std::string body, std::string content_type,
                       HttpFields headers = {});

// Requests sharing default headers, a default time-out and proxy, and one
// in-memory cookie jar (cookies set by any answer go with every later
// request that matches them). Safe for concurrent use; the settings should be
// made before requests start. Must outlive the requests it runs.
class HttpSession {
public:
    HttpSession();
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Headers sent with every request unless the request sets the same name.
    void set_headers(HttpFields headers);
    void set_header(std::string name, std::string value);
    [[nodiscard]] HttpFields headers() const;
    void set_timeout(std::chrono::milliseconds timeout);
    void set_proxy(std::optional<std::string> proxy);
    [[nodiscard]] std::optional<std::string> proxy() const;

    // Puts a cookie into the jar, as a Set-Cookie answer from `domain` would.
    void set_cookie(std::string_view name, std::string_view value, std::string_view domain,
                    std::string_view path = "/");
    // The jar's cookies as (name, value) pairs.
    [[nodiscard]] HttpFields cookies() const;
    void clear_cookies();

    HttpResponse request(HttpRequest request) const;
    HttpResponse get(std::string url, HttpFields params = {}, HttpFields headers = {}) const;
    HttpResponse head(std::string url, HttpFields headers = {}) const;
    HttpResponse post(std::string url, std::string body, std::string content_type,
                      HttpFields headers = {}) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tunara
