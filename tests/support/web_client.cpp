#include "support/web_client.hpp"

#include <utility>  // before any Asio header

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>

namespace tunara::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;

// tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Names are compared without regard to case and the first match wins; a repeated header such as
// Set-Cookie has to be read from the list itself.
std::optional<std::string> WebAnswer::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (lower(key) == lower(name)) return value;
    }
    return std::nullopt;
}

WebAnswer web_request(int port, const std::string& method, const std::string& target,
                      const WebHeaders& headers, const std::string& body,
                      std::chrono::milliseconds timeout) {
    WebAnswer answer;
    try {
        asio::io_context io;
        beast::tcp_stream stream(io);
        stream.expires_after(timeout);
        stream.connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        http::request<http::string_body> request(http::string_to_verb(method), target, 11);
        request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
        // set() replaces a field of the same name, so a caller's Host overrides the one above, and
        // of two equal names in the list the last one is sent.
        for (const auto& [name, value] : headers) request.set(name, value);
        request.body() = body;
        // A Content-Length of the caller's stands (a request that claims
        // more than it sends).
        if (request.find(http::field::content_length) == request.end()) request.prepare_payload();
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        // The answer to HEAD may carry a Content-Length with no body after it; without skip the
        // parser would wait for bytes that never come.
        if (method == "HEAD") parser.skip(true);
        http::read(stream, buffer, parser);
        auto response = parser.release();
        // Reached only after a complete answer was read; any earlier failure leaves the status at
        // 0.
        answer.status = static_cast<int>(response.result_int());
        for (const auto& field : response) {
            answer.headers.emplace_back(std::string(field.name_string()),
                                        std::string(field.value()));
        }
        answer.body = std::move(response.body());
    } catch (const std::exception&) {
        // status 0
    }
    return answer;
}

std::string raw_exchange(int port, const std::string& bytes, std::chrono::milliseconds timeout) {
    std::string answer;
    try {
        asio::io_context io;
        beast::tcp_stream stream(io);
        stream.expires_after(timeout);
        stream.connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        beast::error_code error;
        // A write error does not end the exchange: the server may have answered and closed before
        // it took all the bytes, and that answer is still read below.
        asio::write(stream, asio::buffer(bytes), error);
        char buffer[4096];
        for (;;) {
            const std::size_t n = stream.read_some(asio::buffer(buffer), error);
            // Bytes are kept before the error is looked at. End of file is an error here too, and
            // it is the usual way out of the loop.
            answer.append(buffer, n);
            if (error) break;
        }
    } catch (const std::exception&) {}
    return answer;
}

// The io_context comes before the stream that uses it, so it is built first and destroyed last.
struct WebSocketClient::Impl {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    int status = 0;
    std::string refusal;
    bool open = false;
};

WebSocketClient::WebSocketClient(int port, const std::string& target, const WebHeaders& headers)
    : impl_(std::make_unique<Impl>()) {
    try {
        auto& lowest = beast::get_lowest_layer(impl_->ws);
        lowest.expires_after(std::chrono::seconds(30));
        lowest.connect(
            tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
        // The decorator runs on the upgrade request as the handshake builds it, which is how the
        // caller's headers get in.
        impl_->ws.set_option(
            websocket::stream_base::decorator([headers](websocket::request_type& request) {
                for (const auto& [name, value] : headers) request.set(name, value);
            }));
        websocket::response_type response;
        beast::error_code error;
        impl_->ws.handshake(response, "127.0.0.1:" + std::to_string(port), target, error);
        impl_->status = static_cast<int>(response.result_int());
        if (!error) {
            impl_->open = true;
            // Lifts the 30-second limit, which would otherwise stay in force for the reads that
            // follow; read() brings its own.
            lowest.expires_never();
            return;
        }
    } catch (const std::exception&) {}
    // A refused upgrade: the same request once more as plain HTTP, for the
    // answer's status and body.
    WebHeaders upgrade = {{"Connection", "Upgrade"},
                          {"Upgrade", "websocket"},
                          {"Sec-WebSocket-Version", "13"},
                          {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
    // The caller's headers come last, so they win over the fixed ones when web_request sets them
    // in turn.
    upgrade.insert(upgrade.end(), headers.begin(), headers.end());
    const WebAnswer answer = web_request(port, "GET", target, upgrade);
    impl_->status = answer.status;
    impl_->refusal = answer.body;
}

WebSocketClient::~WebSocketClient() {
    close();
}

int WebSocketClient::status() const {
    return impl_->status;
}
const std::string& WebSocketClient::refusal_body() const {
    return impl_->refusal;
}

// Starts one asynchronous read and runs the io_context until it completes or the time is up. A
// timeout also ends the connection, so later calls return none at once.
std::optional<std::string> WebSocketClient::read(std::chrono::milliseconds timeout) {
    if (!impl_->open) return std::nullopt;
    beast::flat_buffer buffer;
    std::optional<std::string> message;
    bool done = false;
    impl_->ws.async_read(buffer, [&](beast::error_code error, std::size_t) {
        done = true;
        if (!error) {
            message = beast::buffers_to_string(buffer.data());
        } else {
            impl_->open = false;
        }
    });
    // The context counts as stopped once an earlier run has used up its work; without the restart
    // run_for would return immediately.
    impl_->io.restart();
    impl_->io.run_for(timeout);
    if (!done) {
        // Gave up waiting: the socket cannot be read again after this.
        beast::get_lowest_layer(impl_->ws).close();
        // The pending handler still refers to the local variables above. Closing the socket makes
        // it complete with an error, and it has to run before this function returns.
        impl_->io.restart();
        impl_->io.run();
        impl_->open = false;
    }
    return message;
}

void WebSocketClient::close() {
    if (!impl_->open) return;
    // Cleared first, so a second close, such as the destructor's after an explicit one, does
    // nothing.
    impl_->open = false;
    beast::error_code ignored;
    beast::get_lowest_layer(impl_->ws).expires_after(std::chrono::seconds(5));
    impl_->ws.close(websocket::close_code::normal, ignored);
}

int free_port() {
    asio::io_context io;
    // Port 0 lets the system choose a port; the acceptor gives it up on return, so another process
    // could take it before the caller does.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

}  // namespace tunara::test
