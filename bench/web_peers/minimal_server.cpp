// The yardstick of bench/web: the smallest Beast server that answers every
// request with one stored answer, the bytes tunara gave for /api/version
// (status line, headers and body), on one thread as tunara's loop.
//
//   tunara_web_minimal ANSWER_FILE PORT_FILE    # listens on 127.0.0.1, port into PORT_FILE
#include <utility>  // before any Asio header (Boost 1.74 needs it for awaitable)

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using Answer = http::response<http::string_body>;

// Serves one connection by alternating read and write until an error or a request that ends the
// connection. Each pending handler holds a shared_ptr to the session; when a handler returns
// without starting another operation, the last reference goes and the socket closes with it. It
// must therefore be created through make_shared.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Answer& answer)
        : socket_(std::move(socket)), answer_(answer) {}

    void read() {
        // Clears what the previous request left. The buffer is kept, since it may already hold the
        // start of the next request.
        request_ = {};
        http::async_read(socket_, buffer_, request_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error) return;
                             const bool keep_alive = self->request_.keep_alive();
                             http::async_write(
                                 self->socket_, self->answer_,
                                 [self, keep_alive](beast::error_code error, std::size_t) {
                                     if (error || !keep_alive) return;
                                     self->read();
                                 });
                         });
    }

private:
    tcp::socket socket_;
    // Shared by all sessions and not copied, so it has to outlive every pending write.
    const Answer& answer_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
};

// Re-arms itself from its own handler, also after a failed accept, so the loop always has work.
// The handler runs from the loop, so the stack does not grow.
void accept(tcp::acceptor& acceptor, const Answer& answer) {
    acceptor.async_accept([&acceptor, &answer](beast::error_code error, tcp::socket socket) {
        if (!error) std::make_shared<Session>(std::move(socket), answer)->read();
        accept(acceptor, answer);
    });
}

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tunara_web_minimal ANSWER_FILE PORT_FILE\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    http::response_parser<http::string_body> parser;
    // Without eager the parser would stop after the headers and leave the body unread.
    parser.eager(true);
    beast::error_code error;
    parser.put(asio::buffer(bytes), error);
    // Also refuses an answer whose body ends only when the connection closes, as the end of input
    // is never signalled to the parser.
    if (error || !parser.is_done()) {
        std::cerr << "the answer file holds no whole HTTP answer: " << error.message() << "\n";
        return 1;
    }
    // Declared before the loop so that it is destroyed after it, together with any handlers still
    // referring to it.
    const Answer answer = parser.release();

    asio::io_context loop(1);
    tcp::acceptor acceptor(loop, {asio::ip::make_address("127.0.0.1"), 0});
    // Port 0 lets the system choose. The acceptor is already listening here and the temporary
    // stream closes at the end of the statement, so whoever reads the port can connect at once.
    std::ofstream(argv[2]) << acceptor.local_endpoint().port() << "\n";
    accept(acceptor, answer);
    loop.run();
}
