// Part of the server unit (server.hpp): the sessions over TLS.
#include <utility>  // before any Asio header (Boost 1.74 needs it for awaitable)

#include <boost/beast/ssl.hpp>

#include "tunara/web/server/detail/session.ipp"

namespace tunara {

template <>
inline constexpr bool
    detail::is_tls_stream<boost::beast::ssl_stream<boost::asio::ip::tcp::socket>> = true;

void start_tls_session(WebServer::Impl& server, boost::asio::ip::tcp::socket socket) {
    using Stream = boost::beast::ssl_stream<boost::asio::ip::tcp::socket>;
    std::make_shared<detail::HttpSession<Stream>>(Stream(std::move(socket), *server.tls), server)
        ->start();
}

}  // namespace tunara
