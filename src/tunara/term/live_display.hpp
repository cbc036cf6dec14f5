#pragma once
// A live, multi-row progress display at the bottom of the terminal: one row
// per task, laid out in columns, redrawn from its own thread about ten times
// a second. Rows may be added, changed and removed from any thread.
//
//   auto name = std::make_shared<SizedTextColumn>();
//   name->text = "{description}";
//   LiveDisplay display(shared_console(), {name, std::make_shared<BarColumn>(),
//                                          std::make_shared<PercentageColumn>()});
//   display.start();
//   TaskId id = display.add_task("Artist - Song");
//   display.update(id, {.message = "Downloading", .completed = 30.0, .start = true});
//   display.remove_task(id);
//   display.stop();
//
// On a terminal the rows stay below everything else the console writes: a
// log line printed while the display is live is written above the rows,
// whole, and the rows are drawn again beneath it. A frame is written only
// when it differs from the last one, and then only its changed rows. The
// width is read again for every frame, so a resized terminal gets a fresh
// layout: the old frame is erased from its first row down and the new one
// drawn. Rows are exactly as wide as the terminal; one made narrower is
// taken to re-flow each old row onto several lines, as most terminals do. The display is
// transient: stopping it takes the rows off the screen.
//
// When the console is not a terminal nothing is drawn and no control code is
// ever written. Instead each visible row writes one plain line
// "<description>: <message>" whenever its message changes (so a redirected
// log gets one line per stage of a song, and "Total: 3/5 complete" as the
// batch moves on).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tunara/term/console.hpp"

namespace tunara {

using TaskId = std::int64_t;
using ProgressClock = std::chrono::steady_clock;

// One row of the display.
struct ProgressTask {
    TaskId id = 0;
    std::string description;  // console markup
    std::string message;      // the row's message field
    std::optional<double> total = 100.0;  // none: the amount is unknown
    double completed = 0;
    bool visible = true;
    // Rows that have not started show no time remaining.
    std::optional<ProgressClock::time_point> start_time;
    // (time, completed) half a second or more apart, over the last half
    // minute: the rate behind the time remaining.
    std::deque<std::pair<ProgressClock::time_point, double>> samples;

    [[nodiscard]] bool finished() const { return total && completed >= *total; }
    // completed ÷ total, held to 0..1 (0 without a total).
    [[nodiscard]] double fraction() const;
};

// Records the completed amount at `now` for the rate of the row.
void record_progress(ProgressTask& task, double completed, ProgressClock::time_point now);

// Seconds until the row is done at the rate of the last half minute; none
// before the row has started, has a total and has moved forward for at least
// a second. Averaging over a window keeps the figure from jumping at every
// chunk of a download.
std::optional<double> time_remaining(const ProgressTask& task, ProgressClock::time_point now);

// "H:MM:SS"; "-:--:--" for none.
std::string format_remaining(std::optional<double> seconds);

// A column of the display. `width` is the column's cells on a console of
// that width, or none for the one column that takes what the others leave.
class ProgressColumn {
public:
    virtual ~ProgressColumn() = default;
    [[nodiscard]] virtual std::optional<std::size_t> width(int console_width) const = 0;
    // The cell of a row, exactly `cells` wide.
    [[nodiscard]] virtual Text render(const ProgressTask& task, std::size_t cells,
                                      ProgressClock::time_point now, bool color) const = 0;
};

enum class Overflow : std::uint8_t { Ellipsis, Crop };

// Text of a fixed width: the template with "{description}" and "{message}"
// filled from the row, styled (from markup when `markup` is set), passed to
// the highlighter if there is one, cut with the overflow method and padded
// with blanks to exactly the width.
class SizedTextColumn : public ProgressColumn {
public:
    std::string text = "{description}";
    std::string style = "none";
    enum class Justify : std::uint8_t { Left, Right, Center } justify = Justify::Left;
    bool markup = true;
    Highlighter highlighter;
    std::optional<Overflow> overflow;  // none: crop
    std::size_t cells = 20;
    // When set, the width is the console's width divided by it (integer
    // part), read again on every frame.
    int width_divisor = 0;

