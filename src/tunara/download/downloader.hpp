#pragma once
// The Downloader drives all per-song work of a console or web run: it finds
// each song's audio, downloads, converts and tags it, reports progress, and
// writes the batch's side files (errors, archive, M3U, save file).
//
//   auto downloader = Downloader::create(settings);  // set-up starts on a worker
//   auto results = downloader->download_multiple_songs(songs);
//   for (const auto& [song, path] : results) { ... } // path empty: failed
//
//   // From a caller that runs its own Asio loop (the web server), into the
//   // folder of one request:
//   DownloadResult result =
//       co_await downloader->pool_download(song, {.output = "/srv/42/{title}.{output-ext}"});
//
// Jobs: each batch, each pool_download and each search_and_download is a job
// with its own stop request and its own snapshot of the settings (with the
// job's output over the downloader's). cancel() requests the stop of this
// downloader's running jobs only: their child processes are ended, their
// waiting songs never start, and the next job runs as usual.
//
// Lifetime: downloaders are shared (create). A running job keeps its
// downloader alive, and so does the set-up, so the last owner may let go of
// it at any time: the jobs and the set-up finish on the workers, the
// downloader is freed there, and the thread that let go never waits.
//
// Threading: a batch runs its songs on a worker pool, at most `threads`
// pipelines at once. Within a song, once its metadata is complete, the
// lyrics search and the cover fetch run on side workers (two per permit)
// beside its audio search and download; the tagging waits for them. The
// search and lyrics providers are shared by all workers; the provider that
// downloads a song is made anew for each song.
// `errors`, `known_songs` and the archive each have their one lock; no lock
// is held while a pipeline downloads or converts.
//
// Errors: invalid settings are DownloaderError from create with the user's
// message ("Invalid audio provider: foo", ...). The slow set-up (the ffmpeg
// lookup, the archive, the known-songs scan) runs on a worker; its failure
// ("ffmpeg is not installed") comes from wait_ready() and from every job.
// A song's own failure never leaves the batch: its result has no path and
// one line joins errors().

#include "tunara/download/download_result.hpp"
#include "tunara/download/progress_sink.hpp"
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
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

// SponsorBlock categories cut out of downloaded audio, key to label, in this
// order.
const std::vector<std::pair<std::string_view, std::string_view>>& SPONSOR_BLOCK_CATEGORIES();

// The most extraction children a downloader keeps started ahead of a
// batch's downloads (its `threads`, up to this).
inline constexpr std::size_t MAX_EXTRACTIONS_AHEAD = 8;

// Builds the provider that downloads one song (the pipeline makes one per
// song): Piped when it is the first audio provider, else the base provider.
using DownloadProviderFactory =
    std::function<std::unique_ptr<AudioProvider>(const DownloaderOptions&)>;

// What one job sets for itself over the downloader's settings.
struct DownloadJob {
    // The output template of this job alone (the folder of one web request).
    std::optional<std::string> output{};
    // Whether a batch writes the save file and the M3U playlists that the
    // settings name (the sync writes both itself).
    bool write_save_file = true;
    bool write_m3u = true;
};

class Downloader : public std::enable_shared_from_this<Downloader> {
    struct Key {
        explicit Key() = default;
    };

public:
    // Merges the settings over the defaults, checks them, builds the
    // providers and publishes the proxy; the ffmpeg lookup, the archive and,
    // when asked, the known-songs scan start on a worker. Without a loop the
    // downloader makes its own.
    [[nodiscard]] static std::shared_ptr<Downloader> create(
        DownloaderOptions settings, std::shared_ptr<boost::asio::io_context> loop = nullptr);
    // The same from settings given by name (a partial record: missing keys
    // take their defaults).
    [[nodiscard]] static std::shared_ptr<Downloader> create(
        const DownloaderOptionalOptions& settings,
        std::shared_ptr<boost::asio::io_context> loop = nullptr);
    // For create only.
    Downloader(Key, const DownloaderOptionalOptions& settings,
               std::shared_ptr<boost::asio::io_context> loop);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Waits for the set-up that runs on a worker and raises its error
    // (DownloaderError "ffmpeg is not installed", ...). Jobs wait for it
    // themselves; the console calls it to fail before any work starts.
    void wait_ready() const;

    // A check that must pass before this downloader searches for audio (the
    // console's YouTube Music probe, which runs on a thread of its own while
    // the operation lists its songs). Every job and search() wait for it
    // before they start, and raise its failure. Set it before the first job.
    void set_search_check(std::shared_future<void> check);
    // For a run that will search for audio: the search providers make their
    // own first requests now, on a thread of their own, rather than in the
    // way of the first song's search. Once per downloader; providers are
    // replaced (audio_providers()) before it, never after.
    void prepare_searches();
    // Waits for that check, if any, and raises its failure: for a caller
    // that must know before it changes anything (the sync, before its files).
    void wait_search_check() const;

    // --- Jobs ----------------------------------------------------------------

    // Runs the batch of one song and returns its result. When the archive
    // filter removes the song, the song comes back unchanged with no path.
    DownloadResult download_song(const Song& song, const DownloadJob& job = {});

    // Downloads every song, at most `threads` at once, and returns the
    // results in the order of the (expanded, filtered) input. With
    // fetch_albums the album tracks are appended to `songs` itself. Blocks
    // until the batch has finished; BatchCancelled when cancel() stopped it.
    std::vector<DownloadResult> download_multiple_songs(std::vector<Song>& songs,
                                                        const DownloadJob& job = {});

