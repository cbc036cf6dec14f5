#pragma once
// The server's state behind WebServer, shared with the two session source
// files (plain and TLS). Asio only: Beast stays inside those files.

#include "tunara/web/server/request_guard.hpp"
#include "tunara/web/server/server.hpp"
#include "tunara/web/server/static_files.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace tunara {

// Limits that keep one connection from holding the server's memory or a
// connection slot for ever.
inline constexpr std::size_t MAX_HEADER_BYTES = 16 * 1024;
inline constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_WEBSOCKET_MESSAGE_BYTES = 64 * 1024;
inline constexpr std::chrono::seconds IDLE_TIMEOUT{30};
// Messages a WebSocket may hold back for a slow tab, beyond one per song.
inline constexpr std::size_t MAX_QUEUED_MESSAGES = 256;

struct WebServer::Impl {
    Impl(ApplicationState& state, const WebServerOptions& options);

    ApplicationState& state;
    WebServer* owner = nullptr;
    SPAStaticFiles files;
    RequestGuard guard;
    std::string scheme = "http";
    std::unique_ptr<boost::asio::ssl::context> tls;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::signal_set signals;
    boost::asio::steady_timer grace;
    int port = 0;

    void accept_next();
};

void start_plain_session(WebServer::Impl& server, boost::asio::ip::tcp::socket socket);
void start_tls_session(WebServer::Impl& server, boost::asio::ip::tcp::socket socket);

}  // namespace tunara
