/*
 * Turns the events of running songs into terminal rows or log lines and keeps a running total for
 * the batch. Each tracker maps its events to a percentage, up to 50 for the download, up to 95 for
 * the conversion and 100 at a normal end, and sends them through one update method. That method
 * redraws the song's row or logs a line, adds the change to the totals that the trackers share
 * under the handler's mutex, and then runs the callback. Give the handler its song count before
 * songs finish, because the total compares the two.
 */
#include "tunara/download/progress_handler.hpp"

#include <algorithm>
#include <cmath>

#include "tunara/base/utf8.hpp"
#include "tunara/log/logging.hpp"

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.download.progress_handler");
    return logger;
}

constexpr std::size_t DESCRIPTION_SHARE = 3;  // of the terminal's width
constexpr std::size_t MESSAGE_CELLS = 18;

std::vector<std::shared_ptr<const ProgressColumn>> display_columns() {
    auto description = std::make_shared<SizedTextColumn>();
    description->text = "{description}";
    description->style = "white";
    description->overflow = Overflow::Ellipsis;
    description->width_divisor = static_cast<int>(DESCRIPTION_SHARE);
    auto message = std::make_shared<SizedTextColumn>();
    message->text = "{message}";
    message->style = "nonimportant";
    // Messages are shown as they are. The description column does read markup, which is why
    // trackers escape the song name before passing it on.
    message->markup = false;
    message->overflow = Overflow::Ellipsis;
    message->cells = MESSAGE_CELLS;
    return {description, message, std::make_shared<BarColumn>(), std::make_shared<PercentageColumn>(),
            std::make_shared<TimeRemainingColumn>()};
}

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
    // The root is the logger without a parent; the walk stops there before reading its level.
    for (const Logger* logger = &log(); logger != nullptr && logger->parent() != nullptr;
         logger = logger->parent()) {
        if (logger->level() != logging::NOTSET) {
            return logger->level();
        }
    }
    return logging::NOTSET;
}

// A song is over at exactly 100 or on the message "Error", whatever its percentage. The exact
// comparison works because the notify methods assign 100 outright.
bool is_finishing(double progress, std::string_view message) {
    return progress == 100 || message == "Error";
}

}  // namespace

// Code points 769 to 879, both ends included, and two more: 113 in all, built once on the first
// call.
const std::vector<char32_t>& BAD_CHARS() {
    static const std::vector<char32_t> chars = [] {
        std::vector<char32_t> out = {12441, 12442};
        for (char32_t c = 769; c <= 879; ++c) {
            out.push_back(c);
        }
        return out;
    }();
    return chars;
}

// --- ProgressHandler ----------------------------------------------------------

ProgressHandler::ProgressHandler(bool simple_tui, ProgressCallback update_callback, bool web_ui,
                                 std::shared_ptr<Console> console)
    : simple_tui_(simple_tui), update_callback_(std::move(update_callback)), web_ui_(web_ui),
      quiet_(chosen_level() < logging::DEBUG) {
    // Simple mode has no display, and the null pointer is what later sends updates to the log.
    if (!simple_tui_) {
        display_ = std::make_unique<LiveDisplay>(console ? std::move(console) : shared_console(),
                                                 display_columns());
        display_->start();
    }
}

ProgressHandler::~ProgressHandler() {
    if (display_) {
        display_->stop();
    }
}

void ProgressHandler::set_song_count(int count) {
    std::lock_guard lock(mutex_);
    set_song_count_locked(count);
}

// Needs mutex_ held. Each song is worth 100 points, so 5 songs give 500; the cast makes the
// product 64 bits wide. The "Total" row is added once, when the count first passes four.
void ProgressHandler::set_song_count_locked(int count) {
    song_count_ = count;
    overall_total_ = 100 * static_cast<std::int64_t>(count);
    if (display_ && song_count_ > 4 && !overall_task_id_) {
        TaskUpdate row;
        row.message = overall_message();
        row.total = static_cast<double>(overall_total_);
        row.visible = !quiet_;
        row.start = true;
        overall_task_id_ = display_->add_task("Total", row);
    }
}

