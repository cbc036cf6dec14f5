#include "support/fake_http_server.hpp"

#include <utility>  // before Asio: Boost 1.74 needs it under C++20

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/detail/fake_http2.hpp"
#include "tunara/net/url.hpp"

namespace tunara::test {

namespace net = boost::asio;
namespace http = boost::beast::http;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

bool iequals(std::string_view a, std::string_view b) {
    // The lengths are compared first, so std::equal cannot run past the end of b. unsigned char
    // keeps tolower() defined for bytes above 127.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::optional<std::string> find_field(const FakeFields& fields, std::string_view name,
                                      bool ignore_case) {
    for (const auto& [key, value] : fields) {
        if (ignore_case ? iequals(key, name) : key == name) return value;
    }
    return std::nullopt;
}

std::vector<std::string> split_path(std::string_view path) {
    // A leading slash yields an empty first piece: "/a/b" gives "", "a", "b", and "/a/" gives "",
    // "a", "". Patterns and request paths go through the same split, so the empty pieces line up.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        auto slash = path.find('/', start);
        pieces.emplace_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return pieces;
}

// A pattern piece is literal text, "{name}" for one non-empty piece, or, in last place, "{name*}"
// for whatever is left.
struct Route {
    std::string method;
    std::vector<std::string> pattern;
    FakeHandler handler;
    std::chrono::milliseconds delay;

    bool method_matches(const std::string& wanted) const {
        // HEAD falls back on GET routes; shape() leaves the body out afterwards.
        return method == "*" || method == wanted || (wanted == "HEAD" && method == "GET");
    }

    std::optional<std::map<std::string, std::string>> match(const std::vector<std::string>& path) const {
        std::map<std::string, std::string> params;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const std::string& piece = pattern[i];
            bool is_param = piece.size() > 2 && piece.front() == '{' && piece.back() == '}';
            // With the pattern "/files/{path*}" the request path "/files/css/a.css" yields path =
            // "css/a.css". When nothing is left, as for "/files", the value is empty and the route
            // still matches.
            if (is_param && piece.ends_with("*}") && i + 1 == pattern.size()) {
                std::string rest;
                for (std::size_t j = i; j < path.size(); ++j) {
                    if (j > i) rest += '/';
                    rest += path[j];
                }
                // Cutting "{" in front and "*}" behind leaves 4 of the 7 characters of "{path*}".
                // Decoding comes after the split, so an encoded slash does not make a new piece.
                params[piece.substr(1, piece.size() - 3)] = url_decode(rest);
                return params;
            }
            if (i >= path.size()) return std::nullopt;
            if (is_param) {
                if (path[i].empty()) return std::nullopt;
                params[piece.substr(1, piece.size() - 2)] = url_decode(path[i]);
            } else if (piece != path[i]) {
                return std::nullopt;
            }
        }
        if (path.size() != pattern.size()) return std::nullopt;
        return params;
    }
};

// "bytes=a-b", "bytes=a-" or "bytes=-n" against a body of `size` bytes:
// the first and last byte, or nullopt when the range cannot be served.
std::optional<std::pair<std::size_t, std::size_t>> parse_range(std::string_view header,
                                                               std::size_t size) {
    if (!header.starts_with("bytes=") || header.find(',') != std::string_view::npos) return std::nullopt;
    header.remove_prefix(6);
    auto dash = header.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    // The whole text has to be a number: from_chars() stops at the first character that is no
    // digit, and an early stop, an overflow and an empty text all give nullopt.
    auto number = [](std::string_view text) -> std::optional<std::size_t> {
        std::size_t value = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
        return value;
    };
    std::string_view first_text = header.substr(0, dash);
    std::string_view last_text = header.substr(dash + 1);
    // An empty body has no last byte, and size - 1 would wrap around.
    if (size == 0) return std::nullopt;
    // The suffix form counts from the end: for a size of 10, "-3" gives 7 to 9, and "-20", capped
    // by the size, gives 0 to 9.
    if (first_text.empty()) {
        auto suffix = number(last_text);
        if (!suffix || *suffix == 0) return std::nullopt;
        return std::pair{size - std::min(*suffix, size), size - 1};
    }
    auto first = number(first_text);
    if (!first || *first >= size) return std::nullopt;
    // For a size of 10, "4-" gives 4 to 9 and "2-50" is cut to 2 to 9, while a start of 10 was
    // refused above.
    std::size_t last = size - 1;
    if (!last_text.empty()) {
        auto given = number(last_text);
        if (!given || *given < *first) return std::nullopt;
        last = std::min(*given, size - 1);
    }
    return std::pair{*first, last};
}

