#pragma once
// A small HTTP and WebSocket client for tests of the web server on
// loopback. Beast stays in web_client.cpp.
//
//   WebAnswer answer = web_request(port, "GET", "/api/version");
//   WebSocketClient tab(port, "/api/ws?client_id=tab1");   // .status 101 when accepted
//   std::optional<std::string> message = tab.read(5s);

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tunara::test {

using WebHeaders = std::vector<std::pair<std::string, std::string>>;

struct WebAnswer {
    int status = 0;  // 0: no answer (connection refused or closed)
    WebHeaders headers{};
    std::string body{};
    [[nodiscard]] std::optional<std::string> header(const std::string& name) const;
};

WebAnswer web_request(int port, const std::string& method, const std::string& target,
                      const WebHeaders& headers = {}, const std::string& body = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Sends the bytes as they are and returns everything that comes back until
// the server closes (or the time is up).
std::string raw_exchange(int port, const std::string& bytes,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

class WebSocketClient {
public:
    // Connects and asks for the upgrade; status() tells how it went (101, or
    // the HTTP status of the refusal, 0 for no answer).
    WebSocketClient(int port, const std::string& target, const WebHeaders& headers = {});
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    [[nodiscard]] int status() const;
    [[nodiscard]] const std::string& refusal_body() const;
    // The next text message, or none when none came in time or the socket closed.
    std::optional<std::string> read(std::chrono::milliseconds timeout);
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A port that was free a moment ago.
int free_port();

}  // namespace tunara::test