void ProgressHandler::add_song(const Song& song) {
    std::lock_guard lock(mutex_);
    songs_.push_back(song);
    set_song_count_locked(static_cast<int>(songs_.size()));
}

void ProgressHandler::set_songs(std::vector<Song> songs) {
    std::lock_guard lock(mutex_);
    songs_ = std::move(songs);
    set_song_count_locked(static_cast<int>(songs_.size()));
}

// Divides the points back into songs: 3 finished with a total of 1200 reads "3/12 complete".
std::string ProgressHandler::overall_message() const {
    return std::to_string(overall_completed_tasks_) + "/" + std::to_string(overall_total_ / 100) +
           " complete";
}

void ProgressHandler::update_overall() {
    std::lock_guard lock(mutex_);
    update_overall_locked();
}

// Needs mutex_ held. With a display nothing is logged, and without a "Total" row nothing is drawn.
// In simple mode a line is written only when the finished count has changed, so percentage steps
// do not repeat it.
void ProgressHandler::update_overall_locked() {
    if (display_) {
        if (overall_task_id_) {
            TaskUpdate row;
            row.message = overall_message();
            row.completed = overall_progress_;
            display_->update(*overall_task_id_, row);
        }
        return;
    }
    if (overall_completed_tasks_ != previous_overall_) {
        log().info("%s/%s complete", overall_completed_tasks_, song_count_);
        previous_overall_ = overall_completed_tasks_;
    }
}

SongTracker ProgressHandler::get_new_tracker(Song song) {
    // A handler owned by a shared_ptr is kept alive by its trackers. Any other, such as a local
    // one, is only pointed to and must outlive them.
    if (auto owner = weak_from_this().lock()) return SongTracker(std::move(owner), std::move(song));
    return SongTracker(*this, std::move(song));
}

void ProgressHandler::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        // Set under the lock so that only the first call goes on; stopping and flushing run after
        // it is released.
        closed_ = true;
    }
    if (display_) {
        display_->stop();
    }
    for (Logger* logger = &get_logger("tunara.download.progress_handler"); logger != nullptr;
         logger = logger->parent()) {
        for (const auto& handler : logger->handlers()) {
            handler->flush();
        }
    }
}

// The getters from here on take the lock themselves; code that already holds it reads the fields
// directly.
bool ProgressHandler::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::vector<Song> ProgressHandler::songs() const {
    std::lock_guard lock(mutex_);
    return songs_;
}

int ProgressHandler::song_count() const {
    std::lock_guard lock(mutex_);
    return song_count_;
}

std::int64_t ProgressHandler::overall_total() const {
    std::lock_guard lock(mutex_);
    return overall_total_;
}

double ProgressHandler::overall_progress() const {
    std::lock_guard lock(mutex_);
    return overall_progress_;
}

int ProgressHandler::overall_completed_tasks() const {
    std::lock_guard lock(mutex_);
    return overall_completed_tasks_;
}

int ProgressHandler::previous_overall() const {
    std::lock_guard lock(mutex_);
    return previous_overall_;
}

std::optional<TaskId> ProgressHandler::overall_task_id() const {
    std::lock_guard lock(mutex_);
    return overall_task_id_;
}

// --- SongTracker --------------------------------------------------------------

SongTracker::SongTracker(std::shared_ptr<ProgressHandler> parent, Song song_)
    : SongTracker(*parent, std::move(song_)) {
    // Moved only now, because the delegated constructor had to read through parent first.
    owner_ = std::move(parent);
}

// song_name is built from the member song, not from the moved argument, so song must be declared
// before song_name.
SongTracker::SongTracker(ProgressHandler& parent, Song song_)
    : song(std::move(song_)), song_name(without_bad_chars(song.display_name())), parent_(&parent) {
    if (parent_->display_) {
        TaskUpdate row;
        row.message = "Processing";
        row.total = 100.0;
        row.completed = 0.0;
        row.visible = !parent_->quiet_;
        task_id = parent_->display_->add_task(escape_markup(song_name), row);
    }
}

