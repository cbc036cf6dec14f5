/*
 * Keeps what the server holds for one browser tab and carries download progress to it. connect
 * enters the client in the registry under its id, where get_instance finds it. song_update turns a
 * tracker into JSON on the calling thread and posts the text to the loop, where send_update passes
 * it to the socket if that still exists.
 */
#include "tunara/web/server/client.hpp"

#include "tunara/download/progress_log.hpp"
#include "tunara/types/song_json.hpp"
#include "tunara/web/server/server.hpp"

#include <boost/asio/post.hpp>
#include <nlohmann/json.hpp>

namespace tunara {

Client::Client(std::string id, const DownloaderOptions& settings,
               std::shared_ptr<boost::asio::io_context> loop)
    : client_id(std::move(id)), downloader_settings(settings), loop_(std::move(loop)) {
    // Built in the body because loop_ is declared after downloader and would not yet be set in the
    // initializer list.
    downloader = build_downloader(downloader_settings, loop_);
}

std::shared_ptr<Downloader> Client::build_downloader(
    const DownloaderOptions& settings, std::shared_ptr<boost::asio::io_context> loop) {
    auto downloader = Downloader::create(settings, std::move(loop));
    if (const auto log = std::dynamic_pointer_cast<ProgressLog>(downloader->progress_handler())) {
        log->set_web_ui(true);
    }
    return downloader;
}

void Client::connect(ApplicationState& state, std::weak_ptr<MessageSink> websocket) {
    websocket_ = std::move(websocket);
    // shared_from_this needs a shared_ptr that already owns the client, so a Client on the stack
    // cannot connect.
    state.clients[client_id] = shared_from_this();
    state.logger->info("Client %s connected", client_id);
}

void Client::send_update(std::string key, std::string text) {
    if (const auto socket = websocket_.lock()) {
        socket->send(std::move(key), std::move(text));
    }
}

void Client::song_update(const SongTracker& tracker, const std::string& message) {
    nlohmann::ordered_json update = {
        {"song", song_to_json(tracker.song)}, {"progress", tracker.progress}, {"message", message}};
    std::string key = tracker.song.url.value_or(tracker.song_name);
    // dump runs here, so the loop never touches the tracker; the weak pointer lets the message be
    // dropped if the client is gone by then.
    boost::asio::post(
        *loop_, [self = weak_from_this(), key = std::move(key), text = update.dump()]() mutable {
            if (const auto client = self.lock())
                client->send_update(std::move(key), std::move(text));
        });
}

std::shared_ptr<Client> Client::get_instance(ApplicationState& state,
                                             const std::string& client_id) {
    const auto found = state.clients.find(client_id);
    if (found == state.clients.end()) {
        state.logger->error("Client %s not found", client_id);
        return nullptr;
    }
    return found->second;
}

}  // namespace tunara
