#pragma once
// The HTTP/2 side of FakeHttpServer: one connection's session, after the
// server has learnt that the client speaks HTTP/2 (by ALPN, by the
// connection preface or by an accepted "Upgrade: h2c").

#include <utility>  // before Asio: Boost 1.74 needs it under C++20

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/fake_http_server.hpp"

namespace tunara::test::detail {

// What goes back for one request: its status, headers and body as they go
// on the wire, the range rules applied; a HEAD answer has no body but keeps
// the length the GET answer would have.
struct WireAnswer {
    int status = 200;
    FakeFields headers{};
    std::string body{};
    std::size_t length = 0;
    bool drop = false;  // the answer is cut off (FakeResponse::dropped())
};

// Runs a request's route (delays included) on the caller's thread; nullopt
// when the server stops meanwhile.
using Responder = std::function<std::optional<WireAnswer>(FakeRequest&)>;

// A request read as HTTP/1.1 that asked to go on over HTTP/2: it becomes
// stream 1.
struct Http2Upgrade {
    std::string settings;  // the HTTP2-Settings header, base64url as sent
    FakeRequest request;
};

// Fills the path and the query of a request from its target.
void split_target(FakeRequest& request);

// The connection preface an HTTP/2 client sends first.
inline constexpr std::string_view HTTP2_PREFACE = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Serves the connection until either side closes it. `already_read` holds
// bytes read before the session started. Each request runs `respond` on a
// thread of its own, so that the streams of one connection are answered
// independently; the answers go back to the session on this thread, which
// runs `io` (the executor of the stream) meanwhile.
void serve_http2(boost::asio::ip::tcp::socket& stream, boost::asio::io_context& io,
                 std::string_view already_read, const Responder& respond,
                 std::optional<Http2Upgrade> upgrade);
void serve_http2(boost::asio::ssl::stream<boost::asio::ip::tcp::socket>& stream,
                 boost::asio::io_context& io, std::string_view already_read,
                 const Responder& respond, std::optional<Http2Upgrade> upgrade);

}  // namespace tunara::test::detail
