/*
 * Matches a request's method and path to an API route and answers through the Respond callback:
 * directly for refusals and settings, later from a worker for lookups and file reads, which would
 * otherwise hold up the loop. Routes tied to a tab first find its Client by client_id, then work
 * with that client's settings and downloader. The counters blocking_running and downloads_running
 * in ApplicationState track work that is still under way.
 */
#include "tunara/web/server/routes.hpp"

#include "tunara/config/config.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/download/progress_log.hpp"
#include "tunara/search/search.hpp"
#include "tunara/types/album.hpp"
#include "tunara/types/artist.hpp"
#include "tunara/types/playlist.hpp"
#include "tunara/types/song.hpp"
#include "tunara/types/song_json.hpp"
#include "tunara/version.hpp"
#include "tunara/net/url.hpp"
#include "tunara/services/github/github.hpp"
#include "tunara/web/api/download_file.hpp"
#include "tunara/web/api/options_model.hpp"
#include "tunara/web/api/sessions.hpp"
#include "tunara/web/api/settings_update.hpp"
#include "tunara/web/server/client.hpp"
#include "tunara/web/server/server.hpp"
#include "tunara/web/server/static_files.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tunara {
namespace fs = std::filesystem;
namespace {

using json = nlohmann::ordered_json;

json songs_json(const std::vector<Song>& songs) {
    json list = json::array();
    for (const auto& song : songs) list.push_back(song_to_json(song));
    return list;
}

// Runs work on the workers; its error becomes a 500 with the message.
void run_blocking(ApplicationState& state, Respond respond, std::function<WebResponse()> work) {
    std::atomic<int>& running = state.blocking_running;
    // Counted before posting, so work that is still queued is already included.
    ++running;
    boost::asio::post(*state.workers,
                      [&running, respond = std::move(respond), work = std::move(work)] {
                          WebResponse response;
                          try {
                              response = work();
                          } catch (const std::exception& error) {
                              response = WebResponse::detail(500, error.what());
                          }
                          // This runs on a worker, so Respond must accept calls from outside the
                          // loop; the count drops only after the answer has been handed over.
                          respond(std::move(response));
                          --running;
                      });
}

// An empty result means the 422 has already gone out, so the caller must return without answering
// again. Only a missing parameter is refused here.
std::optional<std::string> required(const WebRequest& request, std::string_view key,
                                    const Respond& respond) {
    auto value = request.param(key);
    if (!value) respond(WebResponse::detail(422, std::string(key) + " is required"));
    return value;
}

// The client of the request's client_id, or the 400/404 answer.
std::shared_ptr<Client> client_of(ApplicationState& state, const WebRequest& request,
                                  const Respond& respond) {
    const auto id = request.param("client_id");
    if (!id) {
        respond(WebResponse::detail(400, "client_id is required"));
        return nullptr;
    }
    auto client = Client::get_instance(state, *id);
    if (!client) respond(WebResponse::detail(404, "client not found"));
    return client;
}

// Starts one song download for a tab and returns before it is finished. After the checks, the link
// is looked up on a worker, the pool_download coroutine is spawned on the loop, and its completion
// handler sends the file's path or the error. The lambdas copy what they need from request and
// respond, which are only borrowed for this call.
void download_url(ApplicationState& state, const WebRequest& request, const Respond& respond) {
    const auto url = required(request, "url", respond);
    if (!url) return;
    const auto client = client_of(state, request, respond);
    if (!client) return;
    Logger& log = *state.logger;
    std::atomic<int>& running = state.downloads_running;
    ++running;
    // Every way out answers once and counts the download as done.
    const Respond answer = [&running, respond](WebResponse response) {
        --running;
        respond(std::move(response));
    };
    const auto fail = [&log, answer](const std::string& message) {
        log.error("Error downloading! %s", message);
        answer(WebResponse::detail(500, "Error downloading: " + message));
    };
    try {
        DownloadJob job;
        if (state.web_settings.web_use_output_dir) {
            job.output = client->downloader_settings.output;
        } else {
            // Without the output setting, the file goes to a session folder of this client,
            // created on demand and made absolute so that the job does not depend on the working
            // directory.
            const fs::path folder = session_folder(client->client_id);
            fs::create_directories(folder);
            job.output = fs::absolute(folder).string();
        }
        // The client owns the downloader, and the downloader keeps this handler: a strong pointer
        // here would form a cycle and keep a closed tab's client alive.
        std::weak_ptr<Client> weak = client;
        client->downloader->set_progress_handler(std::make_shared<ProgressLog>(
            /*web_ui=*/true, [weak](const SongTracker& tracker, const std::string& message) {
                if (const auto owner = weak.lock()) owner->song_update(tracker, message);
            }));
        auto loop = state.loop;
        // A settings update can replace the client's downloader during the lookup; this copy lets
        // the download finish on the one it began with.
        auto downloader = client->downloader;
        // The lookup blocks; the download itself waits on the downloader's
        // workers while the loop goes on.
        boost::asio::post(*state.workers, [loop, downloader, job, url = *url, fail, answer, &log] {
            Song song;
            try {
                song = Song::from_url(url);
            } catch (const std::exception& error) {
                fail(error.what());
                return;
            }
            boost::asio::post(*loop, [loop, downloader, job, song, fail, answer, &log] {
                boost::asio::co_spawn(
                    *loop, downloader->pool_download(song, job),
                    [song, fail, answer, &log](std::exception_ptr error, DownloadResult result) {
                        // co_spawn hands a failure over as an exception_ptr, so it is rethrown
                        // here just to read its message.
                        if (error) {
                            try {
                                std::rethrow_exception(error);
                            } catch (const std::exception& e) {
                                fail(e.what());
                            } catch (...) {
                                fail("an unknown error");
                            }
                            return;
                        }
                        // A download can also fail without an exception: the result then has no
                        // path, and the answer names the song.
                        if (!result.path) {
                            log.error("Failure downloading %s", song.display_name());
                            answer(WebResponse::detail(
                                500, "Error downloading: " + song.display_name()));
                            return;
                        }
                        answer(WebResponse::json(fs::absolute(*result.path).string()));
                    });
            });
        });
    } catch (const std::exception& error) {
        // Reached for errors of the set-up above, such as a session folder that cannot be created;
        // the posted steps report their own.
        fail(error.what());
    }
}

// Merges the request body with the tab's and the server's settings, then rebuilds the tab's
// downloader. Later downloads use the new one, while a running download holds on to the old one
// until it ends.
void update_settings(ApplicationState& state, const WebRequest& request, const Respond& respond) {
    const auto client = client_of(state, request, respond);
    if (!client) return;
    auto merged =
        merge_settings_update(request.body, client->downloader_settings, state.downloader_settings,
                              state.web_settings.web_use_output_dir);
    if (const auto* refusal = std::get_if<ApiRefusal>(&merged)) {
        respond(WebResponse::detail(refusal->status, refusal->detail));
        return;
    }
    const DownloaderOptions& settings = std::get<DownloaderOptions>(merged);
    state.logger->info("%s", applying_settings_line(settings));
    // Stored before the rebuild, so /api/settings reports the new values even when building the
    // downloader fails.
    client->downloader_settings = settings;
    try {
        client->downloader = Client::build_downloader(settings, state.loop);
    } catch (const std::exception& error) {
        // The tab keeps its new settings and its previous downloader.
        respond(WebResponse::detail(500, error.what()));
        return;
    }
    respond(WebResponse::json(settings_answer(settings)));
}

// The name of a file as a Content-Disposition value.
std::string attachment(const std::string& name) {
    const std::string encoded = url_encode(name);
    // A name that encoding leaves as it is can stand between quotes; one that changes is sent in
    // the extended filename* form, which allows encoded characters.
    if (encoded == name) return "attachment; filename=\"" + name + "\"";
    return "attachment; filename*=utf-8''" + encoded;
}

void download_file(ApplicationState& state, const WebRequest& request, const Respond& respond) {
    const auto file = required(request, "file", respond);
    if (!file) return;
    const auto client = client_of(state, request, respond);
    if (!client) return;
    const fs::path allowed = allowed_download_folder(client->client_id, client->downloader_settings,
                                                     state.web_settings.web_use_output_dir);
    auto resolved = resolve_download_file(*file, allowed, client->downloader_settings.format);
    if (const auto* refusal = std::get_if<ApiRefusal>(&resolved)) {
        respond(WebResponse::detail(refusal->status, refusal->detail));
        return;
    }
    run_blocking(state, respond, [path = std::get<fs::path>(resolved)] {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        // A file that could not be opened leaves the stream failed, and run_blocking turns the
        // throw into a 500. An empty file does not, and goes out with an empty body.
        if (!in) throw std::runtime_error("The file " + path.string() + " could not be read.");
        WebResponse response{
            .status = 200, .content_type = content_type_for(path), .body = body.str()};
        response.headers.emplace_back("Content-Disposition", attachment(path.filename().string()));
        return response;
    });
}

}  // namespace