// Replaces every field of that name, as a server sets a field of its own.
void set_field(FakeFields& fields, const std::string& name, std::string value) {
    std::erase_if(fields, [&](const auto& field) { return iequals(field.first, name); });
    fields.emplace_back(name, std::move(value));
}

// The handler's answer as it goes on the wire, in either protocol.
detail::WireAnswer shape(FakeResponse reply, const FakeRequest& request) {
    detail::WireAnswer wire;
    wire.status = reply.status;
    wire.headers = std::move(reply.headers);
    wire.drop = reply.drop_connection;
    std::string body = std::move(reply.body);
    if (reply.ranges) {
        set_field(wire.headers, "Accept-Ranges", "bytes");
        // A range applies to a plain 200, so an error chosen by the handler keeps its status. When
        // parse_range() finds nothing to serve, the answer becomes 416 without a body.
        if (auto range_header = request.header("Range"); range_header && reply.status == 200) {
            const std::size_t total = body.size();
            if (auto range = parse_range(*range_header, total)) {
                wire.status = 206;
                set_field(wire.headers, "Content-Range",
                          "bytes " + std::to_string(range->first) + "-" +
                              std::to_string(range->second) + "/" + std::to_string(total));
                body = body.substr(range->first, range->second - range->first + 1);
            } else {
                wire.status = 416;
                set_field(wire.headers, "Content-Range", "bytes */" + std::to_string(total));
                body.clear();
            }
        }
    }
    // Taken before the body is left out for HEAD, so the length is the one that GET would
    // announce. After a range it is the length of the part: bytes 2 to 5 make 4.
    wire.length = body.size();
    if (request.method != "HEAD") wire.body = std::move(body);
    return wire;
}

// An HTTP/1.1 request that asks to go on over HTTP/2 without TLS.
bool asks_for_h2c(const FakeRequest& request) {
    // Both fields are needed, since the HTTP/2 session starts from the settings in the second.
    // Upgrade may list several protocols, as in "websocket, h2c", and one h2c among them is
    // enough.
    auto upgrade = request.header("Upgrade");
    if (!upgrade || !request.header("HTTP2-Settings")) return false;
    std::string tokens;
    for (char c : *upgrade)
        tokens += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::istringstream words(tokens);
    for (std::string word; std::getline(words, word, ',');) {
        // For a word of spaces alone both searches give npos: the first erase empties the word,
        // and in the second npos + 1 is 0.
        word.erase(0, word.find_first_not_of(' '));
        word.erase(word.find_last_not_of(' ') + 1);
        if (word == "h2c") return true;
    }
    return false;
}

}  // namespace

