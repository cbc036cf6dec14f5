#pragma once
// One browser tab: its WebSocket, its own copy of the downloader settings
// and its own Downloader. The registry (ApplicationState::clients) is
// changed on the loop only.
//
//   auto client = std::make_shared<Client>(id, state.downloader_settings, state.loop);
//   client->connect(state, socket_sink);          // after the WebSocket is accepted
//   handler = ProgressHandler(true, [client](auto& t, auto& m) { client->song_update(t, m); },
//   true);
//
// Progress events arrive on download workers; song_update only posts the
// message to the loop, where it joins the socket's send queue.

#include "tunara/config/options.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/download/progress_sink.hpp"

#include <memory>
#include <string>

namespace tunara {

struct ApplicationState;

// The sending side of a WebSocket, on the loop. `key` names what a message
// is about (a song's link): a socket that cannot keep up keeps only the
// latest queued message of each key.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void send(std::string key, std::string text) = 0;
};

class Client : public std::enable_shared_from_this<Client> {
public:
    // Builds the client's downloader on the loop; DownloaderError when the
    // settings do not make one.
    Client(std::string client_id, const DownloaderOptions& settings,
           std::shared_ptr<boost::asio::io_context> loop);

    // A downloader for a tab: built on the loop, its progress in the web
    // form. DownloaderError when the settings do not make one.
    static std::shared_ptr<Downloader> build_downloader(
        const DownloaderOptions& settings, std::shared_ptr<boost::asio::io_context> loop);

    // Registers the client (replacing any with its id) with its socket and
    // logs "Client %s connected". On the loop.
    void connect(ApplicationState& state, std::weak_ptr<MessageSink> websocket);
    // Sends one message over the socket; dropped when it has closed. On the
    // loop.
    void send_update(std::string key, std::string text);
    // The progress callback: the progress message of the tracker, handed
    // to the loop. From any thread; never waits.
    void song_update(const SongTracker& tracker, const std::string& message);
    // The connected client of that id; logs "Client %s not found" and gives
    // none otherwise. On the loop.
    static std::shared_ptr<Client> get_instance(ApplicationState& state,
                                                const std::string& client_id);

    const std::string client_id;
    DownloaderOptions downloader_settings;
    std::shared_ptr<Downloader> downloader;

private:
    std::shared_ptr<boost::asio::io_context> loop_;
    std::weak_ptr<MessageSink> websocket_;
};

}  // namespace tunara
