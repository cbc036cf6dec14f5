#pragma once
// The Downloader drives all per-song work of a console or web run: it finds
// each song's audio, downloads, converts and tags it, reports progress, and
// writes the batch's side files (errors, archive, M3U, save file).
//
//   Downloader downloader(settings);                  // all slow set-up here
//   auto results = downloader.download_multiple_songs(songs);
//   for (const auto& [song, path] : results) { ... } // path empty: failed
//
//   // From a caller that runs its own Asio loop (the web server):
//   DownloadResult result = co_await downloader.pool_download(song);
//
// Threading: a batch runs its songs on a worker pool, at most `threads`
// pipelines at once. The search and lyrics providers are shared by all
// workers; the provider that downloads a song is made anew for each song.
// `errors` and `known_songs` each have their one lock; no lock is held while
// a pipeline downloads or converts.
//
// Errors: construction failures are DownloaderError with the user's message
// ("Invalid audio provider: foo", ...). A song's own failure never leaves
// the batch: its result has no path and one line joins errors().

#include "tunara/download/progress_handler.hpp"
#include "tunara/errors.hpp"
#include "tunara/providers/audio/base.hpp"
#include "tunara/providers/lyrics/base.hpp"
#include "tunara/config/options.hpp"
#include "tunara/types/song.hpp"
#include "tunara/output/archive.hpp"

#include <utility>  // before any Asio header (Boost 1.74 needs it for awaitable)

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(DownloaderError);

// No audio provider found the song.
TUNARA_DECLARE_ERROR(LookupError);

// Raised by download_multiple_songs when cancel() stopped the batch: the
// caller ends the run without writing the batch's side files.
TUNARA_DECLARE_ERROR(BatchCancelled);

// SponsorBlock categories cut out of downloaded audio, key to label, in this
// order.
const std::vector<std::pair<std::string_view, std::string_view>>& SPONSOR_BLOCK_CATEGORIES();

// The song in its state after processing, and the finished file (none when
// the song was not downloaded).
struct DownloadResult {
    Song song;
    std::optional<std::filesystem::path> path{};
};

// Builds the provider that downloads one song (the pipeline makes one per
// song): Piped when it is the first audio provider, else the base provider.
using DownloadProviderFactory =
    std::function<std::unique_ptr<AudioProvider>(const DownloaderOptions&)>;

class Downloader {
public:
    // Merges the settings over the defaults, checks them, builds the
    // providers, publishes the proxy, loads the archive and, when asked,
    // scans for known songs. Without a loop the downloader makes its own.
    explicit Downloader(DownloaderOptions settings,
                        std::shared_ptr<boost::asio::io_context> loop = nullptr);
    // The same from settings given by name (a partial record: missing keys
    // take their defaults).
    explicit Downloader(const DownloaderOptionalOptions& settings,
                        std::shared_ptr<boost::asio::io_context> loop = nullptr);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // --- Batches -----------------------------------------------------------

    // Runs the batch of one song and returns its result. When the archive
    // filter removes the song, the song comes back unchanged with no path.
    DownloadResult download_song(const Song& song);

    // Downloads every song, at most `threads` at once, and returns the
    // results in the order of the (expanded, filtered) input. With
    // fetch_albums the album tracks are appended to `songs` itself. Blocks
    // until the batch has finished.
    std::vector<DownloadResult> download_multiple_songs(std::vector<Song>& songs);

    // Waits for a permit, runs search_and_download on the worker pool and
    // releases the permit. The caller's loop is never blocked.
    boost::asio::awaitable<DownloadResult> pool_download(Song song);

    // Runs work(0) .. work(count - 1) on the worker pool, at most `threads`
    // at once, and blocks until all have returned. The first error that
    // escapes a call is raised here after the running calls have finished.
    void run_limited(std::size_t count, const std::function<void(std::size_t)>& work);

    // The download URL of the best audio match; LookupError when no provider
    // finds the song.
    std::string search(const Song& song);

    // The lyrics of the first provider that has any, or none.
    std::optional<std::string> search_lyrics(const Song& song);

    // One song from start to finished file (the per-song pipeline).
    DownloadResult search_and_download(Song song);

    // Stops the current batch: running child processes are ended, waiting
    // songs are not started, and download_multiple_songs raises
    // BatchCancelled once the running pipelines have returned. Safe to call
    // from any thread.
    void cancel();
    [[nodiscard]] bool cancelled() const { return cancelled_.load(); }

    // --- State ---------------------------------------------------------------

    // Callers may change single values between downloads (the web server
    // changes output).
    [[nodiscard]] DownloaderOptions& settings() { return settings_; }
    [[nodiscard]] const DownloaderOptions& settings() const { return settings_; }
    [[nodiscard]] const std::string& ffmpeg() const { return ffmpeg_; }
    [[nodiscard]] const std::vector<std::string>& scan_formats() const { return scan_formats_; }
    [[nodiscard]] const std::shared_ptr<boost::asio::io_context>& loop() const { return loop_; }

    [[nodiscard]] ProgressHandler& progress_handler() { return *progress_handler_; }
    // The web server brings its own handler (with a callback).
    void set_progress_handler(std::unique_ptr<ProgressHandler> handler);

    // A copy, taken under the lock.
    [[nodiscard]] std::vector<std::string> errors() const;
    void add_error(std::string line);

    [[nodiscard]] std::map<std::string, std::vector<std::filesystem::path>> known_songs() const;
    // The known files of a song URL (empty when there are none).
    [[nodiscard]] std::vector<std::filesystem::path> known_files(const std::string& url) const;
    // Appends path to the entry of url when the entry exists.
    void add_known_file(const std::string& url, const std::filesystem::path& path);

    [[nodiscard]] Archive& url_archive() { return url_archive_; }

    // The shared search providers, in setting order. Callers that bring their
    // own sources (tests, library users) may replace them before a batch.
    [[nodiscard]] std::vector<std::unique_ptr<AudioProvider>>& audio_providers() {
        return audio_providers_;
    }
    [[nodiscard]] std::vector<std::unique_ptr<LyricsProvider>>& lyrics_providers() {
        return lyrics_providers_;
    }
    void set_download_provider_factory(DownloadProviderFactory factory);
    [[nodiscard]] std::unique_ptr<AudioProvider> make_download_provider() const;

private:
    void initialise();

    DownloaderOptions settings_;
    std::string ffmpeg_;
    std::shared_ptr<boost::asio::io_context> loop_;
    std::unique_ptr<ProgressHandler> progress_handler_;
    std::vector<std::string> scan_formats_;
    std::vector<std::unique_ptr<LyricsProvider>> lyrics_providers_;
    std::vector<std::unique_ptr<AudioProvider>> audio_providers_;
    DownloadProviderFactory download_provider_factory_;
    Archive url_archive_;

    mutable std::mutex errors_mutex_;
    std::vector<std::string> errors_;
    mutable std::mutex known_songs_mutex_;
    std::map<std::string, std::vector<std::filesystem::path>> known_songs_;

    std::atomic<bool> cancelled_{false};
    // Set when an error escaped a song of the running batch: the songs that
    // have not started yet are left out.
    std::atomic<bool> batch_failed_{false};

    // The worker pool and permits live in the implementation.
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

}  // namespace tunara