void detail::split_target(FakeRequest& request) {
    std::string_view target = request.target;
    // A request sent to a proxy names the whole URL.
    if (auto scheme = target.find("://");
        scheme != std::string_view::npos && !target.starts_with("/")) {
        // Adding 3 steps over "://", so the slash found is the one that begins the path; without
        // one the path is "/". A target that begins with a slash does not come here, even when its
        // query holds a URL.
        auto slash = target.find('/', scheme + 3);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    if (question != std::string_view::npos)
        request.query = parse_query_string(target.substr(question + 1));
}

// ------------------------------------------------------------ records

std::optional<std::string> FakeRequest::header(std::string_view name) const {
    return find_field(headers, name, true);
}

std::optional<std::string> FakeRequest::param(std::string_view key) const {
    return find_field(query, key, false);
}

std::string FakeRequest::path_param(const std::string& name) const {
    // An unknown name gives an empty string, just like a trailing wildcard that matched nothing.
    auto found = path_params.find(name);
    return found == path_params.end() ? std::string() : found->second;
}

FakeFields FakeRequest::form() const { return parse_query_string(body); }

FakeResponse FakeResponse::text(std::string body, int status, std::string content_type) {
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    response.headers.emplace_back("Content-Type", std::move(content_type));
    return response;
}

FakeResponse FakeResponse::html(std::string body, int status) {
    return text(std::move(body), status, "text/html; charset=utf-8");
}

FakeResponse FakeResponse::json(std::string json_text, int status) {
    return text(std::move(json_text), status, "application/json");
}

FakeResponse FakeResponse::redirect(std::string location, int status) {
    FakeResponse response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

FakeResponse FakeResponse::not_found() { return text("Not Found", 404); }

FakeResponse FakeResponse::file(const std::filesystem::path& path, std::string content_type) {
    // The file is read in full here, so later changes to it do not show in this response. The
    // ranges flag set below lets shape() serve parts of it.
    std::ifstream in(path, std::ios::binary);
    if (!in) return not_found();
    std::ostringstream bytes;
    bytes << in.rdbuf();
    FakeResponse response = text(bytes.str(), 200, std::move(content_type));
    response.ranges = true;
    return response;
}

// The flag overrides the rest of the response: over HTTP/1.1 exchange() cuts the connection, over
// HTTP/2 the stream is reset.
FakeResponse FakeResponse::dropped() {
    FakeResponse response;
    response.drop_connection = true;
    return response;
}

FakeResponse& FakeResponse::with_header(std::string name, std::string value) & {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Serves a temporary and passes it on as an rvalue, so a chained call can be returned without a
// copy. The result refers to that temporary and must be used within the same expression.
FakeResponse&& FakeResponse::with_header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

// ------------------------------------------------------------ server

struct FakeHttpServer::Impl {
    // Members die in reverse order, so the TLS stream and the socket go before the io they are
    // built on. The thread must have been joined by then, because destroying a running one ends
    // the process.
    struct Connection {
        // Its own, run by its thread while the connection speaks HTTP/2;
        // over HTTP/1.1 every operation is blocking.
        net::io_context io;
        tcp::socket socket;
        int fd;  // of the socket, also once a TLS stream has taken it over
        std::optional<ssl::stream<tcp::socket>> tls;
        std::thread thread;
        bool done = false;
        explicit Connection(int accepted) : socket(io, tcp::v4(), accepted), fd(accepted) {}
    };

    net::io_context context;  // of the acceptor, whose operations are blocking
    tcp::acceptor acceptor{context};
    std::optional<ssl::context> tls;
    int port = 0;
    std::thread accept_thread;

    // Guards the fields below that change while the server runs. Handlers are called without it.
    mutable std::mutex mutex;
    std::condition_variable wake;  // cuts delays short when stopping
    bool stopping = false;
    std::vector<Route> routes;
    std::chrono::milliseconds delay{0};
    std::vector<FakeRequest> log;
    std::size_t accepted = 0;
    std::size_t received = 0;
    std::vector<std::string> offered;  // by the latest TLS client
    bool http2 = false;
    detail::Responder responder = [this](FakeRequest& request) { return respond(request); };
    // A finished connection keeps its socket open (already shut down) until
    // it is reaped under the mutex, so stop() never shuts down a reused fd.
    std::list<Connection> connections;

    void accept_loop();
    void serve(Connection& connection);
    template <class Stream>
    void exchange(Connection& connection, Stream& stream, boost::beast::flat_buffer& buffer,
                  bool may_upgrade);
    FakeRequest to_fake(const http::request<http::string_body>& request) const;
    FakeResponse answer(FakeRequest& request, bool& stopped);
    std::optional<detail::WireAnswer> respond(FakeRequest& request);
    bool speaks_http2() const {
        std::lock_guard lock(mutex);
        return http2;
    }
    void reap_finished();
    static int choose_protocol(SSL* ssl, const unsigned char** out, unsigned char* out_length,
                               const unsigned char* in, unsigned int in_length, void* user);
};

void FakeHttpServer::Impl::reap_finished() {
    std::list<Connection> finished;
    {
        // splice() moves the list node itself, so the reference held by the serving thread stays
        // valid. Once out of the list a connection is beyond the reach of stop(), and its socket
        // may close when `finished` goes.
        std::lock_guard lock(mutex);
        for (auto it = connections.begin(); it != connections.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), connections, it);
            it = next;
        }
    }
    for (auto& connection : finished) connection.thread.join();
}

void FakeHttpServer::Impl::accept_loop() {
    while (true) {
        boost::system::error_code ec;
        tcp::socket socket(context);
        acceptor.accept(socket, ec);
        reap_finished();
        // One lock covers both the check of `stopping` and the insertion. So stop() either finds
        // the new connection in the list or makes this thread return before it adds one.
        std::lock_guard lock(mutex);
        if (stopping) return;
        if (ec) continue;
        // Answers go out in several writes (an HTTP/2 frame at a time); a
        // later small write must not wait for the peer's delayed ack.
        socket.set_option(tcp::no_delay(true), ec);
        ++accepted;
        // release() hands over the bare descriptor, because the connection's socket belongs to an
        // io_context of its own. A list keeps the element's address fixed for the thread that
        // refers to it.
        auto& connection = connections.emplace_back(socket.release());
        // serve() needs the mutex to finish, so the connection cannot be marked done before its
        // thread is stored here.
        connection.thread = std::thread([this, &connection] { serve(connection); });
    }
}

FakeRequest FakeHttpServer::Impl::to_fake(const http::request<http::string_body>& request) const {
    FakeRequest fake;
    fake.method = std::string(request.method_string());
    fake.target = std::string(request.target());
    // Beast gives the version as major * 10 + minor, so 10 is HTTP/1.0 and 11 is HTTP/1.1.
    fake.protocol = request.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
    detail::split_target(fake);
    for (const auto& field : request) {
        fake.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    fake.body = request.body();
    return fake;
}

FakeResponse FakeHttpServer::Impl::answer(FakeRequest& request, bool& stopped) {
    FakeHandler handler;
    std::chrono::milliseconds wait{0};
    {
        std::unique_lock lock(mutex);
        ++received;
        // Logged before the delay and the handler, so a test can see a request that is still
        // waiting. The copy is taken before path_params is filled in.
        log.push_back(request);
        auto path = split_path(request.path);
        // The newest route comes first, so registering a path again overrides the earlier handler.
        for (auto route = routes.rbegin(); route != routes.rend(); ++route) {
            if (!route->method_matches(request.method)) continue;
            if (auto params = route->match(path)) {
                request.path_params = std::move(*params);
                handler = route->handler;
                wait = route->delay;
                break;
            }
        }
        // The delays add up: 100 ms on the route and 50 ms on the server make 150 ms, and the
        // server's share applies to unmatched requests too. wait_for() gives up the mutex while it
        // waits and returns true once the server is stopping, in which case no handler runs.
        wait += delay;
        if (wait.count() > 0 && wake.wait_for(lock, wait, [this] { return stopping; })) {
            stopped = true;
            return {};
        }
    }
    // The handler is a copy and runs without the mutex, so it may register routes or read the log,
    // and several handlers can run at the same time. It must not call stop(), which would wait for
    // the very thread it runs on.
    if (!handler) return FakeResponse::not_found();
    try {
        return handler(request);
    } catch (const std::exception& error) {
        return FakeResponse::text(std::string("handler failed: ") + error.what(), 500);
    }
}

std::optional<detail::WireAnswer> FakeHttpServer::Impl::respond(FakeRequest& request) {
    bool stopped = false;
    FakeResponse reply = answer(request, stopped);
    // The empty result tells both protocols to send nothing.
    if (stopped) return std::nullopt;
    return shape(std::move(reply), request);
}

void FakeHttpServer::Impl::serve(Connection& connection) {
    boost::beast::flat_buffer buffer;
    if (tls) {
        auto& stream = connection.tls.emplace(std::move(connection.socket), *tls);
        boost::system::error_code ec;
        // choose_protocol() runs inside the handshake and takes the mutex, so the mutex must be
        // free here.
        stream.handshake(ssl::stream_base::server, ec);
        const unsigned char* chosen = nullptr;
        unsigned int chosen_length = 0;
        if (!ec) SSL_get0_alpn_selected(stream.native_handle(), &chosen, &chosen_length);
        // `chosen` is not null-terminated, hence the length check before the comparison. When no
        // protocol was agreed the length stays 0 and HTTP/1.1 follows.
        if (!ec && chosen_length == 2 && std::memcmp(chosen, "h2", 2) == 0) {
            detail::serve_http2(stream, connection.io, {}, responder, std::nullopt);
        } else if (!ec) {
            exchange(connection, stream, buffer, false);
        }
    } else if (!speaks_http2()) {
        // The setting is read once per connection, so set_http2() does not change one that is
        // already being served.
        exchange(connection, connection.socket, buffer, false);
    } else {
        // A client that knows the server speaks HTTP/2 starts with its
        // preface; anything else is HTTP/1.1, which may ask to upgrade.
        const std::string_view preface = detail::HTTP2_PREFACE;
        boost::system::error_code ec;
        auto seen = [&] {
            return std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size());
        };
        // Reads on as long as the bytes could still become the preface, which begins with "PRI":
        // after "P" it continues, after the "PO" of a POST it stops. What has been read stays in
        // `buffer`, and whichever protocol follows begins with it.
        while (!ec && seen().size() < preface.size() && preface.starts_with(seen())) {
            buffer.commit(connection.socket.read_some(buffer.prepare(4096), ec));
        }
        if (!ec && seen().starts_with(preface)) {
            detail::serve_http2(connection.socket, connection.io, seen(), responder, std::nullopt);
        } else if (!ec) {
            exchange(connection, connection.socket, buffer, true);
        }
    }
    // No TLS close_notify: waiting for the peer's answer could block, and
    // clients take a closed connection as the end either way.
    ::shutdown(connection.fd, SHUT_RDWR);
    // Once the flag is set and the lock released, the connection may be joined and destroyed, so
    // nothing may use it after this.
    std::lock_guard lock(mutex);
    connection.done = true;
}

template <class Stream>
void FakeHttpServer::Impl::exchange(Connection& connection, Stream& socket,
                                    boost::beast::flat_buffer& buffer, bool may_upgrade) {
    while (true) {
        boost::system::error_code ec;
        http::request_parser<http::string_body> parser;
        // Beast's default limit for a request body is 1 MiB, which a large upload would exceed.
        parser.body_limit(512ULL * 1024 * 1024);
        http::read_header(socket, buffer, parser, ec);
        // Taken between header and body, so the time does not include the upload.
        const auto arrived = std::chrono::system_clock::now();
        if (!ec && !parser.is_done()) http::read(socket, buffer, parser, ec);
        // This is also the normal way out when the client closes a connection that was kept alive.
        if (ec) break;
        const auto& request = parser.get();
        FakeRequest fake = to_fake(request);
        fake.arrived = arrived;
        if (may_upgrade && asks_for_h2c(fake)) {
            static constexpr std::string_view switching =
                "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n";
            net::write(socket, net::buffer(switching.data(), switching.size()), ec);
            if (ec) break;
            // Bytes that the client sent right behind its request already belong to HTTP/2, and
            // the session has to see them before it reads the socket.
            const std::string rest(static_cast<const char*>(buffer.data().data()), buffer.size());
            // Copied out first, because `fake` is moved from in the call below.
            std::string settings = *fake.header("HTTP2-Settings");
            fake.protocol = "HTTP/2";  // answered on stream 1
            detail::serve_http2(socket, connection.io, rest, responder,
                                detail::Http2Upgrade{std::move(settings), std::move(fake)});
            return;
        }
        auto reply = respond(fake);
        if (!reply) break;
        if (reply->drop) {
            // The answer promises one byte and sends none, so the client sees a body cut short. A
            // HEAD answer has no body that could be cut, so there the connection just closes.
            if (request.method() != http::verb::head) {
                static constexpr std::string_view cut =
                    "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n";
                net::write(socket, net::buffer(cut.data(), cut.size()), ec);
            }
            break;
        }

        http::response<http::string_body> response;
        response.version(request.version());
        response.result(static_cast<unsigned>(reply->status));
        for (const auto& [name, value] : reply->headers) response.insert(name, value);
        response.body() = std::move(reply->body);
        // Set after the handler's fields, so the computed length replaces one of theirs. For HEAD
        // it may be larger than the empty body beside it.
        response.content_length(reply->length);
        response.keep_alive(request.keep_alive());
        http::write(socket, response, ec);
        if (ec || !request.keep_alive()) break;
    }
}

// Notes what the client offers and takes HTTP/2 when the server speaks it
// and the client offers it, else HTTP/1.1 when it is among them.
int FakeHttpServer::Impl::choose_protocol(SSL*, const unsigned char** out,
                                          unsigned char* out_length, const unsigned char* in,
                                          unsigned int in_length, void* user) {
    Impl& impl = *static_cast<Impl*>(user);
    std::vector<std::string> offered;
    // The list is a run of names, each behind a byte with its length: "h2" and "http/1.1" take 12
    // bytes and are read at 0 and 3. The second condition stops at a name that would run past the
    // end.
    for (unsigned int at = 0; at < in_length && at + 1 + in[at] <= in_length; at += 1 + in[at]) {
        offered.emplace_back(reinterpret_cast<const char*>(in + at + 1), in[at]);
    }
    std::lock_guard lock(impl.mutex);
    // OpenSSL calls this function when the client sends an ALPN list; after a client without one,
    // the list noted earlier stays.
    impl.offered = offered;
    std::vector<std::string_view> wanted;
    if (impl.http2) wanted.emplace_back("h2");
    wanted.emplace_back("http/1.1");
    // The server's order decides: with HTTP/2 on, a client that lists "http/1.1" before "h2" still
    // gets "h2".
    for (std::string_view protocol : wanted) {
        for (unsigned int at = 0; at < in_length && at + 1 + in[at] <= in_length;
             at += 1 + in[at]) {
            if (std::string_view(reinterpret_cast<const char*>(in + at + 1), in[at]) == protocol) {
                *out = in + at + 1;
                *out_length = in[at];
                return SSL_TLSEXT_ERR_OK;
            }
        }
    }
    // The handshake goes on without an agreed protocol, and serve() then speaks HTTP/1.1.
    return SSL_TLSEXT_ERR_NOACK;
}

FakeHttpServer::FakeHttpServer(std::optional<FakeTls> tls) : impl_(std::make_unique<Impl>()) {
    if (tls) {
        auto& context = impl_->tls.emplace(ssl::context::tls_server);
        boost::system::error_code ec;
        context.use_certificate_chain_file(tls->certificate.string(), ec);
        if (!ec) context.use_private_key_file(tls->key.string(), ssl::context::pem, ec);
        SSL_CTX_set_alpn_select_cb(context.native_handle(), &Impl::choose_protocol, impl_.get());
        // Thrown before the accept thread exists, so there is nothing to join.
        if (ec) {
            throw std::runtime_error("cannot serve TLS with " + tls->certificate.string() +
                                     " and " + tls->key.string() + ": " + ec.message());
        }
    }
    // Port 0 lets the system pick a free port, which can be read back once bind() has run.
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    // From here on the system queues clients, so one can connect as soon as the constructor
    // returns, even if the accept thread has not run yet.
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

// The members of a derived class are already gone at this point, so a class whose handlers use
// them must call stop() in its own destructor.
FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        // A later call returns at once, so a derived destructor and this class's may both stop the
        // server.
        if (impl_->stopping) return;
        impl_->stopping = true;
        // Shutting a socket down wakes the thread blocked on it.
        ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
        for (auto& connection : impl_->connections) {
            ::shutdown(connection.fd, SHUT_RDWR);
        }
    }
    impl_->wake.notify_all();
    // The accept thread goes first: once it has ended, nobody else adds to or removes from the
    // list, which can then be walked without the mutex. Holding the mutex during the joins would
    // block the serving threads, which need it to set `done`.
    impl_->accept_thread.join();
    for (auto& connection : impl_->connections) connection.thread.join();
    impl_->connections.clear();
    boost::system::error_code ignored;
    impl_->acceptor.close(ignored);
}

