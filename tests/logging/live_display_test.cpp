/*
 * Checks the live progress rows and the log lines that share a console with them. Cell fitting,
 * time estimates and single frames are compared directly. The terminal tests instead collect the
 * bytes the console wrote and replay them on a small model screen, which shows what a user would
 * have seen on the way and at the end. Where the terminal narrows, the bytes are cut at that
 * moment: the first part is played, the model is re-flowed, then the rest is played. Rows leave
 * the screen only when the view or display is closed, so that comes before the final comparison.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "support/log_capture.hpp"
#include "support/songs.hpp"
#include "tunara/download/live_progress_view.hpp"
#include "tunara/download/progress_log.hpp"
#include "tunara/term/console.hpp"
#include "tunara/term/live_display.hpp"
#include "tunara/log/logging.hpp"

namespace tunara {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Just enough of a terminal to replay what the display writes: text, line
// breaks, carriage returns, cursor up and down, erase below and erase to
// the end of the line. `on_line` sees the screen after every line break.
class Screen {
public:
    std::vector<std::string> lines{""};

    // Keeps the cursor between calls, so a stream may be cut and played in two parts, as long as
    // the cut does not split an escape sequence. A failed ASSERT leaves only this function, not
    // the test.
    void play(std::string_view bytes,
              const std::function<void(const std::vector<std::string>&)>& on_line = {}) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const char c = bytes[i];
            if (c == '\x1b') {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ(bytes[i + 1], '[') << "unknown escape at " << i;
                std::size_t j = i + 2;
                while (j < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[j]))) ++j;
                ASSERT_LT(j, bytes.size());
                const std::string args(bytes.substr(i + 2, j - i - 2));
                // A count that is left out means 1, and a private sequence that begins with a
                // question mark has no number std::stoi could read without throwing. ESC [2A gives
                // 2 and ESC [A gives 1.
                const int n = args.empty() || args[0] == '?' ? 1 : std::stoi(args);
                switch (bytes[j]) {
                // row_ is set first, so line() is already the line moved to, and the column is cut
                // to that line's length.
                case 'A': row_ = std::max(0, row_ - n); col_ = std::min(col_, line().size()); break;
                // Unlike a line break, moving down never adds a line: it stops at the last one.
                case 'B': row_ = std::min<int>(row_ + n, static_cast<int>(lines.size()) - 1); break;
                case 'J': line().resize(std::min(col_, line().size())); lines.resize(row_ + 1); break;
                case 'K': line().resize(std::min(col_, line().size())); break;
                case 'h': case 'l': break;  // cursor shown / hidden
                // Colour codes end in m and land here too, so a stream can be replayed only if its
                // console writes no colour.
                default: FAIL() << "unexpected control " << bytes[j];
                }
                i = j + 1;
            } else if (c == '\r') {
                col_ = 0;
                ++i;
            } else if (c == '\n') {
                // Inside the screen this only steps onto the next line and keeps its text; a line
                // is added just when the cursor leaves the last one. The column returns to 0 as
                // well, so a bare line feed and a CR LF pair replay alike.
                ++row_;
                col_ = 0;
                if (row_ == static_cast<int>(lines.size())) lines.emplace_back();
                ++i;
                if (on_line) on_line(lines);
            } else {
                std::size_t j = i;
                while (j < bytes.size() && bytes[j] != '\x1b' && bytes[j] != '\r' && bytes[j] != '\n') ++j;
                std::string& target = line();
                target.resize(std::max(target.size(), col_));
                // Overwrites as many bytes as arrive and lets the rest extend the line: at column
                // 4 of abcdef, the five bytes 12345 replace ef and leave abcd12345.
                target.replace(col_, std::min(j - i, target.size() - col_), bytes.substr(i, j - i));
                col_ += j - i;
                i = j;
            }
        }
    }

    // What a terminal that re-flows its text does when made narrower: every
    // line wider than the new width continues on the next lines.
    void reflow(std::size_t width) {
        std::vector<std::string> flowed;
        int row = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (static_cast<int>(i) == row_) row = static_cast<int>(flowed.size());
            std::string piece;
            std::size_t cells = 0;
            for (std::size_t b = 0; b < lines[i].size();) {
                std::size_t length = 1;
                const auto lead = static_cast<unsigned char>(lines[i][b]);
                if (lead >= 0xF0) length = 4;
                else if (lead >= 0xE0) length = 3;
                else if (lead >= 0xC0) length = 2;
                const std::string ch = lines[i].substr(b, length);
                // Tested before the character is added, so a wide one that does not fit moves
                // whole to the next line. 100 cells at width 70 become 70 and 30, while a line of
                // exactly 70 stays in one piece.
                if (cells + cell_len(ch) > width) {
                    flowed.push_back(piece);
                    piece.clear();
                    cells = 0;
                }
                piece += ch;
                cells += cell_len(ch);
                b += length;
            }
            // Also runs for an empty line, which must keep its place on the screen.
            flowed.push_back(piece);
        }
        lines = flowed;
        row_ = row;
        col_ = 0;
    }

    // The screen without the empty line under the cursor.
    [[nodiscard]] std::vector<std::string> shown() const {
        std::vector<std::string> out = lines;
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }

private:
    // Needs row_ to be a valid index: cursor moves are clamped for this, a line break adds the
    // missing line, and an erase keeps the cursor's own line.
    std::string& line() { return lines[row_]; }
    int row_ = 0;
    // A byte offset into the line, not a cell: after one ━ it is 3.
    std::size_t col_ = 0;
};

TEST(LiveDisplayCells, FitCells) {
    struct Case {
        std::string text;
        std::size_t cells;
        Overflow overflow;
        std::string fitted;
    };
    // For 日本語 in 4 cells the ellipsis takes one and leaves 3; a second wide character would need
    // 4, so only the first fits and a space fills the gap. An accented e is two code points in one
    // cell, and a cut must not part them.
    const std::vector<Case> cases = {
        {"abc", 5, Overflow::Ellipsis, "abc  "},
        {"abcdef", 4, Overflow::Ellipsis, "abc…"},
        {"abcdef", 4, Overflow::Crop, "abcd"},
        {"日本語", 4, Overflow::Ellipsis, "日… "},  // a wide character never half-shown
        {"日本語", 5, Overflow::Crop, "日本 "},
        {"e\u0301e\u0301e", 2, Overflow::Ellipsis, "e\u0301…"},
        {"", 3, Overflow::Ellipsis, "   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Text fitted = fit_cells(Text(c.text), c.cells, c.overflow);
        EXPECT_EQ(fitted.plain, c.fitted);
        EXPECT_EQ(fitted.cell_length(), c.cells);
    }
}

TEST(LiveDisplayTime, RemainingIsSteadyAndWaitsForARate) {
    const auto t0 = ProgressClock::now();
    ProgressTask task;
    task.total = 100;
    record_progress(task, 0, t0);
    EXPECT_FALSE(time_remaining(task, t0 + 5s)) << "not started";

    task.start_time = t0;
    record_progress(task, 0, t0);
    record_progress(task, 5, t0 + 500ms);
    EXPECT_FALSE(time_remaining(task, t0 + 500ms)) << "no rate within the first second";

    // 10 points a second, with a burst and a stall that a window evens out.
    for (int tenth = 6; tenth <= 100; ++tenth) {
        // Past the middle the points grow by 0.9 per tenth of a second, so the run ends at 90 of
        // 100 with 9 points a second: 10 / 9 gives about 1.11 seconds left.
        const double completed = tenth == 50 ? 60 : tenth < 50 ? tenth : tenth * 0.9;
        record_progress(task, std::min(completed, 90.0), t0 + tenth * 100ms);
    }
    const auto remaining = time_remaining(task, t0 + 10s);
    ASSERT_TRUE(remaining);
    EXPECT_NEAR(*remaining, 1.1, 0.1);
    // Seconds are rounded up: 1.1 shows as 2, and 3725.2 becomes 3726, which is 1 h, 2 min and 6
    // s. Without an estimate, dashes of the same width keep the column from moving.
    EXPECT_EQ(format_remaining(*remaining), "0:00:02");
    EXPECT_EQ(format_remaining(3725.2), "1:02:06");
    EXPECT_EQ(format_remaining(std::nullopt), "-:--:--");
}

std::string cells_at(const std::string& line, std::size_t from, std::size_t count) {
    // Rows here are ASCII apart from the bar, which comes after these columns.
    return line.substr(from, count);
}

TEST(LiveDisplayLayout, ColumnsFollowTheWidth) {
    test::LogCapture log("tunara", logging::INFO);
    auto console = Console::capturing(false, 90, true);
    LiveProgressView handler({}, console);
    handler.set_song_count(5);
    SongTracker tracker = handler.get_new_tracker(
        test::make_song("A Very Long Song Title That Goes On", {"Some Artist"}, "A", 1, "i"));
    tracker.download_progress_hook({.status = "downloading", .downloaded_bytes = 1,
                                    .total_bytes = 4});

    for (int width : {90, 60, 150}) {
        SCOPED_TRACE(width);
        console->set_width(width);
        const auto lines = handler.display()->render_frame();
        ASSERT_EQ(lines.size(), 2U);
        // The description takes a third of the width. The song's text is 49 cells: at 150 it fits
        // into 50 with one space after it, at 90 it is cut to 29 and an ellipsis, at 60 to 19 and
        // an ellipsis.
        const auto third = static_cast<std::size_t>(width / 3);
        for (const std::string& line : lines) EXPECT_EQ(cell_len(line), std::size_t(width));
        EXPECT_EQ(cells_at(lines[0], 0, third + 1), "Total" + std::string(third - 4, ' '));
        EXPECT_EQ(cells_at(lines[0], third + 1, 19), "0/5 complete       ");
        const std::string song = "Some Artist - A Very Long Song Title That Goes On";
        const std::string description = song.size() <= third
                                            ? song + std::string(third - song.size(), ' ')
                                            : song.substr(0, third - 1) + "…";
        EXPECT_THAT(lines[1], StartsWith(description + " Downloading "));
        EXPECT_THAT(lines[1], HasSubstr(" Downloading        "));
        // Percentage, then the time remaining (none yet: no rate).
        EXPECT_THAT(lines[1], EndsWith(" 12% -:--:--"));
        // One of four bytes is 25%, and 12% is what a download that counts for half of its song
        // gives: 25 / 2 = 12.5. Spread over five songs that is 2.5, shown as 2%.
        EXPECT_THAT(lines[0], EndsWith("  2% -:--:--"));
    }
    handler.close();
}

TEST(LiveDisplayLayout, ColoursComeFromTheTheme) {
    test::LogCapture log("tunara", logging::INFO);
    auto console = Console::capturing(true, 90, true);
    console->push_theme(THEME());
    LiveProgressView handler({}, console);
    SongTracker tracker = handler.get_new_tracker(test::make_song("S", {"A"}, "A", 1, "i"));
    // Builds the expected escape from the console's own style, so the checks follow the theme and
    // not fixed colour numbers.
    const auto sgr = [&](const char* style) { return "\x1b[" + console->get_style(style).sgr() + "m"; };
    auto lines = handler.display()->render_frame();
    // No song count was set, so there is no Total row.
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_THAT(lines[0], AllOf(HasSubstr(sgr("nonimportant") + "Processing"),
                                HasSubstr(sgr("progress.percentage") + "  0%"),
                                HasSubstr(sgr("white") + "A - S")));
    TaskUpdate done;
    done.completed = 100.0;
    handler.display()->update(*tracker.task_id, done);
    lines = handler.display()->render_frame();
    EXPECT_THAT(lines[0], HasSubstr(sgr("bar.finished") + "━"));
    handler.close();
}

// Workers change rows while this thread logs, redraws and resizes. A worker needs at least 4 songs
// x 13 pauses x 8 ms = 416 ms, and tick 30 comes after at least 300 ms, so the resize normally
// falls among live rows.
TEST(LiveDisplayTerminal, EightThreadsWithLogLinesAndAResize) {
    test::LogCapture quiet_off("tunara", logging::INFO);
    auto console = Console::capturing(false, 100, true);
    auto log_handler = std::make_shared<TunaraHandler>(console, logging::INFO, false);
    Logger& logger = get_logger("tunara.live_display_test");
    logger.add_handler(log_handler);

    constexpr int THREADS = 8;
    constexpr int SONGS_PER_THREAD = 4;
    LiveProgressView handler({}, console);
    handler.set_song_count(THREADS * SONGS_PER_THREAD);

    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t) {
        workers.emplace_back([&, t] {
            for (int s = 0; s < SONGS_PER_THREAD; ++s) {
                const int n = t * SONGS_PER_THREAD + s;
                SongTracker tracker = handler.get_new_tracker(test::make_song(
                    "Song " + std::to_string(n), {"Artist " + std::to_string(n)}, "A", 1, "i"));
                for (int chunk = 1; chunk <= 8; ++chunk) {
                    tracker.download_progress_hook({.status = "downloading",
                                                    .downloaded_bytes = chunk,
                                                    .total_bytes = 8});
                    std::this_thread::sleep_for(8ms);
                }
                tracker.notify_download_complete();
                for (int p = 0; p <= 100; p += 25) {
                    tracker.ffmpeg_progress_hook(p);
                    std::this_thread::sleep_for(8ms);
                }
                tracker.notify_conversion_complete();
                tracker.notify_complete();
            }
        });
    }
    // The renderer draws ten times a second; more frames here show more
    // states of each row.
    std::vector<std::string> logged;
    std::size_t resized_at = 0;
    for (int tick = 0; tick < 60; ++tick) {
        if (tick % 5 == 0) {
            logged.push_back("Log line " + std::to_string(tick) + " with [brackets] and text");
            logger.info("%s", logged.back());
        }
        if (tick == 30) {
            // Between two writes, as a user would drag the window.
            auto lock = console->lock();
            // Under the lock no write can come between the new width and the reading of the
            // length, so resized_at parts the bytes written before the resize from those after it.
            console->set_width(70);
            resized_at = console->captured().size();
        }
        handler.display()->refresh();
        std::this_thread::sleep_for(10ms);
    }
    // The workers are joined before close() because their trackers use the view.
    for (auto& worker : workers) worker.join();
    handler.display()->refresh();
    handler.close();
    // get_logger() gives the same logger for the same name, and other tests here use this name, so
    // a handler left behind would also receive their lines.
    logger.remove_handler(log_handler);

    const std::string out = console->captured();
    Screen screen;
    std::set<std::string> row_states;
    std::set<std::size_t> row_widths;
    std::size_t most_rows = 0;
    bool saw_total = false;
    const auto check = [&](const std::vector<std::string>& lines) {
        // Log lines first, rows below them, whole lines only.
        std::size_t rows = 0;
        for (const std::string& line : lines) {
            const bool is_row = line.find(" - Song ") != std::string::npos || line.starts_with("Total");
            const bool is_log = line.starts_with("Log line ");
            if (is_row) {
                ++rows;
                // The part before the bar holds the description and the status; percentage and
                // time come after it and do not count as a new state.
                row_states.insert(line.substr(0, line.find("━")));
                row_widths.insert(cell_len(line));
                saw_total = saw_total || line.starts_with("Total");
            }
            if (is_log) {
                EXPECT_EQ(rows, 0U) << "a log line below the rows:\n" << line;
                EXPECT_THAT(logged, Contains(line)) << "a torn log line";
            }
            EXPECT_FALSE(is_row && line.find("Log line") != std::string::npos) << line;
        }
        most_rows = std::max(most_rows, rows);
    };
    screen.play(std::string_view(out).substr(0, resized_at), check);
    // The terminal re-flows what is on it at the moment of the resize: a row of 100 cells now
    // takes two lines, and the display has to erase both.
    screen.reflow(70);
    screen.play(std::string_view(out).substr(resized_at), check);

    EXPECT_EQ(screen.shown(), logged) << "rows must vanish and only the log stay";
    // Without this, a display that drew no rows would pass the comparison above.
    EXPECT_GE(most_rows, 3U);
    EXPECT_TRUE(saw_total);
    // Rows were updated in place: one song seen in more than one state.
    std::map<std::string, int> states_per_song;
    for (const std::string& state : row_states) {
        // The longest name, Artist 31 - Song 31, is 19 cells, and the description columns at
        // widths 100 and 70 are 33 and 23 cells, so the first 20 characters name one song at both
        // widths.
        if (!state.starts_with("Total")) ++states_per_song[state.substr(0, 20)];
    }
    EXPECT_TRUE(std::any_of(states_per_song.begin(), states_per_song.end(),
                            [](const auto& entry) { return entry.second > 1; }));
    // After the resize, rows were drawn at the new width.
    EXPECT_EQ(row_widths, (std::set<std::size_t>{70, 100}));
}

// A row column that makes the terminal narrower while a frame is laid out
// (once armed), as a user may drag the window at any moment; the resize is
// made between two writes, under the console's lock.
class ResizingColumn : public SizedTextColumn {
public:
    // Rows as wide as the terminal are the hard case: at 70 a row of 100 wraps, so the old frame
    // takes more lines than when it was drawn.
    explicit ResizingColumn(std::shared_ptr<Console> console) : console_(std::move(console)) {
        width_divisor = 1;  // rows exactly as wide as the terminal
    }
    mutable std::atomic<bool> armed{false};
    mutable std::atomic<std::size_t> resized_at{0};

    [[nodiscard]] Text render(const ProgressTask& task, std::size_t cells,
                              ProgressClock::time_point now, bool color) const override {
        // exchange() lets the resize happen once per arming, even if two threads render at the
        // same time.
        if (armed.exchange(false)) {
            auto lock = console_->lock();
            console_->set_width(70);
            resized_at = console_->captured().size();
        }
        // cells was worked out before the resize, so this row is still laid out for the old width;
        // that mismatch is the case under test.
        return SizedTextColumn::render(task, cells, now, color);
    }

private:
    std::shared_ptr<Console> console_;
};

TEST(LiveDisplayTerminal, AResizeWhileAFrameIsLaidOutLeavesTheLogAlone) {
    auto console = Console::capturing(false, 100, true);
    auto column = std::make_shared<ResizingColumn>(console);
    LiveDisplay display(console, {column}, 1);
    display.start();
    display.add_task("Artist - First");
    display.refresh();
    console->print(Text("Log line above the rows"));

    // The frame that is being laid out when the terminal narrows has another
    // height: the old one is erased at the width the terminal has then.
    column->armed = true;
    // The column is armed before this call, because a renderer drawing by itself could lay out the
    // second row before refresh() runs. The frame grows from one row to two.
    display.add_task("Artist - Second");
    display.refresh();
    display.refresh();
    display.stop();
    // Proves that the resize took place; with 0 the replay would be cut at its very start.
    ASSERT_GT(column->resized_at.load(), 0U);

    const std::string out = console->captured();
    Screen screen;
    screen.play(std::string_view(out).substr(0, column->resized_at));
    screen.reflow(70);
    screen.play(std::string_view(out).substr(column->resized_at));
    EXPECT_EQ(screen.shown(), std::vector<std::string>{"Log line above the rows"}) << out;
}

TEST(LiveDisplayTerminal, UnchangedFramesAreNotWrittenAgain) {
    test::LogCapture quiet_off("tunara", logging::INFO);
    auto console = Console::capturing(false, 80, true);
    LiveProgressView handler({}, console);
    SongTracker first = handler.get_new_tracker(test::make_song("One", {"A"}, "A", 1, "1"));
    SongTracker second = handler.get_new_tracker(test::make_song("Two", {"B"}, "A", 1, "2"));
    handler.display()->refresh();
    console->clear_captured();
    handler.display()->refresh();
    // Bytes are compared and not the screen, as the same frame written again would look no
    // different.
    EXPECT_EQ(console->captured(), "");

    // There are two rows and no Total, and the cursor rests below them: two lines up is the first
    // row, one down from there the second.
    second.notify_download_complete();
    handler.display()->refresh();
    const std::string update = console->captured();
    // Only the second row is rewritten: up two lines, step over the first.
    EXPECT_TRUE(update.starts_with("\x1b[2A\x1b[1B\r")) << update;
    EXPECT_THAT(update, HasSubstr("B - Two"));
    EXPECT_THAT(update, Not(HasSubstr("A - One")));
    handler.close();
}

TEST(LiveDisplayTerminal, DrawsIntoAPseudoTerminal) {
    test::LogCapture quiet_off("tunara", logging::INFO);
    std::optional<std::string> columns;
    // Copied into a string, because the pointer from getenv() need not stay valid once the
    // variable is removed.
    if (const char* value = std::getenv("COLUMNS")) columns = value;
    ::unsetenv("COLUMNS");  // the terminal's own width is what is tested

    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_col = 60;
    size.ws_row = 40;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::FILE* stream = ::fdopen(slave, "w");
    ASSERT_NE(stream, nullptr);
    std::string received;
    // Drains the master all the time, as a full terminal buffer would block the writing side. The
    // loop ends when read() fails or returns 0, which happens once the slave side is closed. Only
    // this thread touches received until join().
    std::thread reader([&] {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(master, buffer, sizeof buffer)) > 0) received.append(buffer, got);
    });

    auto console = std::make_shared<Console>(stream);
    console->set_color(false);
    ASSERT_TRUE(console->is_terminal());
    auto log_handler = std::make_shared<TunaraHandler>(console, logging::INFO, false);
    Logger& logger = get_logger("tunara.live_display_test");
    logger.add_handler(log_handler);
    {
        LiveProgressView handler({}, console);
        SongTracker tracker = handler.get_new_tracker(test::make_song("Song", {"Artist"}, "A", 1, "i"));
        tracker.download_progress_hook({.status = "downloading", .downloaded_bytes = 1,
                                        .total_bytes = 4});
        handler.display()->refresh();
        logger.info("Between [frames]");
        size.ws_col = 90;  // wider: nothing on the screen moves
        // Setting the size on the master changes what the slave side reports, which is how the
        // console learns of the 90 cells.
        ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
        tracker.notify_download_complete();
        handler.display()->refresh();
        tracker.notify_complete();
        handler.close();
    }
    logger.remove_handler(log_handler);
    // Must come before join(): while the slave is open, the reader stays blocked in read(). The
    // master is closed last, because the reader uses it until it ends.
    std::fclose(stream);
    reader.join();
    ::close(master);
    if (columns) ::setenv("COLUMNS", columns->c_str(), 1);

    Screen screen;
    std::set<std::size_t> widths;
    screen.play(received, [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (line.starts_with("Artist - Song")) widths.insert(cell_len(line));
        }
    });
    EXPECT_EQ(screen.shown(), std::vector<std::string>{"Between [frames]"});
    EXPECT_EQ(widths, (std::set<std::size_t>{60, 90}));
}

// Without a terminal there are no rows to redraw: a change of status gives one line of text, and
// closing adds the total.
TEST(LiveDisplayPlain, NoControlCodesWhenNotATerminal) {
    test::LogCapture quiet_off("tunara", logging::INFO);
    auto console = Console::capturing(false, 80, /*terminal=*/false);
    auto log_handler = std::make_shared<TunaraHandler>(console, logging::INFO, false);
    Logger& logger = get_logger("tunara.live_display_test");
    logger.add_handler(log_handler);
    {
        LiveProgressView handler({}, console);
        handler.set_song_count(5);
        SongTracker tracker = handler.get_new_tracker(test::make_song("[S]", {"A"}, "A", 1, "i"));
        tracker.download_progress_hook({.status = "downloading", .downloaded_bytes = 1,
                                        .total_bytes = 4});
        // The same status with more bytes adds no line: Downloading appears once in the expected
        // output.
        tracker.download_progress_hook({.status = "downloading", .downloaded_bytes = 2,
                                        .total_bytes = 4});
        logger.info("in between");
        tracker.notify_download_complete();
        tracker.notify_conversion_complete();
        tracker.notify_complete();
        std::this_thread::sleep_for(250ms);  // a renderer would have drawn by now
        handler.close();
    }
    logger.remove_handler(log_handler);
    const std::string out = console->captured();
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    EXPECT_EQ(out,
              "A - [S]: Downloading\n"
              "in between\n"
              "A - [S]: Converting\n"
              "A - [S]: Embedding metadata\n"
              "A - [S]: Done\n"
              "Total: 1/5 complete\n");
}

}  // namespace
}  // namespace tunara
