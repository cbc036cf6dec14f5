/*
 * Turns a song's events and the batch's completed count into log lines; both hooks run from the
 * base sink's report, under its lock.
 */
#include "tunara/download/progress_log.hpp"

#include "tunara/download/detail/progress_logger.hpp"

namespace tunara {

ProgressLog::ProgressLog(bool web_ui, ProgressCallback update_callback)
    : ProgressSink(std::move(update_callback)), web_ui_(web_ui) {}

void ProgressLog::song_changed_locked(SongTracker& tracker, const SongChange& change) {
    // After a flat 50 for the download, "Converting" at 50 has delta 0, so a plain run writes no
    // line.
    const bool log_line = web_ui_ ? tracker.status != change.previous_status : change.delta != 0;
    if (log_line) {
        detail::progress_logger().info("%s: %s", tracker.song_name, tracker.status);
    }
}

void ProgressLog::song_overall_locked() {
    if (overall_completed_tasks_ != previous_overall_) {
        detail::progress_logger().info("%s/%s complete", overall_completed_tasks_, song_count_);
        previous_overall_ = overall_completed_tasks_;
    }
}

}  // namespace tunara