int FakeHttpServer::port() const { return impl_->port; }

std::string FakeHttpServer::base_url() const {
    // The port and the TLS setting do not change after the constructor, so no lock is needed.
    return (impl_->tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(impl_->port);
}

void FakeHttpServer::route(std::string method, std::string pattern, FakeHandler handler,
                           std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.push_back(Route{std::move(method), split_path(pattern), std::move(handler), delay});
}

void FakeHttpServer::set_http2(bool on) {
    std::lock_guard lock(impl_->mutex);
    impl_->http2 = on;
}

void FakeHttpServer::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    impl_->delay = delay;
}

std::vector<FakeRequest> FakeHttpServer::requests() const {
    // Returns a copy, so a test can walk it while more requests come in.
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::size_t FakeHttpServer::count(std::string_view method, std::string_view path_prefix) const {
    std::lock_guard lock(impl_->mutex);
    return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(), [&](const FakeRequest& r) {
        // The prefix is compared with the path without its query. Unlike in routing, a HEAD
        // request does not count as a GET.
        return (method == "*" || r.method == method) && std::string_view(r.path).starts_with(path_prefix);
    }));
}

void FakeHttpServer::clear_requests() {
    // Empties the log alone; requests_received() goes on counting from where it was.
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

std::size_t FakeHttpServer::connections_accepted() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepted;
}

std::size_t FakeHttpServer::requests_received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::vector<std::string> FakeHttpServer::protocols_offered() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->offered;
}

}  // namespace tunara::test
