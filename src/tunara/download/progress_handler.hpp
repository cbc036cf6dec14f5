#pragma once
// Progress reporting of a batch of downloads. Every song is followed by a
// SongTracker; all trackers of a downloader report to one ProgressHandler,
// which shows the progress either as a live display on the terminal (one row
// per running song, and a "Total" row for batches of more than four) or, in
// simple mode, as log lines ("Artist - Song: Downloading", "3/5 complete").
//
//   ProgressHandler handler(/*simple_tui=*/false);
//   handler.set_songs(songs);
//   SongTracker tracker = handler.get_new_tracker(songs[0]);
//   tracker.download_progress_hook(progress);   // from the media extractor
//   tracker.notify_download_complete();         // "Converting", 50
//   tracker.ffmpeg_progress_hook(40);           // 50 + 40 × 0.45
//   tracker.notify_conversion_complete();       // "Embedding metadata", 95
//   tracker.notify_complete();                  // "Done", 100: the row goes
//   handler.close();
//
// Trackers of different songs may be driven from different threads at once.
// The update callback runs on the thread of the event, after the handler's
// bookkeeping and outside its lock, so it must not block.
//
// A handler is the sink of the downloads that started while it was the
// downloader's: owned shared, so that a tracker keeps the handler it was
// made by alive until its song is done, however often the downloader's
// handler is replaced meanwhile (the web server gives each request its own).

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tunara/errors.hpp"
#include "tunara/providers/audio/media_extractor.hpp"
#include "tunara/types/song.hpp"
#include "tunara/term/live_display.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(ProgressHandlerError);

// Removed from song names before they reach a row or a log line: the
// combining kana voiced and semi-voiced sound marks (U+3099, U+309A) and the
// combining diacritical marks U+0301 to U+036F (113 code points), so that
// decomposed accents and marks do not upset the terminal's cell count.
const std::vector<char32_t>& BAD_CHARS();

class SongTracker;

// Called with the tracker and the message of every event ("Downloading",
// "Converting", "Embedding metadata", "Done", "Skipped", "Error").
using ProgressCallback = std::function<void(const SongTracker&, const std::string& message)>;

class ProgressHandler : public std::enable_shared_from_this<ProgressHandler> {
public:
    // In live display mode (simple_tui false) the display is created and
    // started at once, drawing on `console` (the shared console when none).
    explicit ProgressHandler(bool simple_tui = false, ProgressCallback update_callback = {},
                             bool web_ui = false, std::shared_ptr<Console> console = nullptr);
    ~ProgressHandler();
    ProgressHandler(const ProgressHandler&) = delete;
    ProgressHandler& operator=(const ProgressHandler&) = delete;

    // Sets the batch size (overall total 100 × count). Live display mode
    // adds the "Total" row once the count exceeds four; a row added earlier
    // stays as it is.
    void set_song_count(int count);
    void add_song(const Song& song);
    void set_songs(std::vector<Song> songs);

    // Refreshes the "Total" row, or in simple mode logs "N/M complete" when
    // the completed count has changed since the last such line.
    void update_overall();

    // The tracker shares the ownership of a handler that is owned shared.
    [[nodiscard]] SongTracker get_new_tracker(Song song);

    // Stops the live display, then flushes every log handler. The handlers
    // stay attached: what is logged after this still reaches the console.
    // Safe to call twice.
    void close();

    [[nodiscard]] bool simple_tui() const { return simple_tui_; }
    [[nodiscard]] bool web_ui() const { return web_ui_; }
    // The web server sets it before the first song.
    void set_web_ui(bool web_ui) { web_ui_ = web_ui; }
    // True when the level chosen for the program's loggers is below DEBUG
    // (MATCH, or NOTSET, which leaves them all unset): rows are then created
    // invisible.
    [[nodiscard]] bool quiet() const { return quiet_; }
    [[nodiscard]] bool closed() const;

    [[nodiscard]] std::vector<Song> songs() const;
    [[nodiscard]] int song_count() const;
    [[nodiscard]] std::int64_t overall_total() const;
    [[nodiscard]] double overall_progress() const;
    [[nodiscard]] int overall_completed_tasks() const;
    [[nodiscard]] int previous_overall() const;
    [[nodiscard]] std::optional<TaskId> overall_task_id() const;
    // The live display; null in simple mode.
    [[nodiscard]] LiveDisplay* display() const { return display_.get(); }

private:
    friend class SongTracker;

    void set_song_count_locked(int count);
    void update_overall_locked();
    [[nodiscard]] std::string overall_message() const;

    const bool simple_tui_;
    ProgressCallback update_callback_;
    std::atomic<bool> web_ui_;
    bool quiet_;
    std::unique_ptr<LiveDisplay> display_;

    // Guards everything below: the one critical section of an event.
    mutable std::mutex mutex_;
    std::vector<Song> songs_;
    int song_count_ = 0;
    std::int64_t overall_total_ = 100;
    double overall_progress_ = 0;
    int overall_completed_tasks_ = 0;
    int previous_overall_ = 0;
    std::optional<TaskId> overall_task_id_;
    bool closed_ = false;
};

class SongTracker {
public:
    SongTracker(ProgressHandler& parent, Song song);
    // Keeps the parent alive for as long as the tracker lives.
    SongTracker(std::shared_ptr<ProgressHandler> parent, Song song);

    // The event: records the message, does the handler's bookkeeping (row,
    // counters, log line, overall row) and then calls the update callback.
    void update(std::string_view message = {});

    void notify_download_complete(std::string_view status = "Converting");
    void notify_conversion_complete(std::string_view status = "Embedding metadata");
    void notify_complete(std::string_view status = "Done");
    void notify_download_skip(std::string_view status = "Skipped");
    // An "Error" event, then (with `finish`) progress 100 without another
    // event. At log level DEBUG logs `message` (the formatted trace) with
    // the error's report, else "<ErrorType>: <text>".
    void notify_error(const std::string& message, const std::exception_ptr& traceback,
                      bool finish = false);

    // A conversion at `progress` percent: 50 + progress × 0.45 (whole part).
    void ffmpeg_progress_hook(int progress);
    // A record of the media extractor. Only "downloading" counts: then the
    // progress is downloaded ÷ total × 50, where the total is total_bytes
    // when present (even 0), else total_bytes_estimate; with a size missing
    // or zero the progress stays. Plain simple mode uses a flat 50.
    void download_progress_hook(const DownloadProgress& data);

    [[nodiscard]] ProgressHandler& parent() const { return *parent_; }

    Song song;
    std::string song_name;  // display_name without BAD_CHARS
    double progress = 0;
    double old_progress = 0;
    std::string status;
    std::optional<TaskId> task_id;  // live display mode only

private:
    std::shared_ptr<ProgressHandler> owner_;  // none for a handler not owned shared
    ProgressHandler* parent_;
};

}  // namespace tunara
