// The HTTP and WebSocket sessions, written once for any stream and
// instantiated for the plain stream in session_plain.cpp and for the TLS
// stream in session_tls.cpp, so that the two heavy instantiations build in
// parallel and nothing else rebuilds them. Everything here runs on the loop.

#include "tunara/web/api/sessions.hpp"
#include "tunara/web/server/client.hpp"
#include "tunara/web/server/detail/server_impl.hpp"
#include "tunara/web/server/routes.hpp"
#include "tunara/web/server/send_queue.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl/stream_base.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace tunara::detail {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;

using HttpRequest = http::request<http::string_body>;

// Set for the TLS stream by its source file: its sessions begin with the
// handshake.
template <class Stream>
inline constexpr bool is_tls_stream = false;

template <class Stream>
class WebSocketSession : public MessageSink,
                         public std::enable_shared_from_this<WebSocketSession<Stream>> {
public:
    WebSocketSession(Stream stream, WebServer::Impl& server, std::shared_ptr<Client> client)
        : ws_(std::move(stream)), server_(server), client_(std::move(client)) {}

    void accept(HttpRequest request) {
        // A tab may sit idle for hours: the server pings it, and only a tab
        // that stops answering the pings is taken for gone.
        auto timeout = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.read_message_max(MAX_WEBSOCKET_MESSAGE_BYTES);
        ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
            if (error) return;
            self->client_->connect(self->server_.state, self->weak_from_this());
            self->read();
        });
    }

    void send(std::string key, std::string text) override {
        if (closed_) return;
        if (queue_.push(std::move(key), std::move(text))) write_next();
    }

private:
    void read() {
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
            if (error) {
                self->gone();
                return;
            }
            self->buffer_.consume(self->buffer_.size());  // the content is not used
            self->read();
        });
    }

    void gone() {
        if (closed_) return;
        closed_ = true;
        queue_.clear();
        // Whichever client holds the id now: a second tab with the same id
        // goes with the first.
        server_.state.clients.erase(client_->client_id);
        server_.owner->client_gone();
    }

    void write_next() {
        ws_.text(true);
        ws_.async_write(boost::asio::buffer(queue_.start_write()),
                        [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                            if (error) {
                                // A send to a closed socket is dropped; the
                                // read side reports the close.
                                self->closed_ = true;
                                self->queue_.finish_write();
                                self->queue_.clear();
                                return;
                            }
                            if (self->queue_.finish_write()) self->write_next();
                        });
    }

    websocket::stream<Stream> ws_;
    WebServer::Impl& server_;
    std::shared_ptr<Client> client_;
    beast::flat_buffer buffer_;
    SendQueue queue_{MAX_QUEUED_MESSAGES};
    bool closed_ = false;
};

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(Stream stream, WebServer::Impl& server)
        : stream_(std::move(stream)), server_(server), watchdog_(stream_.get_executor()) {}

    void start() {
        watch();
        if constexpr (is_tls_stream<Stream>) {
            expect_peer();
            stream_.async_handshake(boost::asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code error) {
                                        if (!error) self->read();
                                    });
        } else {
            read();
        }
    }

