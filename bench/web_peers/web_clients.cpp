// The browser tabs of bench/web: COUNT WebSocket clients of one server, each
// with its own client_id ("bench-1", ...), all read on one thread. Prints
// "connected" once every one is accepted, then counts the messages until
// none has come for two seconds, and prints the count and the time from the
// first message to the last.
//
//   tunara_web_clients PORT COUNT
#include <utility>  // before any Asio header (Boost 1.74 needs it for awaitable)

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Tally {
    std::uint64_t messages = 0;
    std::optional<Clock::time_point> first;
    Clock::time_point last;
};

class Tab {
public:
    Tab(asio::io_context& loop, Tally& tally) : ws_(loop), tally_(tally) {}

    void connect(const tcp::endpoint& server, const std::string& client_id) {
        ws_.next_layer().connect(server);
        ws_.handshake("127.0.0.1:" + std::to_string(server.port()),
                      "/api/ws?client_id=" + client_id);
    }

    void read() {
        ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
            if (error) return;
            buffer_.consume(buffer_.size());
            const auto now = Clock::now();
            if (!tally_.first) tally_.first = now;
            tally_.last = now;
            ++tally_.messages;
            read();
        });
    }

    void close() {
        beast::error_code ignored;
        ws_.next_layer().close(ignored);
    }

private:
    websocket::stream<tcp::socket> ws_;
    Tally& tally_;
    beast::flat_buffer buffer_;
};

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: tunara_web_clients PORT COUNT\n";
        return 2;
    }
    const tcp::endpoint server(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(std::stoi(argv[1])));
    const int count = std::stoi(argv[2]);
    asio::io_context loop(1);
    Tally tally;
    std::vector<std::unique_ptr<Tab>> tabs;
    for (int i = 1; i <= count; ++i) {
        tabs.push_back(std::make_unique<Tab>(loop, tally));
        tabs.back()->connect(server, "bench-" + std::to_string(i));
        tabs.back()->read();
    }
    std::cout << "connected" << std::endl;

    // Ends the count two seconds after the last message (or after a minute
    // without any).
    asio::steady_timer quiet(loop);
    const auto started = Clock::now();
    std::function<void()> watch = [&] {
        quiet.expires_after(std::chrono::milliseconds(500));
        quiet.async_wait([&](beast::error_code) {
            const bool idle = tally.first ? Clock::now() - tally.last > std::chrono::seconds(2)
                                          : Clock::now() - started > std::chrono::minutes(1);
            if (idle) {
                for (auto& tab : tabs) tab->close();
                return;
            }
            watch();
        });
    };
    watch();
    loop.run();

    const double seconds =
        tally.first ? std::chrono::duration<double>(tally.last - *tally.first).count() : 0.0;
    std::cout << "messages " << tally.messages << "\nseconds " << seconds << std::endl;
}
