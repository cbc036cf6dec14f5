#pragma once
// The web operation: one HTTP and WebSocket server on one event loop, that
// serves the browser interface and the API through which every browser tab
// (a Client) searches songs and has them downloaded by a Downloader of its
// own.
//
//   web(web_settings, downloader_settings);   // runs until it stops
//
// It stops when the last WebSocket has closed (after a second of grace,
// unless keep_alive), or on SIGINT or SIGTERM; the session folders go then
// unless kept. The browser is opened at start unless the environment
// variable TUNARA_NO_BROWSER is set to anything but an empty text (tests
// and servers without a desktop).
//
// Threads: the loop runs on the calling thread; the routes that block
// (lookups, searches) run on a pool of workers and hand their answers back
// to the loop; the downloads run on the downloaders' own workers, and their
// progress reaches the loop as posted messages.

#include "tunara/config/options.hpp"
#include "tunara/errors.hpp"
#include "tunara/log/logging.hpp"

#include <utility>  // before any Asio header (Boost 1.74 needs it for awaitable)

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace boost::asio {
class thread_pool;
}

namespace tunara {

TUNARA_DECLARE_ERROR(WebServerError);

class Client;
class WebServer;

// What the server and its routes share. Touched on the loop only, but for
// the two settings records, which never change once the server runs.
struct ApplicationState {
    std::shared_ptr<boost::asio::io_context> loop;
    WebOptions web_settings;
    // The start-up settings, from which every client's settings are made.
    DownloaderOptions downloader_settings;
    // Client id to connected client.
    std::map<std::string, std::shared_ptr<Client>> clients;
    Logger* logger = nullptr;
    // The workers of the blocking routes.
    std::shared_ptr<boost::asio::thread_pool> workers;
    WebServer* server = nullptr;
    // Download routes that have not answered yet (changed from any thread).
    std::atomic<int> downloads_running{0};
    // Blocking routes still on the workers (changed from any thread).
    std::atomic<int> blocking_running{0};
    // The process arguments (without the program name): the options model
    // builds the parser from them again, as its positionals depend on them.
    std::vector<std::string> process_args;
};

struct WebServerOptions {
    // Served at "/" for every path that no API route takes.
    std::filesystem::path interface_folder;
};

class WebServer {
public:
    // Binds host:port and loads the TLS files when TLS is on; WebServerError
    // with the reason when either fails.
    WebServer(ApplicationState& state, WebServerOptions options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // "http" or "https".
    [[nodiscard]] const std::string& scheme() const;
    [[nodiscard]] int port() const;
    // The key every request must bring (empty on loopback).
    [[nodiscard]] const std::string& key() const;

    // Serves on the calling thread until stop(), a signal, or the last
    // WebSocket gone; then runs the shutdown steps.
    void run();
    // Ends the serving at once, without waiting for open connections; safe
    // from any thread.
    void stop();
    // The shutdown rule after a WebSocket closed; on the loop.
    void client_gone();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The start-up of the web operation and the server's run.
void web(WebOptions web_settings, DownloaderOptions downloader_settings,
         std::vector<std::string> process_args = {});

}  // namespace tunara
