/*
 * Puts the Spotify client, the query parser and a downloader behind one object. The constructor
 * sets up the client and then creates the downloader, which the other methods rely on: searches
 * read their options from its settings, while link lookups and downloads are handed to it. A
 * caller's event loop is unwrapped to its io_context before it reaches the downloader.
 */
#include "tunara/facade/tunara.hpp"

#include "tunara/download/downloader.hpp"
#include "tunara/facade/asio_event_loop.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/search/search.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "tunara/types/song_json.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <mutex>
#include <utility>

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.facade");
    return logger;
}

SpotifyClientSettings spotify_settings(const std::string& client_id,
                                       const std::string& client_secret, bool user_auth,
                                       const std::string& cache_path, bool no_cache,
                                       bool headless) {
    SpotifyClientSettings settings;
    settings.client_id = client_id;
    settings.client_secret = client_secret;
    settings.user_auth = user_auth;
    settings.no_cache = no_cache;
    settings.headless = headless;
    // An empty path leaves the cache_path that SpotifyClientSettings starts with.
    if (!cache_path.empty()) settings.cache_path = cache_path;
    return settings;
}

}  // namespace

Tunara::Tunara(const std::string& client_id, const std::string& client_secret, bool user_auth,
               const std::string& cache_path, bool no_cache, bool headless,
               const DownloaderSettings& downloader_settings,
               const std::optional<EventLoop>& loop) {
    // The client first: a second Tunara of the process fails here, before a
    // downloader (with its providers and its set-up worker) exists.
    SpotifyClient::init(
        spotify_settings(client_id, client_secret, user_auth, cache_path, no_cache, headless));
    // Without a loop from the caller the downloader is given a null context.
    auto context = loop ? asio_context(*loop) : nullptr;
    // The settings are a variant; the generic lambda is compiled for each alternative, so the
    // matching Downloader::create is chosen by type.
    downloader_ = std::visit(
        [&context](const auto& settings) { return Downloader::create(settings, context); },
        downloader_settings);
}

Tunara::~Tunara() = default;
Tunara::Tunara(Tunara&&) noexcept = default;
Tunara& Tunara::operator=(Tunara&&) noexcept = default;

std::vector<Song> Tunara::search(const std::vector<std::string>& query) {
    return parse_query(query, query_options(downloader_->settings()));
}

// Runs one lookup per song through run_limited and collects the links as they finish. A song whose
// search throws is logged and adds nothing, so the result can be shorter than the input and in
// another order.
std::vector<std::string> Tunara::get_download_urls(const std::vector<Song>& songs) {
    std::mutex mutex;
    std::vector<std::string> urls;
    downloader_->run_limited(songs.size(), [&](std::size_t index) {
        const Song& song = songs[index];
        try {
            std::string url = downloader_->search(song);
            // The lock is taken after the search, so it covers just the append and lookups do not
            // wait for one another.
            const std::lock_guard lock(mutex);
            urls.push_back(std::move(url));
        } catch (const std::exception& error) {
            // The whole song, not only its name: a caller matching links to
            // songs by position has to tell which one is missing.
            log().error("%s generated an exception: %s", song_to_json(song).dump(), error);
        }
    });
    return urls;
}

DownloadResult Tunara::download(const Song& song) {
    return downloader_->download_song(song);
}

std::vector<DownloadResult> Tunara::download_songs(const std::vector<Song>& songs) {
    // The downloader works on a copy, so changes to the batch do not reach the caller's songs.
    std::vector<Song> batch = songs;
    return downloader_->download_multiple_songs(batch);
}

const DownloaderOptions& Tunara::settings() const {
    return downloader_->settings();
}

}  // namespace tunara
