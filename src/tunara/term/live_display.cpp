// The live display: frames and the renderer thread.

#include "tunara/term/live_display.hpp"

#include <algorithm>

namespace tunara {
namespace {

constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";

std::string csi(int count, char command) {
    return "\x1b[" + std::to_string(count) + command;
}

// Moves from the line below the frame to its first line and clears from
// there to the end of the screen.
std::string erase_lines(std::size_t count) {
    if (count == 0) {
        return {};
    }
    return "\r" + csi(static_cast<int>(count), 'A') + "\x1b[J";
}

std::string draw_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    return out;
}

// The bytes that turn the frame on the screen into the next one. Rows that
// did not change are stepped over; a frame of another height is drawn anew.
// A resized terminal gets the whole frame again, erased from the old frame's
// first line down (`old_rows`: the lines it takes on the screen now).
std::string frame_update(const std::vector<std::string>& old_frame,
                         const std::vector<std::string>& new_frame, bool resized,
                         std::size_t old_rows) {
    std::string out;
    if (old_frame.empty() && !new_frame.empty()) {
        out += HIDE_CURSOR;
    }
    if (resized || old_frame.size() != new_frame.size()) {
        out += erase_lines(old_rows);
        out += draw_lines(new_frame);
    } else if (!new_frame.empty()) {
        out += csi(static_cast<int>(new_frame.size()), 'A');
        int skipped = 0;
        for (std::size_t i = 0; i < new_frame.size(); ++i) {
            if (new_frame[i] == old_frame[i]) {
                ++skipped;
                continue;
            }
            if (skipped > 0) {
                out += csi(skipped, 'B');
                skipped = 0;
            }
            out += '\r';
            out += new_frame[i];
            out += "\x1b[K\n";
        }
        if (skipped > 0) {
            out += csi(skipped, 'B');
        }
        out += '\r';
    }
    if (!old_frame.empty() && new_frame.empty()) {
        out += SHOW_CURSOR;
    }
    return out;
}

}  // namespace

LiveDisplay::LiveDisplay(std::shared_ptr<Console> console,
                         std::vector<std::shared_ptr<const ProgressColumn>> columns,
                         int refresh_per_second)
    : console_(std::move(console)), columns_(std::move(columns)),
      period_(std::chrono::milliseconds(1000 / std::max(refresh_per_second, 1))) {}

LiveDisplay::~LiveDisplay() { stop(); }

void LiveDisplay::start() {
    std::lock_guard run_lock(run_mutex_);
    if (running_) {
        return;
    }
    running_ = true;
    stopping_ = false;
    live_ = console_->is_terminal();
    if (!live_) {
        return;
    }
    {
        auto console_lock = console_->lock();
        console_->set_live_region(LiveRegion{
            [this] { return erase_lines(frame_rows(console_->width())); },
            [this] { return draw_lines(frame_); },
        });
    }
    renderer_ = std::thread([this] { run(); });
}

void LiveDisplay::stop() {
    {
        std::lock_guard run_lock(run_mutex_);
        if (!running_) {
            return;
        }
        running_ = false;
        stopping_ = true;
    }
    wake_.notify_all();
    if (renderer_.joinable()) {
        renderer_.join();
    }
    if (live_) {
        auto console_lock = console_->lock();
        console_->set_live_region(std::nullopt);
        if (!frame_.empty()) {
            console_->write_region(erase_lines(frame_rows(console_->width())) +
                                   std::string(SHOW_CURSOR));
            frame_.clear();
        }
    }
}

TaskId LiveDisplay::add_task(std::string description, TaskUpdate initial) {
    std::lock_guard lock(tasks_mutex_);
    ProgressTask task;
    task.id = next_id_++;
    task.description = std::move(description);
    task.message = initial.message.value_or("");
    task.total = initial.total ? initial.total : task.total;
    task.visible = initial.visible.value_or(true);
    const auto now = ProgressClock::now();
    if (initial.start) {
        task.start_time = now;
    }
    record_progress(task, initial.completed.value_or(0), now);
    const TaskId id = task.id;
    tasks_.emplace(id, std::move(task));
    return id;
}

