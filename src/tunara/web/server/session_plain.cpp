// Part of the server unit (server.hpp): the sessions over plain TCP.
#include <utility>  // before any Asio header (Boost 1.74 needs it for awaitable)

#include "tunara/web/server/detail/session.ipp"

namespace tunara {

void start_plain_session(WebServer::Impl& server, boost::asio::ip::tcp::socket socket) {
    std::make_shared<detail::HttpSession<boost::asio::ip::tcp::socket>>(std::move(socket), server)
        ->start();
}

}  // namespace tunara
