/*
 * Keeps the counters of a batch and carries each tracker event through them to the showing hooks
 * and the update callback. A tracker method sets its progress first and then calls update, which
 * lands in report; there the change is worked out against the tracker's old progress and status.
 * The counters and hooks share one mutex, while the callback runs after it is released. Closing
 * happens once and ends with a flush of the log handlers.
 */
#include "tunara/download/progress_sink.hpp"

#include <algorithm>
#include <cmath>

#include "tunara/base/utf8.hpp"
#include "tunara/download/detail/progress_logger.hpp"
#include "tunara/log/logging.hpp"

namespace tunara {
namespace {

// Filters by code point rather than by byte, since the marks take several bytes in UTF-8.
std::string without_bad_chars(std::string_view text) {
    const auto& bad = BAD_CHARS();
    std::string out;
    out.reserve(text.size());
    for (char32_t c : decode_utf8(text)) {
        if (std::find(bad.begin(), bad.end(), c) == bad.end()) {
            append_utf8(out, c);
        }
    }
    return out;
}

// The level chosen for the program's loggers: the first one set on the way
// up, not counting the root. --log-level NOTSET leaves every one unset, and
// the root's WARNING would otherwise hide that the user asked for silence
// from the rows as well.
int chosen_level() {
    // The loop ends at the logger without a parent, so the root's level is never read.
    for (const Logger* logger = &detail::progress_logger();
         logger != nullptr && logger->parent() != nullptr; logger = logger->parent()) {
        if (logger->level() != logging::NOTSET) {
            return logger->level();
        }
    }
    return logging::NOTSET;
}

// The exact comparison works because finishing methods assign the literal 100, while a conversion
// at 100 percent gives only 95.
bool is_finishing(double progress, std::string_view message) {
    return progress == 100 || message == "Error";
}

}  // namespace

const std::vector<char32_t>& BAD_CHARS() {
    // Built on first use; initialization of a local static is thread-safe, so trackers on several
    // threads can share it.
    static const std::vector<char32_t> chars = [] {
        std::vector<char32_t> out = {12441, 12442};
        for (char32_t c = 769; c <= 879; ++c) {
            out.push_back(c);
        }
        return out;
    }();
    return chars;
}

// --- ProgressSink -------------------------------------------------------------

ProgressSink::ProgressSink(ProgressCallback update_callback)
    : update_callback_(std::move(update_callback)), quiet_(chosen_level() < logging::DEBUG) {}

void ProgressSink::set_song_count(int count) {
    std::lock_guard lock(mutex_);
    set_song_count_locked(count);
}

// The caller must hold mutex_, which is not recursive: add_song and set_songs come here because
// calling set_song_count under their own lock would deadlock.
void ProgressSink::set_song_count_locked(int count) {
    song_count_ = count;
    // Widened before the multiplication, so a large count cannot overflow int.
    overall_total_ = 100 * static_cast<std::int64_t>(count);
    song_count_locked();
}

void ProgressSink::add_song(const Song& song) {
    std::lock_guard lock(mutex_);
    songs_.push_back(song);
    set_song_count_locked(static_cast<int>(songs_.size()));
}

void ProgressSink::set_songs(std::vector<Song> songs) {
    std::lock_guard lock(mutex_);
    songs_ = std::move(songs);
    set_song_count_locked(static_cast<int>(songs_.size()));
}

std::string ProgressSink::overall_message_locked() const {
    return std::to_string(overall_completed_tasks_) + "/" + std::to_string(overall_total_ / 100) +
           " complete";
}

void ProgressSink::update_overall() {
    std::lock_guard lock(mutex_);
    song_overall_locked();
}

SongTracker ProgressSink::get_new_tracker(Song song) {
    // The weak pointer is empty for a sink not owned by a shared_ptr; the tracker then holds a
    // bare reference, and the sink must outlive it.
    if (auto owner = weak_from_this().lock()) return SongTracker(std::move(owner), std::move(song));
    return SongTracker(*this, std::move(song));
}

void ProgressSink::report(SongTracker& tracker, std::string_view message) {
    SongChange change;
    // The old status has to be taken before the new one overwrites it, because the hook compares
    // the two.
    change.previous_status = std::move(tracker.status);
    tracker.status.assign(message);
    change.delta = tracker.progress - tracker.old_progress;
    change.finished = is_finishing(tracker.progress, message);
    {
        std::lock_guard lock(mutex_);
        if (change.finished) {
            ++overall_completed_tasks_;
        }
        song_changed_locked(tracker, change);
        // Once every song has ended the sum is set outright, since a failed song never adds its
        // full 100. With three songs, one failing at 50, the deltas give 250 and this makes it
        // 300.
        if (song_count_ == overall_completed_tasks_) {
            overall_progress_ = static_cast<double>(song_count_) * 100;
        } else {
            overall_progress_ += change.delta;
        }
        song_overall_locked();
    }
    // Moved forward only after the hooks, so the next delta counts from here: an event at 50
    // followed by one at 95 adds 45.
    tracker.old_progress = tracker.progress;
    if (update_callback_) {
        update_callback_(tracker, tracker.status);
    }
}

void ProgressSink::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        closed_ = true;
    }
    // Called with the lock released, so an implementation can take lock() itself; closed_ is
    // already set, so a second close returns early.
    song_close();
    // Unlike chosen_level, this walk includes the root, so handlers attached there are flushed
    // too.
    for (Logger* logger = &detail::progress_logger(); logger != nullptr;
         logger = logger->parent()) {
        for (const auto& handler : logger->handlers()) {
            handler->flush();
        }
    }
}