// The tracker's own fields are used outside the lock, so one tracker must not be driven from two
// threads at once. Each finishing call adds to the finished count, so a song should finish once.
void SongTracker::update(std::string_view message) {
    ProgressHandler& handler = *parent_;
    const std::string previous = std::move(status);
    status.assign(message);
    const double delta = progress - old_progress;
    const bool finishing = is_finishing(progress, message);
    {
        std::lock_guard lock(handler.mutex_);
        if (handler.display_) {
            if (task_id) {
                TaskUpdate row;
                row.start = true;
                row.description = escape_markup(song_name);
                row.message = status;
                row.completed = progress;
                handler.display_->update(*task_id, row);
                if (finishing) {
                    handler.display_->remove_task(*task_id);
                }
            }
            if (finishing) {
                ++handler.overall_completed_tasks_;
            }
        } else {
            if (finishing) {
                ++handler.overall_completed_tasks_;
            }
            // The web interface gets a line for each new message, plain simple mode one for each
            // change of percentage: a repeated "Downloading" at 50 has a delta of 0 and logs
            // nothing.
            const bool log_line = handler.web_ui_ ? status != previous : delta != 0;
            if (log_line) {
                log().info("%s: %s", song_name, status);
            }
        }
        // A failed song stops short of 100, so the added steps alone would end low: with 5 songs,
        // one failing at 30, they reach 430. Once all are counted the total is set to 500.
        if (handler.song_count_ == handler.overall_completed_tasks_) {
            handler.overall_progress_ = static_cast<double>(handler.song_count_) * 100;
        } else {
            handler.overall_progress_ += delta;
        }
        handler.update_overall_locked();
    }
    old_progress = progress;
    // Runs after the lock is released, so the callback can call the handler's getters, which take
    // it.
    if (handler.update_callback_) {
        handler.update_callback_(*this, status);
    }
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

// The update comes before progress is set, so the row and the callback show the percentage reached
// at the failure. The word "Error" is what counts the song as finished, with or without finish. At
// level DEBUG the exception is logged with message; otherwise one line is written, from the
// exception if it derives from std::exception, else from message.
void SongTracker::notify_error(const std::string& message, const std::exception_ptr& traceback,
                               bool finish) {
    update("Error");
    if (finish) {
        progress = 100;
    }
    if (log().effective_level() == logging::DEBUG) {
        log().exception(traceback, "%s", message);
        return;
    }
    if (!traceback) {
        log().error("%s", message);
        return;
    }
    try {
        std::rethrow_exception(traceback);
    } catch (const std::exception& error) {
        log().error("%s: %s", error_type_name(error), error.what());
    } catch (...) {
        log().error("%s", message);
    }
}

void SongTracker::ffmpeg_progress_hook(int value) {
    const ProgressHandler& handler = *parent_;
    if (handler.simple_tui_ && !handler.web_ui_) {
        progress = 50;
    } else {
        // Half converted gives 50 + trunc(22.5) = 72, and 100 gives 95, which leaves the last step
        // to notify_complete.
        progress = 50 + std::trunc(value * 0.45);
    }
    update("Converting");
}

void SongTracker::download_progress_hook(const DownloadProgress& data) {
    if (data.status != "downloading") {
        return;
    }
    const ProgressHandler& handler = *parent_;
    const std::optional<std::int64_t> total =
        data.total_bytes ? data.total_bytes : data.total_bytes_estimate;
    const std::optional<std::int64_t> downloaded = data.downloaded_bytes;
    // Plain simple mode goes straight to 50, so the whole download logs one line. Otherwise 3 MB
    // of 12 MB gives 12.5, and a missing or zero size leaves progress at its last value.
    if (handler.simple_tui_ && !handler.web_ui_) {
        progress = 50;
    } else if (total && downloaded && *total != 0 && *downloaded != 0) {
        progress = static_cast<double>(*downloaded) / static_cast<double>(*total) * 50;
    }
    update("Downloading");
}

}  // namespace tunara