private:
    void read() {
        parser_.emplace();
        parser_->header_limit(MAX_HEADER_BYTES);
        parser_->body_limit(MAX_BODY_BYTES);
        expect_peer();
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                             self->on_read(error);
                         });
    }

    void on_read(beast::error_code error) {
        if (error == http::error::body_limit || error == http::error::header_limit) {
            keep_alive_ = false;
            linger_ = true;
            write(WebResponse::detail(413, "The request is too large. Requests may carry at most 16 KiB of headers and 1 MiB of body."));
            return;
        }
        if (error) {
            close();
            return;
        }
        server_works();
        HttpRequest request = parser_->release();
        keep_alive_ = request.keep_alive();
        WebRequest web;
        web.method = std::string(request.method_string());
        web.target = std::string(request.target());
        parse_target(web.target, web.path, web.query);
        for (const auto& field : request) {
            std::string name(field.name_string());
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            web.headers.emplace_back(std::move(name), std::string(field.value()));
        }
        web.body = request.body();
        origin_ = web.header("origin").value_or("");
        head_ = web.method == "HEAD";

        if (auto refusal = check_request(server_.guard, web)) {
            write(std::move(*refusal));
            return;
        }
        if (websocket::is_upgrade(request)) {
            upgrade(web, std::move(request));
            return;
        }
        if (web.method == "OPTIONS") {
            WebResponse preflight{.status = 200, .content_type = "text/plain", .body = "OK"};
            preflight.headers = {{"Access-Control-Allow-Methods", "DELETE, GET, HEAD, OPTIONS, PATCH, POST, PUT"},
                                 {"Access-Control-Max-Age", "600"}};
            if (auto asked = web.header("access-control-request-headers")) {
                preflight.headers.emplace_back("Access-Control-Allow-Headers", *asked);
            }
            write(std::move(preflight));
            return;
        }
        // An answer made on the loop (where the session's stream runs) is
        // written at once; one from a worker is handed to the loop.
        const Respond respond = [self = this->shared_from_this()](WebResponse response) {
            auto loop = self->server_.state.loop->get_executor();
            if (loop.running_in_this_thread()) {
                self->write(std::move(response));
                return;
            }
            boost::asio::post(loop, [self, response = std::move(response)]() mutable {
                self->write(std::move(response));
            });
        };
        if (!handle_api_route(server_.state, web, respond)) {
            if (web.method == "GET" || web.method == "HEAD") {
                respond(server_.files.serve(web.path));
            } else {
                respond(WebResponse::detail(405, "Method Not Allowed"));
            }
        }
    }

    void upgrade(const WebRequest& web, HttpRequest request) {
        if (web.path != "/api/ws") {
            write(WebResponse::detail(404, "Not Found"));
            return;
        }
        const auto id = web.param("client_id");
        if (!id) {
            write(WebResponse::detail(400, "client_id is required"));
            return;
        }
        if (!is_usable_client_id(*id)) {
            write(WebResponse::detail(400, "client_id must be usable as a folder name: not empty, "
                                           "not \".\" or \"..\", without slashes"));
            return;
        }
        std::shared_ptr<Client> client;
        try {
            client = std::make_shared<Client>(*id, server_.state.downloader_settings, server_.state.loop);
        } catch (const std::exception& error) {
            write(WebResponse::detail(500, error.what()));
            return;
        }
        std::make_shared<WebSocketSession<Stream>>(std::move(stream_), server_, std::move(client))
            ->accept(std::move(request));
        handed_over_ = true;
    }

    void write(WebResponse web) {
        // One answer at a time is under way on a connection: the next
        // request is read once it is written.
        response_ = {static_cast<http::status>(web.status), 11};
        auto* response = &response_;
        response->set(http::field::server, "tunara");
        response->set(http::field::content_type, web.content_type);
        for (const auto& [name, value] : web.headers) response->set(name, value);
        if (!origin_.empty() && is_admitted_origin(server_.guard, origin_)) {
            response->set(http::field::access_control_allow_origin, origin_);
            response->set(http::field::access_control_allow_credentials, "true");
            response->set(http::field::vary, "Origin");
        }
        response->body() = std::move(web.body);
        response->prepare_payload();
        if (head_) response->body().clear();
        response->keep_alive(keep_alive_);
        expect_peer();
        http::async_write(stream_, *response,
                          [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                              if (!error && self->linger_) {
                                  self->drain();
                                  return;
                              }
                              if (error || !self->keep_alive_) {
                                  self->close();
                                  return;
                              }
                              self->read();
                          });
    }

    // A peer that sends or reads too slowly, or leaves the connection idle,
    // loses it after IDLE_TIMEOUT. A stream with time-outs of its own
    // (beast::tcp_stream) starts and cancels a timer wait with every read and
    // write and wraps every buffer it sends, which costs a busy server much of
    // its time; this one timer per connection only moves a deadline, and
    // looks at it when it fires.
    void expect_peer() { deadline_ = std::chrono::steady_clock::now() + IDLE_TIMEOUT; }
    // While a route works the peer waits for us, however long that takes.
    void server_works() { deadline_ = std::chrono::steady_clock::time_point::max(); }
    void watch() {
        const auto now = std::chrono::steady_clock::now();
        watchdog_.expires_at(deadline_ == std::chrono::steady_clock::time_point::max()
                                 ? now + IDLE_TIMEOUT
                                 : deadline_);
        watchdog_.async_wait([weak = this->weak_from_this()](beast::error_code error) {
            const auto self = weak.lock();
            if (error || !self || self->handed_over_) return;
            if (self->deadline_ <= std::chrono::steady_clock::now()) {
                self->close();
                return;
            }
            self->watch();
        });
    }

    // Closing with unread bytes would reset the connection, and the client
    // would lose the answer: read what is still coming, for a short while.
    void drain() {
        beast::error_code ignored;
        auto& lowest = beast::get_lowest_layer(stream_);
        lowest.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        const bool first = !draining_;
        draining_ = true;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        if (first) watch();  // sooner than the wait under way
        lowest.async_read_some(boost::asio::buffer(discard_),
                               [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                                   if (error) {
                                       self->close();
                                       return;
                                   }
                                   self->drain();
                               });
    }

    void close() {
        beast::error_code ignored;
        auto& lowest = beast::get_lowest_layer(stream_);
        lowest.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        lowest.close(ignored);
    }

    Stream stream_;
    WebServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    std::string origin_;
    bool keep_alive_ = true;
    bool head_ = false;
    bool linger_ = false;
    // The WebSocket session has the stream now, with time-outs of its own.
    bool handed_over_ = false;
    bool draining_ = false;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    boost::asio::steady_timer watchdog_;
    std::array<char, 4096> discard_{};
};

}  // namespace tunara::detail
