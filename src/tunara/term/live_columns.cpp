// Part of the console unit (live_display.hpp).
// The rows' data and the columns that lay them out.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tunara/term/live_display.hpp"

namespace tunara {
namespace {

using namespace std::chrono_literals;

constexpr auto SAMPLE_SPACING = 500ms;
constexpr auto RATE_WINDOW = 30s;
constexpr auto MIN_RATE_SPAN = 1s;

// Works in a single pass over the template: inserted values are not scanned again, so a
// description that itself contains "{message}" keeps it literally.
std::string fill_template(std::string_view text, const ProgressTask& task) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text.substr(i).starts_with("{description}")) {
            out += task.description;
            i += std::string_view("{description}").size();
        } else if (text.substr(i).starts_with("{message}")) {
            out += task.message;
            i += std::string_view("{message}").size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Reads the sequence length off the lead byte. A stray continuation byte counts as one, so a
// caller stepping by the result moves forward even on broken input.
std::size_t utf8_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

// Only adds blanks: text already as wide as asked comes back uncut, so callers that need an exact
// width must cut it first.
Text padded(Text text, std::size_t cells, SizedTextColumn::Justify justify) {
    const std::size_t used = text.cell_length();
    if (used >= cells) {
        return text;
    }
    const std::size_t gap = cells - used;
    switch (justify) {
    case SizedTextColumn::Justify::Left:
        text.append(std::string(gap, ' '));
        return text;
    case SizedTextColumn::Justify::Right: {
        // Appending to the blanks, rather than prefixing the string, lets Text::append shift the
        // spans by the gap.
        Text out(std::string(gap, ' '));
        out.append(text);
        return out;
    }
    case SizedTextColumn::Justify::Center: {
        Text out(std::string(gap / 2, ' '));
        out.append(text);
        // An odd blank goes to the right: a gap of 5 becomes 2 before and 3 after.
        out.append(std::string(gap - gap / 2, ' '));
        return out;
    }
    }
    return text;
}

}  // namespace

double ProgressTask::fraction() const {
    if (!total || *total <= 0) {
        return 0;
    }
    return std::clamp(completed / *total, 0.0, 1.0);
}

// The completed amount is stored even before the row starts, but samples are kept only once it has
// a start time, so waiting time doesn't lower the rate.
void record_progress(ProgressTask& task, double completed, ProgressClock::time_point now) {
    task.completed = completed;
    if (!task.start_time) {
        return;
    }
    if (task.samples.empty() || now - task.samples.back().first >= SAMPLE_SPACING) {
        task.samples.emplace_back(now, completed);
    }
    // One sample is left even when it is older than the window, so after a long stall
    // time_remaining must do its own age check.
    while (task.samples.size() > 1 && now - task.samples.front().first > RATE_WINDOW) {
        task.samples.pop_front();
    }
}

std::optional<double> time_remaining(const ProgressTask& task, ProgressClock::time_point now) {
    if (!task.start_time || !task.total) {
        return std::nullopt;
    }
    if (task.finished()) {
        return 0.0;
    }
    // Samples are pruned only when progress is recorded, so stale ones are skipped here. The rate
    // runs from the oldest recent sample to the current amount: 20 ten seconds ago and 40 now is 2
    // per second, which leaves 30 s of a total of 100.
    const auto first = std::find_if(task.samples.begin(), task.samples.end(), [&](const auto& s) {
        return now - s.first <= RATE_WINDOW;
    });
    if (first == task.samples.end() || now - first->first < MIN_RATE_SPAN) {
        return std::nullopt;
    }
    const double seconds = std::chrono::duration<double>(now - first->first).count();
    const double rate = (task.completed - first->second) / seconds;
    // A stalled or reversed row has no estimate; this also keeps zero out of the division below.
    if (rate <= 0) {
        return std::nullopt;
    }
    return std::max(0.0, (*task.total - task.completed) / rate);
}

std::string format_remaining(std::optional<double> seconds) {
    if (!seconds || !std::isfinite(*seconds)) {
        return "-:--:--";
    }
    // Rounding up keeps a fraction of a second from showing as zero: 0.2 gives "0:00:01". The cap
    // of 99:59:59 is applied before the cast, so a huge estimate cannot overflow the integer.
    const auto whole = static_cast<long long>(std::min(std::ceil(*seconds), 359999.0));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return buffer;
}

Text fit_cells(const Text& text, std::size_t cells, Overflow overflow) {
    if (text.cell_length() <= cells) {
        return padded(text, cells, SizedTextColumn::Justify::Left);
    }
    // One cell is held back for the ellipsis, except at zero cells, where there is no room for it.
    const std::size_t budget =
        overflow == Overflow::Ellipsis && cells > 0 ? cells - 1 : cells;
    std::size_t used = 0;
    std::size_t end = 0;
    while (end < text.plain.size()) {
        const std::size_t length =
            std::min(utf8_length(static_cast<unsigned char>(text.plain[end])),
                     text.plain.size() - end);
        // Measures whole characters, so none is split. Zero-width marks still fit once the budget
        // is used up and stay with their base character. Cutting "日本語" to 4 cells leaves a budget
        // of 3: "日" takes 2, "本" would make 4, so the result is "日…" plus one blank.
        const std::size_t width = cell_len(std::string_view(text.plain).substr(end, length));
        if (used + width > budget) {
            break;
        }
        used += width;
        end += length;
    }
    Text out = text.slice(0, end);
    if (overflow == Overflow::Ellipsis && cells > 0) {
        out.append("…");
    }
    return padded(std::move(out), cells, SizedTextColumn::Justify::Left);
}

// A positive divisor overrides cells: a console of 120 with divisor 4 gives 30.
std::optional<std::size_t> SizedTextColumn::width(int console_width) const {
    if (width_divisor > 0) {
        return static_cast<std::size_t>(std::max(console_width, 0) / width_divisor);
    }
    return cells;
}

Text SizedTextColumn::render(const ProgressTask& task, std::size_t width,
                             ProgressClock::time_point, bool) const {
    const std::string filled = fill_template(text, task);
    // Markup is parsed after the template is filled, so tags inside the description or message
    // take effect too.
    Text out = markup ? parse_markup(filled) : Text(filled);
    if (!style.empty() && style != "none" && !out.plain.empty()) {
        // The column's style goes in at the front, ahead of the spans that came from the markup.
        out.spans.insert(out.spans.begin(), Span{0, out.plain.size(), style});
    }
    if (highlighter) {
        highlighter(out);
    }
    if (out.cell_length() > width) {
        // fit_cells pads on the right up to the full width, so a text that was cut is no longer
        // affected by justify below.
        out = fit_cells(out, width, overflow.value_or(Overflow::Crop));
    }
    return padded(std::move(out), width, justify);
}

// LiveDisplay::render_tasks gives the whole remainder to a column that returns none, so two of
// them in one row would overfill it.
std::optional<std::size_t> BarColumn::width(int) const { return std::nullopt; }

Text BarColumn::render(const ProgressTask& task, std::size_t cells, ProgressClock::time_point,
                       bool color) const {
    // The fraction is held to 0..1, so done cannot exceed cells. Rounding to nearest may fill the
    // bar early: 0.99 of 20 cells is 19.8, drawn as 20, while the style still says unfinished.
    const auto done = static_cast<std::size_t>(std::lround(task.fraction() * double(cells)));
    std::string filled;
    for (std::size_t i = 0; i < done; ++i) filled += "━";
    std::string rest;
    // Without color the two parts would look alike, so the remainder gets a thinner line.
    const char* back = color ? "━" : "─";
    for (std::size_t i = done; i < cells; ++i) rest += back;
    Text out;
    out.append(filled, task.finished() ? "bar.finished" : "bar.complete");
    out.append(rest, "bar.back");
    return out;
}

// Three digits and the percent sign, matching the format in render.
std::optional<std::size_t> PercentageColumn::width(int) const { return 4; }

Text PercentageColumn::render(const ProgressTask& task, std::size_t cells,
                              ProgressClock::time_point, bool) const {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%3.0f%%", task.fraction() * 100.0);
    return fit_cells(Text(buffer, "progress.percentage"), cells, Overflow::Crop);
}

std::optional<std::size_t> TimeRemainingColumn::width(int) const { return 7; }

Text TimeRemainingColumn::render(const ProgressTask& task, std::size_t cells,
                                 ProgressClock::time_point now, bool) const {
    // A row that has not started is blank; one that has started but has no usable rate yet shows
    // "-:--:--".
    if (!task.start_time) {
        return Text(std::string(cells, ' '));
    }
    return fit_cells(Text(format_remaining(time_remaining(task, now)), "progress.remaining"),
                     cells, Overflow::Crop);
}

}  // namespace tunara
