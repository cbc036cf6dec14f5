#pragma once
// What one song does beside its own chain of audio search, download and
// conversion: the lyrics search and the cover fetch. Both start once the
// song's metadata is complete and are taken where the tagging needs them, so
// that their round trips overlap the download instead of preceding it.
// Internal to the download unit.
//
//   SongSideWork side(downloader, workers, settings, song, output);
//   ... search, download, convert (a failure: side.stop(), report, then drop it) ...
//   side.take_lyrics(song);              // logs as the lyrics step does
//   embed_metadata(file, song, separator, skip_album_art, side.take_cover());

#include "tunara/base/stop.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace tunara::detail {

// A value computed beside the caller: a side worker computes it, or the
// caller itself when it asks before any worker has started it. So a full
// pool never holds the caller up, and a task dropped before it started
// never starts.
template <class T>
class SideTask {
public:
    SideTask(boost::asio::thread_pool& workers, std::function<T()> work,
             std::function<void()> on_worker = {})
        : state_(std::make_shared<State>()) {
        state_->work = std::move(work);
        boost::asio::post(workers, [state = state_, on_worker = std::move(on_worker)] {
            if (on_worker) on_worker();
            run(*state);
        });
    }
    // Waits for a worker that is computing the value (what the work reaches
    // must outlive it), so that no work outlives its task.
    ~SideTask() {
        std::unique_lock lock(state_->mutex);
        if (state_->phase == Phase::queued) {
            state_->phase = Phase::dropped;
            state_->work = nullptr;
        }
        state_->done.wait(lock, [this] { return state_->phase != Phase::running; });
    }
    SideTask(const SideTask&) = delete;
    SideTask& operator=(const SideTask&) = delete;

    // The value, or the work's error. Waits for a worker that is computing
    // it; StopRequested once `stop` is requested, also when the value is
    // there (it may be one that the stop cut short).
    T get(const std::stop_token& stop) {
        run(*state_);
        std::unique_lock lock(state_->mutex);
        state_->done.wait(lock, stop, [this] { return state_->phase == Phase::done; });
        if (stop.stop_requested()) {
            throw StopRequested("The song was stopped while its side work ran");
        }
        if (state_->error) std::rethrow_exception(state_->error);
        return std::move(*state_->value);
    }

private:
    enum class Phase { queued, running, done, dropped };
    struct State {
        std::mutex mutex;
        std::condition_variable_any done;
        Phase phase = Phase::queued;
        std::function<T()> work;
        std::optional<T> value;
        std::exception_ptr error;
    };

    // Computes the value unless another thread has taken the work.
    static void run(State& state) {
        std::function<T()> work;
        {
            const std::lock_guard lock(state.mutex);
            if (state.phase != Phase::queued) return;
            state.phase = Phase::running;
            work = std::move(state.work);
        }
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard lock(state.mutex);
            state.value = std::move(value);
            state.error = error;
            state.phase = Phase::done;
        }
        state.done.notify_all();
    }

    std::shared_ptr<State> state_;
};

// What the lyrics search came to: the text, none, or the error it ended with.
struct LyricsOutcome {
    std::optional<std::string> lyrics{};
    std::optional<std::string> error{};
};

class SongSideWork {
public:
    // Starts the lyrics search and the cover fetch of the song, whose
    // metadata is complete, on the side workers. The cover is fetched as
    // embed_metadata would fetch it for the output's format under the
    // settings. Both follow the calling thread's stop request.
    SongSideWork(Downloader& downloader, boost::asio::thread_pool& workers,
                 const DownloaderOptions& settings, const Song& song,
                 const std::filesystem::path& output);
    // Stops the side work: nothing not yet started starts (no further
    // lyrics provider is asked), and a request already on its way, which
    // cannot be called back, is waited for and its answer dropped. A failed
    // song is reported before this, so its failure never waits for lyrics.
    ~SongSideWork();
    SongSideWork(const SongSideWork&) = delete;
    SongSideWork& operator=(const SongSideWork&) = delete;

    // Asks the side work to stop (the destructor does it too): from here on
    // nothing starts that has not started yet.
    void stop();

    // Waits for the lyrics search and stores what it found in the song,
    // with the lines of the lyrics step; a failed search only logs.
    // StopRequested when the song is stopped while it waits.
    void take_lyrics(Song& song);
    // Waits for the cover; StopRequested as above.
    CoverArt take_cover();

private:
    std::string provider_names_;
    std::stop_token stop_;  // the song's own, of the thread that runs it
    std::stop_source side_stop_;  // of the side work alone
    std::stop_callback<std::function<void()>> follow_stop_;
    std::optional<SideTask<LyricsOutcome>> lyrics_;
    std::optional<SideTask<CoverArt>> cover_;
};

// The lyrics step run on the calling thread: what take_lyrics does with the
// search done here (the metadata mode, which downloads nothing to overlap).
void search_lyrics_into(Downloader& downloader, Song& song);

}  // namespace tunara::detail