// Returns true once a route has taken the request, even if the answer is an error or comes later
// from a worker. False means that nothing was answered and the caller still has to.
bool handle_api_route(ApplicationState& state, const WebRequest& request, const Respond& respond) {
    const std::string& path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (get && path == "/api/version") {
        // Asked often (the interface polls it); made once.
        static const WebResponse version = WebResponse::json(std::string(VERSION));
        respond(version);
    } else if (get && path == "/api/song/url") {
        const auto url = required(request, "url", respond);
        if (url)
            run_blocking(state, respond, [url = *url] {
                return WebResponse::json(song_to_json(Song::from_url(url)));
            });
    } else if (get && path == "/api/url") {
        const auto url = required(request, "url", respond);
        if (!url) return true;
        run_blocking(state, respond, [url = *url] {
            // Plain substring tests on the whole link, in this order.
            if (url.find("playlist") != std::string::npos)
                return WebResponse::json(songs_json(Playlist::from_url(url).songs));
            // A link that also contains "playlist", even in its query, never gets this far.
            if (url.find("album") != std::string::npos)
                return WebResponse::json(songs_json(Album::from_url(url).songs));
            if (url.find("artist") != std::string::npos)
                return WebResponse::json(songs_json(Artist::from_url(url).songs));
            // A single song is wrapped in a list, so this route answers with an array for every
            // kind of link.
            return WebResponse::json(songs_json({Song::from_url(url)}));
        });
    } else if (get && path == "/api/songs/search") {
        const auto query = required(request, "query", respond);
        if (query)
            run_blocking(state, respond, [query = *query] {
                return WebResponse::json(songs_json(get_search_results(query)));
            });
    } else if (request.method == "POST" && path == "/api/download/url") {
        download_url(state, request, respond);
    } else if (request.method == "POST" && path == "/api/settings/update") {
        update_settings(state, request, respond);
    } else if (get && path == "/api/download/file") {
        download_file(state, request, respond);
    } else if (get && path == "/api/options_model") {
        run_blocking(state, respond, [&state] {
            // Works from the server's own settings, not a tab's, so no client_id is needed; state
            // is held by reference and must outlive the posted work.
            return WebResponse::json(
                options_model(create_parser(state.process_args), state.downloader_settings));
        });
    } else if (get && path == "/api/check_update") {
        run_blocking(state, respond, [] { return WebResponse::json(newer_version_exists()); });
    } else if (get && path == "/api/settings") {
        if (const auto client = client_of(state, request, respond)) {
            respond(WebResponse::json(settings_answer(client->downloader_settings)));
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace tunara
