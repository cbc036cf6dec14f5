/*
 * Shows a batch's progress as rows of a live terminal display, one per running song plus a total
 * row for larger batches. The display starts with the view and stops at song_close or destruction.
 * Starting a song stores its row id in the tracker; later changes use that id to update the row
 * and, at the end, remove it.
 */
#include "tunara/download/live_progress_view.hpp"

namespace tunara {
namespace {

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
    // Status text is shown literally, while the description column keeps markup, which is why song
    // names are escaped before they reach it.
    message->markup = false;
    message->overflow = Overflow::Ellipsis;
    message->cells = MESSAGE_CELLS;
    return {description, message, std::make_shared<BarColumn>(),
            std::make_shared<PercentageColumn>(), std::make_shared<TimeRemainingColumn>()};
}

}  // namespace

LiveProgressView::LiveProgressView(ProgressCallback update_callback,
                                   std::shared_ptr<Console> console)
    : ProgressSink(std::move(update_callback)),
      display_(std::make_unique<LiveDisplay>(console ? std::move(console) : shared_console(),
                                             display_columns())) {
    display_->start();
}

// song_close may have stopped the display already, so its stop() has to bear a second call.
LiveProgressView::~LiveProgressView() {
    display_->stop();
}

std::optional<TaskId> LiveProgressView::overall_task_id() const {
    const auto held = lock();
    return overall_task_id_;
}

void LiveProgressView::song_count_locked() {
    // Four songs get no total row, five do. The id check keeps a repeated count from adding a
    // second one.
    if (song_count_ > 4 && !overall_task_id_) {
        TaskUpdate row;
        row.message = overall_message_locked();
        row.total = static_cast<double>(overall_total_);
        // A quiet run still adds the row, only hidden, so later updates have a valid id.
        row.visible = !quiet();
        row.start = true;
        overall_task_id_ = display_->add_task("Total", row);
    }
}

void LiveProgressView::song_started(SongTracker& tracker) {
    TaskUpdate row;
    row.message = "Processing";
    row.total = 100.0;
    row.completed = 0.0;
    row.visible = !quiet();
    tracker.task_id = display_->add_task(escape_markup(tracker.song_name), row);
}

void LiveProgressView::song_changed_locked(SongTracker& tracker, const SongChange& change) {
    // Without a row from song_started there is nothing to update.
    if (!tracker.task_id) return;
    TaskUpdate row;
    row.start = true;
    row.description = escape_markup(tracker.song_name);
    row.message = tracker.status;
    row.completed = tracker.progress;
    display_->update(*tracker.task_id, row);
    // The row takes its last values before it is removed.
    if (change.finished) {
        display_->remove_task(*tracker.task_id);
    }
}

void LiveProgressView::song_overall_locked() {
    if (overall_task_id_) {
        TaskUpdate row;
        row.message = overall_message_locked();
        row.completed = overall_progress_;
        display_->update(*overall_task_id_, row);
    }
}

void LiveProgressView::song_close() {
    display_->stop();
}

}  // namespace tunara