bool ProgressSink::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::vector<Song> ProgressSink::songs() const {
    std::lock_guard lock(mutex_);
    return songs_;
}

int ProgressSink::song_count() const {
    std::lock_guard lock(mutex_);
    return song_count_;
}

std::int64_t ProgressSink::overall_total() const {
    std::lock_guard lock(mutex_);
    return overall_total_;
}

double ProgressSink::overall_progress() const {
    std::lock_guard lock(mutex_);
    return overall_progress_;
}

int ProgressSink::overall_completed_tasks() const {
    std::lock_guard lock(mutex_);
    return overall_completed_tasks_;
}

int ProgressSink::previous_overall() const {
    std::lock_guard lock(mutex_);
    return previous_overall_;
}

// --- SongTracker --------------------------------------------------------------

SongTracker::SongTracker(std::shared_ptr<ProgressSink> parent, Song song_)
    : SongTracker(*parent, std::move(song_)) {
    owner_ = std::move(parent);
}

SongTracker::SongTracker(ProgressSink& parent, Song song_)
    : song(std::move(song_)), song_name(without_bad_chars(song.display_name())), parent_(&parent) {
    parent_->song_started(*this);
}

void SongTracker::update(std::string_view message) {
    parent_->report(*this, message);
}

void SongTracker::notify_download_complete(std::string_view status_) {
    progress = 50;
    update(status_);
}

void SongTracker::notify_conversion_complete(std::string_view status_) {
    progress = 95;
    update(status_);
}

void SongTracker::notify_complete(std::string_view status_) {
    progress = 100;
    update(status_);
}

void SongTracker::notify_download_skip(std::string_view status_) {
    progress = 100;
    update(status_);
}

void SongTracker::notify_error(const std::string& message, const std::exception_ptr& traceback,
                               bool finish) {
    // Sent with the progress reached so far: the message alone marks the song as finished, and
    // setting 100 afterwards without an event avoids counting it twice here.
    update("Error");
    if (finish) {
        progress = 100;
    }
    Logger& log = detail::progress_logger();
    // Compares the effective level, inherited from parent loggers where this one has none, and
    // only DEBUG itself matches.
    if (log.effective_level() == logging::DEBUG) {
        log.exception(traceback, "%s", message);
        return;
    }
    // Rethrowing a null exception_ptr is undefined behavior, so the message is logged alone.
    if (!traceback) {
        log.error("%s", message);
        return;
    }
    try {
        // Rethrowing is the way to reach the type and text behind an exception_ptr; anything not
        // derived from std::exception falls back to the message.
        std::rethrow_exception(traceback);
    } catch (const std::exception& error) {
        log.error("%s: %s", error_type_name(error), error.what());
    } catch (...) {
        log.error("%s", message);
    }
}

void SongTracker::ffmpeg_progress_hook(int value) {
    if (!parent_->fine_progress()) {
        progress = 50;
    } else {
        // Conversion fills the range from 50 to 95: at 33 percent, 14.85 is cut to 14 and the
        // progress is 64.
        progress = 50 + std::trunc(value * 0.45);
    }
    update("Converting");
}

void SongTracker::download_progress_hook(const DownloadProgress& data) {
    if (data.status != "downloading") {
        return;
    }
    const std::optional<std::int64_t> total =
        data.total_bytes ? data.total_bytes : data.total_bytes_estimate;
    const std::optional<std::int64_t> downloaded = data.downloaded_bytes;
    if (!parent_->fine_progress()) {
        progress = 50;
    } else if (total && downloaded && *total != 0 && *downloaded != 0) {
        // Download fills the first half: 3 of 12 bytes give 12.5. The division is done in double,
        // as integers would yield 0 until the end.
        progress = static_cast<double>(*downloaded) / static_cast<double>(*total) * 50;
    }
    // Sent even when the progress stayed as it was, so the status and the callback still follow
    // the record.
    update("Downloading");
}

}  // namespace tunara