    // Runs search_and_download on the worker pool as a job of its own; the
    // caller's loop is never blocked.
    boost::asio::awaitable<DownloadResult> pool_download(Song song, DownloadJob job = {});

    // Runs work(0) .. work(count - 1) on the worker pool as one job, at most
    // `threads` at once, and blocks until all have returned. The first error
    // that escapes a call is raised here after the running calls have
    // finished. After a cancel, the calls not started yet never start.
    void run_limited(std::size_t count, const std::function<void(std::size_t)>& work);

    // The download URL of the best audio match; LookupError when no provider
    // finds the song.
    std::string search(const Song& song);

    // The lyrics of the first provider that has any, or none.
    std::optional<std::string> search_lyrics(const Song& song);
    // The same, giving up with StopRequested before the next provider once
    // `stop` is requested (a request already on its way is answered first).
    std::optional<std::string> search_lyrics(const Song& song, const std::stop_token& stop);

    // One song from start to finished file (the per-song pipeline), as a job
    // of its own on the calling thread.
    DownloadResult search_and_download(Song song, const DownloadJob& job = {});

    // Requests the stop of this downloader's running jobs: their child
    // processes are ended, their waiting songs are not started, and a batch
    // raises BatchCancelled once its running pipelines have returned. Other
    // downloaders of the process go on. Returns at once; safe from any
    // thread.
    void cancel();
    // Whether the latest job was stopped (a new job starts unstopped).
    [[nodiscard]] bool cancelled() const;

    // Every job started from now on also stops when `stop` is requested (the
    // console's interrupt).
    void stop_with(std::stop_token stop);

    // --- State ---------------------------------------------------------------

    // The merged settings; they never change. A job reads them with its own
    // output over them.
    [[nodiscard]] const DownloaderOptions& settings() const { return *settings_; }
    [[nodiscard]] const std::shared_ptr<const DownloaderOptions>& settings_snapshot() const {
        return settings_;
    }
    // Waits for the set-up.
    [[nodiscard]] const std::string& ffmpeg() const;
    [[nodiscard]] const std::vector<std::string>& scan_formats() const { return scan_formats_; }
    [[nodiscard]] const std::shared_ptr<boost::asio::io_context>& loop() const { return loop_; }

    // The sink of the jobs that start from now on; a running job keeps the
    // one it started with. The default writes log lines (ProgressLog); the
    // console brings the live view, the web server a sink per request.
    [[nodiscard]] std::shared_ptr<ProgressSink> progress_handler() const;
    void set_progress_handler(std::shared_ptr<ProgressSink> handler);

    // A copy, taken under the lock.
    [[nodiscard]] std::vector<std::string> errors() const;
    void add_error(std::string line);

    // These wait for the set-up.
    [[nodiscard]] std::map<std::string, std::vector<std::filesystem::path>> known_songs() const;
    // The known files of a song URL (empty when there are none).
    [[nodiscard]] std::vector<std::filesystem::path> known_files(const std::string& url) const;
    // Appends path to the entry of url when the entry exists.
    void add_known_file(const std::string& url, const std::filesystem::path& path);
    // A copy, taken under the lock: the jobs add to it as they end.
    [[nodiscard]] Archive url_archive() const;

    // The shared search providers, in setting order. Callers that bring their
    // own sources (tests, library users) may replace them before a batch.
    [[nodiscard]] std::vector<std::unique_ptr<AudioProvider>>& audio_providers() {
        return audio_providers_;
    }
    [[nodiscard]] std::vector<std::unique_ptr<LyricsProvider>>& lyrics_providers() {
        return lyrics_providers_;
    }
    void set_download_provider_factory(DownloadProviderFactory factory);
    [[nodiscard]] std::unique_ptr<AudioProvider> make_download_provider(
        const DownloaderOptions& settings) const;

    // The state of one job and of the set-up; in the implementation.
    struct Job;
    struct Setup;

private:
    void start_set_up();
    std::shared_ptr<Job> start_job(const DownloadJob& job);
    DownloadResult run_pipeline(Job& job, Song song);
    static boost::asio::awaitable<DownloadResult> run_on_pool(std::shared_ptr<Downloader> self,
                                                              std::shared_ptr<Job> job, Song song);
    void check_settings();

    std::shared_ptr<const DownloaderOptions> settings_;
    std::shared_ptr<boost::asio::io_context> loop_;
    std::mutex loop_mutex_;  // held by the batch that runs loop_
    std::vector<std::string> scan_formats_;
    std::vector<std::unique_ptr<LyricsProvider>> lyrics_providers_;
    std::vector<std::unique_ptr<AudioProvider>> audio_providers_;
    DownloadProviderFactory download_provider_factory_;
    // Declared after the providers, so that it is waited for before they go.
    std::future<void> prepared_searches_;

    // What the worker sets up; the jobs read it once it is ready.
    std::shared_ptr<Setup> setup_;

    mutable std::mutex search_check_mutex_;
    std::shared_future<void> search_check_;

    mutable std::mutex progress_mutex_;
    std::shared_ptr<ProgressSink> progress_handler_;

    mutable std::mutex errors_mutex_;
    std::vector<std::string> errors_;

    // The jobs that may still run, and the latest one (for cancelled()).
    mutable std::mutex jobs_mutex_;
    std::vector<std::weak_ptr<Job>> jobs_;
    std::shared_ptr<Job> latest_job_;
    std::stop_token outer_stop_;

    // The worker pool and permits live in the implementation.
    struct Pool;
    std::unique_ptr<Pool> pool_;

    // Extraction children started ahead for the downloads of a batch.
    std::shared_ptr<ExtractionReserve> extraction_reserve_;
};

}  // namespace tunara
