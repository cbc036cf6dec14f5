#pragma once
// Progress reporting of a batch of downloads. Every song is followed by a
// SongTracker; the trackers of a job report to one ProgressSink, the
// downloader's at the job's start. A sink is an interface with a shared
// part: it counts the batch (songs, completed songs, overall progress) and
// forwards every event to an optional update callback; how the events are
// shown is up to the implementation:
//
//   LiveProgressView (live_progress_view.hpp)  one terminal row per running
//                                               song, a "Total" row for
//                                               batches of more than four
//   ProgressLog (progress_log.hpp)              log lines ("Artist - Song:
//                                               Downloading", "3/5 complete")
//
//   auto sink = std::make_shared<ProgressLog>();
//   sink->set_songs(songs);
//   SongTracker tracker = sink->get_new_tracker(songs[0]);
//   tracker.download_progress_hook(progress);   // from the media extractor
//   tracker.notify_download_complete();         // "Converting", 50
//   tracker.ffmpeg_progress_hook(40);           // 50 + 40 × 0.45
//   tracker.notify_conversion_complete();       // "Embedding metadata", 95
//   tracker.notify_complete();                  // "Done", 100: the song ends
//   sink->close();
//
// A sink of its own (the web server's, which only posts each event to its
// loop) derives from ProgressSink and overrides the song_* hooks it needs;
// the defaults show nothing.
//
// Trackers of different songs may be driven from different threads at once.
// The hooks run on the thread of the event under the sink's lock (one
// critical section per event); the update callback runs after them, outside
// the lock, so neither may block.
//
// Owned shared, a sink is kept alive by every tracker it made until the
// tracker's song is done, however often the downloader's sink is replaced
// meanwhile (the web server gives each request its own).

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

// What an event changed of its song, beside the tracker's new progress and
// status.
struct SongChange {
    std::string previous_status;
    // progress − old_progress: may be zero, or negative when a size
    // estimate grows.
    double delta = 0;
    // The song ends with this event: its progress is 100 or it failed.
    bool finished = false;
};

class ProgressSink : public std::enable_shared_from_this<ProgressSink> {
public:
    virtual ~ProgressSink() = default;
    ProgressSink(const ProgressSink&) = delete;
    ProgressSink& operator=(const ProgressSink&) = delete;

    // Sets the batch size (overall total 100 × count).
    void set_song_count(int count);
    void add_song(const Song& song);
    void set_songs(std::vector<Song> songs);

    // Shows the batch's state again (song_overall).
    void update_overall();

    // The tracker shares the ownership of a sink that is owned shared.
    [[nodiscard]] SongTracker get_new_tracker(Song song);

    // Ends the showing (song_close), then flushes every log handler. The
    // handlers stay attached: what is logged after this still reaches the
    // console. Safe to call twice.
    void close();

    // Whether the hooks report the fine progress of a download or a
    // conversion; plain log lines take a flat 50 for either.
    [[nodiscard]] virtual bool fine_progress() const { return true; }
    // True when the level chosen for the program's loggers is below DEBUG
    // (MATCH, or NOTSET, which leaves them all unset): a view then shows
    // nothing.
    [[nodiscard]] bool quiet() const { return quiet_; }
    [[nodiscard]] bool closed() const;

    [[nodiscard]] std::vector<Song> songs() const;
    [[nodiscard]] int song_count() const;
    [[nodiscard]] std::int64_t overall_total() const;
    [[nodiscard]] double overall_progress() const;
    [[nodiscard]] int overall_completed_tasks() const;
    [[nodiscard]] int previous_overall() const;

protected:
    explicit ProgressSink(ProgressCallback update_callback = {});

    // The hooks of an implementation. Those named *_locked run under the
    // sink's lock, with the counters below up to date.

    // The batch size has been set.
    virtual void song_count_locked() {}
    // A tracker was made: progress 0, "Processing", no event yet.
    virtual void song_started(SongTracker& /*tracker*/) {}
    // An event of the tracker, whose progress and status are the new ones.
    virtual void song_changed_locked(SongTracker& /*tracker*/, const SongChange& /*change*/) {}
    // The batch moved on (after every event, and on update_overall).
    virtual void song_overall_locked() {}
    // The first close().
    virtual void song_close() {}

    // "N/M complete", with M the overall total ÷ 100.
    [[nodiscard]] std::string overall_message_locked() const;
    // The sink's lock, for state of an implementation that its hooks change.
    [[nodiscard]] std::unique_lock<std::mutex> lock() const { return std::unique_lock(mutex_); }

    int song_count_ = 0;
    std::int64_t overall_total_ = 100;
    double overall_progress_ = 0;
    int overall_completed_tasks_ = 0;
    int previous_overall_ = 0;

private:
    friend class SongTracker;

    void set_song_count_locked(int count);
    // update() of a tracker: the counters, the hooks and the callback.
    void report(SongTracker& tracker, std::string_view message);

    ProgressCallback update_callback_;
    bool quiet_;
    // Guards the counters, songs_ and closed_: the one critical section of
    // an event.
    mutable std::mutex mutex_;
    std::vector<Song> songs_;
    bool closed_ = false;
};

class SongTracker {
public:
    SongTracker(ProgressSink& parent, Song song);
    // Keeps the parent alive for as long as the tracker lives.
    SongTracker(std::shared_ptr<ProgressSink> parent, Song song);

    // The event: records the message, does the sink's bookkeeping (counters,
    // row or log line, overall) and then calls the update callback.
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
    // or zero the progress stays. A sink without fine progress uses a flat
    // 50.
    void download_progress_hook(const DownloadProgress& data);

    [[nodiscard]] ProgressSink& parent() const { return *parent_; }

    Song song;
    std::string song_name;  // display_name without BAD_CHARS
    double progress = 0;
    double old_progress = 0;
    std::string status;
    std::optional<std::int64_t> task_id;  // the row of a live view

private:
    std::shared_ptr<ProgressSink> owner_;  // none for a sink not owned shared
    ProgressSink* parent_;
};

}  // namespace tunara