    [[nodiscard]] std::optional<std::size_t> width(int console_width) const override;
    [[nodiscard]] Text render(const ProgressTask& task, std::size_t cells,
                              ProgressClock::time_point now, bool color) const override;
};

// The bar, taking the width the other columns leave; green ("bar.finished")
// once the row is finished.
class BarColumn : public ProgressColumn {
public:
    [[nodiscard]] std::optional<std::size_t> width(int console_width) const override;
    [[nodiscard]] Text render(const ProgressTask& task, std::size_t cells,
                              ProgressClock::time_point now, bool color) const override;
};

// "  7%": the share done, right-aligned in three cells without decimals.
class PercentageColumn : public ProgressColumn {
public:
    [[nodiscard]] std::optional<std::size_t> width(int console_width) const override;
    [[nodiscard]] Text render(const ProgressTask& task, std::size_t cells,
                              ProgressClock::time_point now, bool color) const override;
};

// The estimated time remaining ("0:01:05"); blank until the row starts.
class TimeRemainingColumn : public ProgressColumn {
public:
    [[nodiscard]] std::optional<std::size_t> width(int console_width) const override;
    [[nodiscard]] Text render(const ProgressTask& task, std::size_t cells,
                              ProgressClock::time_point now, bool color) const override;
};

// Cuts text to at most `cells` character cells (with "…" as the last cell
// for Ellipsis) and pads it with blanks to exactly that width.
Text fit_cells(const Text& text, std::size_t cells, Overflow overflow = Overflow::Ellipsis);

// A change to a row; fields left empty stay as they are.
struct TaskUpdate {
    std::optional<std::string> description;
    std::optional<std::string> message;
    std::optional<double> completed;
    std::optional<double> total;
    std::optional<bool> visible;
    bool start = false;  // start the row's timer (no effect when running)
};

class LiveDisplay {
public:
    LiveDisplay(std::shared_ptr<Console> console,
                std::vector<std::shared_ptr<const ProgressColumn>> columns,
                int refresh_per_second = 10);
    ~LiveDisplay();
    LiveDisplay(const LiveDisplay&) = delete;
    LiveDisplay& operator=(const LiveDisplay&) = delete;

    // Starts drawing (on a terminal: the renderer thread and the place above
    // the rows for other output). Calling it twice does nothing more.
    void start();
    // Takes the rows off the screen and stops drawing; safe to call twice.
    void stop();

    TaskId add_task(std::string description, TaskUpdate initial = {});
    void update(TaskId id, const TaskUpdate& change);
    void remove_task(TaskId id);

    // The rows as they would be drawn now, one line each, laid out for the
    // console's current width.
    [[nodiscard]] std::vector<std::string> render_frame() const;
    // Draws the current frame at once (the renderer thread does it anyway).
    void refresh();

    [[nodiscard]] std::vector<ProgressTask> tasks() const;
    [[nodiscard]] const std::shared_ptr<Console>& console() const { return console_; }

private:
    [[nodiscard]] std::vector<ProgressTask> visible_tasks() const;
    [[nodiscard]] std::vector<std::string> render_tasks(const std::vector<ProgressTask>& tasks,
                                                        ProgressClock::time_point now,
                                                        int console_width) const;
    void plain_line(const ProgressTask& task);
    void run();
    // The lines the drawn frame takes on a terminal of that width (under the
    // console's lock).
    [[nodiscard]] std::size_t frame_rows(int width) const;

    std::shared_ptr<Console> console_;
    std::vector<std::shared_ptr<const ProgressColumn>> columns_;
    std::chrono::milliseconds period_;
    std::atomic<bool> live_{false};  // a terminal: frames are drawn
    std::atomic<bool> running_{false};

    mutable std::mutex tasks_mutex_;
    std::map<TaskId, ProgressTask> tasks_;
    TaskId next_id_ = 0;

    // The frame on the screen; touched under the console's lock only.
    std::vector<std::string> frame_;
    int frame_width_ = 0;

    std::mutex run_mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread renderer_;
};

}  // namespace tunara