void LiveDisplay::update(TaskId id, const TaskUpdate& change) {
    std::optional<ProgressTask> announce;
    {
        std::lock_guard lock(tasks_mutex_);
        auto found = tasks_.find(id);
        if (found == tasks_.end()) {
            return;
        }
        ProgressTask& task = found->second;
        const auto now = ProgressClock::now();
        if (change.start && !task.start_time) {
            task.start_time = now;
        }
        if (change.description) task.description = *change.description;
        if (change.total) task.total = *change.total;
        if (change.visible) task.visible = *change.visible;
        const bool new_message = change.message && *change.message != task.message;
        if (change.message) task.message = *change.message;
        record_progress(task, change.completed.value_or(task.completed), now);
        if (new_message && task.visible && !live_ && running_) {
            announce.emplace();
            announce->description = task.description;
            announce->message = task.message;
        }
    }
    if (announce) {
        plain_line(*announce);
    }
}

void LiveDisplay::remove_task(TaskId id) {
    std::lock_guard lock(tasks_mutex_);
    tasks_.erase(id);
}

void LiveDisplay::plain_line(const ProgressTask& task) {
    console_->print(Text(parse_markup(task.description).plain + ": " + task.message));
}

std::vector<ProgressTask> LiveDisplay::tasks() const {
    std::lock_guard lock(tasks_mutex_);
    std::vector<ProgressTask> out;
    out.reserve(tasks_.size());
    for (const auto& [id, task] : tasks_) {
        out.push_back(task);
    }
    return out;
}

std::vector<ProgressTask> LiveDisplay::visible_tasks() const {
    std::vector<ProgressTask> visible;
    std::lock_guard lock(tasks_mutex_);
    for (const auto& [id, task] : tasks_) {
        if (task.visible) {
            visible.push_back(task);
        }
    }
    return visible;
}

std::vector<std::string> LiveDisplay::render_frame() const {
    return render_tasks(visible_tasks(), ProgressClock::now(), console_->width());
}

std::vector<std::string> LiveDisplay::render_tasks(const std::vector<ProgressTask>& tasks,
                                                   ProgressClock::time_point now,
                                                   int console_width) const {
    const auto width = static_cast<std::size_t>(std::max(console_width, 1));
    const bool color = console_->color_enabled();

    std::vector<std::optional<std::size_t>> widths;
    std::size_t fixed = columns_.empty() ? 0 : columns_.size() - 1;  // one blank between
    for (const auto& column : columns_) {
        widths.push_back(column->width(console_width));
        fixed += widths.back().value_or(0);
    }
    const std::size_t rest = fixed < width ? width - fixed : 0;

    std::vector<std::string> lines;
    lines.reserve(tasks.size());
    for (const ProgressTask& task : tasks) {
        Text line;
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            if (c > 0) {
                line.append(" ");
            }
            line.append(columns_[c]->render(task, widths[c].value_or(rest), now, color));
        }
        if (line.cell_length() > width) {
            // A terminal too narrow for the columns: a wrapped row would
            // break the count of lines to erase.
            line = fit_cells(line, width, Overflow::Crop);
        }
        lines.push_back(console_->render(line));
    }
    return lines;
}

void LiveDisplay::refresh() {
    if (!live_) {
        return;
    }
    int width = console_->width();
    std::vector<std::string> next = render_tasks(visible_tasks(), ProgressClock::now(), width);
    auto console_lock = console_->lock();
    if (!running_) {
        return;
    }
    // A resize since the width was read: rows laid out for the old width,
    // and the old frame's lines counted at it, would be written over a
    // screen that has already re-flowed.
    if (const int now_width = console_->width(); now_width != width) {
        width = now_width;
        next = render_tasks(visible_tasks(), ProgressClock::now(), width);
    }
    const bool resized = width != frame_width_;
    if (next == frame_ && !resized) {
        return;
    }
    console_->write_region(frame_update(frame_, next, resized, frame_rows(width)));
    frame_ = std::move(next);
    frame_width_ = width;
}

std::size_t LiveDisplay::frame_rows(int width) const {
    // Every row is exactly as wide as the terminal was when it was drawn.
    // A terminal made narrower since then wraps each row onto as many lines
    // as it now needs (as most terminals re-flow their text on a resize).
    if (width <= 0 || width >= frame_width_) {
        return frame_.size();
    }
    const auto per_row = static_cast<std::size_t>((frame_width_ + width - 1) / width);
    return frame_.size() * per_row;
}

void LiveDisplay::run() {
    std::unique_lock run_lock(run_mutex_);
    while (!stopping_) {
        wake_.wait_for(run_lock, period_, [this] { return stopping_; });
        if (stopping_) {
            break;
        }
        run_lock.unlock();
        refresh();
        run_lock.lock();
    }
}

}  // namespace tunara
