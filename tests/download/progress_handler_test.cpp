/*
 * Drives the progress reporting of song downloads by hand, without downloading anything. A sink
 * such as ProgressLog or LiveProgressView hands out one SongTracker per song, and the tests call
 * the tracker's hooks and notify methods in the order a download would. Each accepted call updates
 * the tracker's status and progress and passes the change to its sink, which adds it to the batch
 * totals. The results are read from the update callback, the log, the rows of the live display and
 * the overall counters. Several tests change process-wide logging, so they put it back before they
 * end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/log_capture.hpp"
#include "support/songs.hpp"
#include "tunara/download/live_progress_view.hpp"
#include "tunara/download/progress_log.hpp"
#include "tunara/term/console.hpp"
#include "tunara/log/logging.hpp"

namespace tunara {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// The type's name matters: the error test looks for it in the log as "FakeDownloadError: boom".
TUNARA_DECLARE_ERROR(FakeDownloadError);

// Capturing just this logger keeps lines from other parts of the program out of the exact
// comparisons.
constexpr const char* LOGGER = "tunara.download.progress_handler";

// The number goes into title, artist and id, so songs stay distinct and their tracker names are
// easy to predict: 3 gives "Artist 3 - Song 3".
Song song_named(int i) {
    return test::make_song("Song " + std::to_string(i), {"Artist " + std::to_string(i)}, "Album",
                           200, "id" + std::to_string(i));
}

// Wraps the error without throwing it, in the form notify_error takes.
std::exception_ptr failure(const std::string& text) {
    return std::make_exception_ptr(FakeDownloadError(text));
}

// What the update callback saw: "<song_name>: <message> @<progress>".
struct Recorder {
    std::mutex mutex;
    std::vector<std::string> events;

    // The returned callback holds a pointer to this Recorder, so the Recorder has to outlive the
    // handler. The tests ensure that by declaring it first.
    ProgressCallback callback() {
        return [this](const SongTracker& tracker, const std::string& message) {
            std::lock_guard lock(mutex);
            char progress[32];
            // %g drops trailing zeros, so the expected texts read "@50" and "@12.5" rather than
            // "@50.000000".
            std::snprintf(progress, sizeof progress, "%g", tracker.progress);
            events.push_back(tracker.song_name + ": " + message + " @" + progress);
        };
    }
};

// One step of a scripted run: which tracker does what.
struct Step {
    // Index into the trackers the test creates, so the steps of several songs can be interleaved.
    int tracker;
    std::function<void(SongTracker&)> event;
};

// Builds a step for the download hook; an empty size stands for one the downloader did not report.
// The lambda copies its arguments because it runs long after this function has returned.
Step downloading(int t, std::optional<std::int64_t> done, std::optional<std::int64_t> total) {
    return {t, [=](SongTracker& s) {
                DownloadProgress p;
                p.status = "downloading";
                p.downloaded_bytes = done;
                p.total_bytes = total;
                s.download_progress_hook(p);
            }};
}
Step downloaded(int t) { return {t, [](SongTracker& s) { s.notify_download_complete(); }}; }
Step converting(int t, int p) { return {t, [=](SongTracker& s) { s.ffmpeg_progress_hook(p); }}; }
Step converted(int t) { return {t, [](SongTracker& s) { s.notify_conversion_complete(); }}; }
Step done(int t) { return {t, [](SongTracker& s) { s.notify_complete(); }}; }
Step skipped(int t) { return {t, [](SongTracker& s) { s.notify_download_skip(); }}; }
// "finish" decides whether the failed tracker is raised to 100 after its error event.
Step failed(int t, bool finish) {
    return {t, [=](SongTracker& s) { s.notify_error("trace", failure("boom"), finish); }};
}

struct ScriptCase {
    std::string name;
    bool web_ui;
    // Empty means set_song_count is not called at all, which is how the "1/0 complete" lines come
    // about.
    std::optional<int> song_count;
    int trackers;
    std::vector<Step> steps;
    std::vector<std::string> log;  // INFO lines of the handler's logger
    std::vector<std::string> events;
    // Songs that have ended, whether done, skipped or failed.
    int completed;
    // Sum over the songs at 100 points each. In the 3/5 case three ended songs give 300 and two
    // downloads at 50 add 100, hence 400.
    double overall_progress;
};

// In web mode the download fills the first 50 points and the conversion the next 45: 90 of 100
// bytes give 45, and 40 percent converted gives 50 + 18 = 68. Embedding stands at 95 and Done at
// 100. Plain mode shows a flat 50 for both stages, then the same 95 and 100.
TEST(ProgressHandlerSimple, EventsLogLinesAndCounters) {
    // The callback gets every step, the log fewer. In the plain run four events stand at 50, so
    // just the first is logged and "Converting" never appears. In the web run the second
    // "Downloading" moves from 5 to 45 but repeats the message, so it is left out, while
    // "Converting" is logged once. The "complete" line follows the end of a song and is not
    // repeated by later steps of other songs.
    const std::vector<ScriptCase> cases = {
        {"plain run logs each change of the progress number", false, 1, 1,
         {downloading(0, 10, 100), downloading(0, 90, 100), downloaded(0), converting(0, 40),
          converted(0), done(0)},
         {"Artist 0 - Song 0: Downloading", "Artist 0 - Song 0: Embedding metadata",
          "Artist 0 - Song 0: Done", "1/1 complete"},
         {"Artist 0 - Song 0: Downloading @50", "Artist 0 - Song 0: Downloading @50",
          "Artist 0 - Song 0: Converting @50", "Artist 0 - Song 0: Converting @50",
          "Artist 0 - Song 0: Embedding metadata @95", "Artist 0 - Song 0: Done @100"},
         1, 100},
        {"web run logs each change of message, with fine numbers", true, 1, 1,
         {downloading(0, 10, 100), downloading(0, 90, 100), downloaded(0), converting(0, 40),
          converted(0), done(0)},
         {"Artist 0 - Song 0: Downloading", "Artist 0 - Song 0: Converting",
          "Artist 0 - Song 0: Embedding metadata", "Artist 0 - Song 0: Done", "1/1 complete"},
         {"Artist 0 - Song 0: Downloading @5", "Artist 0 - Song 0: Downloading @45",
          "Artist 0 - Song 0: Converting @50", "Artist 0 - Song 0: Converting @68",
          "Artist 0 - Song 0: Embedding metadata @95", "Artist 0 - Song 0: Done @100"},
         1, 100},
        {"3/5 complete is written once", false, 5, 5,
         {done(0), skipped(1), done(2), downloading(3, 1, 2), downloading(4, 1, 2),
          downloaded(3)},
         {"Artist 0 - Song 0: Done", "1/5 complete", "Artist 1 - Song 1: Skipped",
          "2/5 complete", "Artist 2 - Song 2: Done", "3/5 complete",
          "Artist 3 - Song 3: Downloading", "Artist 4 - Song 4: Downloading"},
         {"Artist 0 - Song 0: Done @100", "Artist 1 - Song 1: Skipped @100",
          "Artist 2 - Song 2: Done @100", "Artist 3 - Song 3: Downloading @50",
          "Artist 4 - Song 4: Downloading @50", "Artist 3 - Song 3: Converting @50"},
         3, 400},
        {"without a song count 1/0 and 2/0, overall past its total", false, std::nullopt, 2,
         {done(0), done(1)},
         {"Artist 0 - Song 0: Done", "1/0 complete", "Artist 1 - Song 1: Done", "2/0 complete"},
         {"Artist 0 - Song 0: Done @100", "Artist 1 - Song 1: Done @100"},
         2, 200},
        {"an error counts as completed; the last one fills the overall bar", true, 2, 2,
         {downloading(0, 1, 4), failed(0, true), downloading(1, 1, 2), failed(1, false)},
         {"Artist 0 - Song 0: Downloading", "Artist 0 - Song 0: Error", "1/2 complete",
          "Artist 1 - Song 1: Downloading", "Artist 1 - Song 1: Error", "2/2 complete"},
         {"Artist 0 - Song 0: Downloading @12.5", "Artist 0 - Song 0: Error @12.5",
          "Artist 1 - Song 1: Downloading @25", "Artist 1 - Song 1: Error @25"},
         2, 200},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log(LOGGER, logging::INFO);
        Recorder recorder;
        ProgressLog handler(c.web_ui, recorder.callback());
        if (c.song_count) handler.set_song_count(*c.song_count);
        std::vector<SongTracker> trackers;
        // All trackers exist before the first step, so the totals are checked with songs that are
        // still waiting as well.
        for (int i = 0; i < c.trackers; ++i) trackers.push_back(handler.get_new_tracker(song_named(i)));
        for (const Step& step : c.steps) step.event(trackers[step.tracker]);

        std::vector<std::string> info;
        for (const std::string& line : log.lines()) {
            // Keeps INFO lines alone and cuts off the six characters of "INFO: ", so the table can
            // hold bare messages.
            if (line.starts_with("INFO: ")) info.push_back(line.substr(6));
        }
        EXPECT_THAT(info, ElementsAreArray(c.log));
        EXPECT_THAT(recorder.events, ElementsAreArray(c.events));
        EXPECT_EQ(handler.overall_completed_tasks(), c.completed);
        EXPECT_DOUBLE_EQ(handler.overall_progress(), c.overall_progress);
    }
}

// The event carries the progress at the moment of failure, 0 here. Raising the tracker to 100
// comes afterwards and is silent, so a callback never sees "Error @100" in this run.
TEST(ProgressHandlerSimple, ErrorFinishSetsProgressWithoutAnotherEvent) {
    test::LogCapture log(LOGGER, logging::INFO);
    Recorder recorder;
    ProgressLog handler(true, recorder.callback());
    SongTracker tracker = handler.get_new_tracker(song_named(0));
    tracker.notify_error("trace", failure("boom"), /*finish=*/true);
    EXPECT_EQ(tracker.progress, 100);
    EXPECT_EQ(tracker.status, "Error");
    EXPECT_THAT(recorder.events, ElementsAreArray({"Artist 0 - Song 0: Error @0"}));
}

// Covers which size the download hook divides by, and which records it drops.
TEST(ProgressHandlerSimple, HookSizeRules) {
    struct Case {
        std::string name;
        bool web_ui;
        DownloadProgress record;
        double progress;  // from 10
        bool event;
    };
    // Fills in a record; the last argument is the estimated size, which counts when no total is
    // given.
    auto record = [](std::string status, std::optional<std::int64_t> done,
                     std::optional<std::int64_t> total, std::optional<std::int64_t> estimate) {
        DownloadProgress p;
        p.status = std::move(status);
        p.downloaded_bytes = done;
        p.total_bytes = total;
        p.total_bytes_estimate = estimate;
        return p;
    };
    // Web progress is half the downloaded percentage: 100 of 400 gives 12.5, where the estimate of
    // 1000 would have given 5. Without a usable size the number stays at 10, yet an event is still
    // sent. A total of 0 is such a case and does not fall back to the estimate. Records with a
    // status other than "downloading" change nothing and send nothing.
    const std::vector<Case> cases = {
        {"total bytes", true, record("downloading", 100, 400, 1000), 12.5, true},
        {"estimate without total", true, record("downloading", 250, std::nullopt, 1000), 12.5, true},
        {"total 0 wins over the estimate", true, record("downloading", 250, 0, 1000), 10, true},
        {"no size at all", true, record("downloading", 250, std::nullopt, std::nullopt), 10, true},
        {"nothing downloaded yet", true, record("downloading", std::nullopt, 400, std::nullopt), 10, true},
        {"finished is ignored", true, record("finished", 400, 400, std::nullopt), 10, false},
        {"error is ignored", true, record("error", 1, 400, std::nullopt), 10, false},
        {"plain simple mode is a flat 50", false, record("downloading", 1, 400, std::nullopt), 50, true},
        {"flat 50 even without a size", false, record("downloading", 1, std::nullopt, std::nullopt), 50, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        ProgressLog handler(c.web_ui, recorder.callback());
        SongTracker tracker = handler.get_new_tracker(song_named(0));
        // Starting from 10 rather than 0 tells "left alone" apart from "reset to zero".
        tracker.progress = tracker.old_progress = 10;
        tracker.download_progress_hook(c.record);
        EXPECT_DOUBLE_EQ(tracker.progress, c.progress);
        EXPECT_EQ(recorder.events.size(), c.event ? 1U : 0U);
        if (c.event) {
            EXPECT_THAT(recorder.events[0], HasSubstr(": Downloading @"));
        }
    }
}

// Web progress is 50 plus 0.45 per percent, cut to a whole number: 1 percent is 50.45 and shows as
// 50, 3 percent is 51.35 and shows as 51. A finished conversion stops at 95, which leaves the last
// 5 points for the steps after it. Plain mode stays at 50 throughout.
TEST(ProgressHandlerSimple, ConversionHookStages) {
    struct Case {
        bool web_ui;
        int percent;
        double progress;
    };
    const std::vector<Case> cases = {
        {true, 0, 50}, {true, 1, 50}, {true, 3, 51}, {true, 40, 68}, {true, 100, 95},
        {false, 40, 50}, {false, 100, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.percent) + (c.web_ui ? " web" : " plain"));
        // An empty callback is allowed; the tracker is then read directly.
        ProgressLog handler(c.web_ui, {});
        SongTracker tracker = handler.get_new_tracker(song_named(0));
        tracker.ffmpeg_progress_hook(c.percent);
        EXPECT_DOUBLE_EQ(tracker.progress, c.progress);
        EXPECT_EQ(tracker.status, "Converting");
    }
}

// The listed characters are combining marks, which are dropped from a song's name. "e" followed by
// U+0301 becomes a plain "e", while the single character "é" is not on the list and stays.
TEST(ProgressHandlerNames, BadCharsAndMarkup) {
    EXPECT_EQ(BAD_CHARS().size(), 113U);
    EXPECT_EQ(BAD_CHARS()[0], U'\u3099');
    EXPECT_EQ(BAD_CHARS()[1], U'\u309A');
    EXPECT_EQ(BAD_CHARS()[2], U'\u0301');
    EXPECT_EQ(BAD_CHARS().back(), U'\u036F');

    struct Case {
        std::string artist;
        std::string name;
        std::string song_name;
    };
    const std::vector<Case> cases = {
        {"Beyonce\u0301", "Cafe\u0301", "Beyonce - Cafe"},
        {"Beyoncé", "Café", "Beyoncé - Café"},
        {"Grave\u0300", "x", "Grave\u0300 - x"},  // U+0300 is not on the list
        {"\u304b\u3099\u304b\u309a", "y", "\u304b\u304b - y"},
        {"[red]Band[/]", "Song [Live] [bold]", "[red]Band[/] - Song [Live] [bold]"},
    };
    auto console = Console::capturing(false, 120, /*terminal=*/true);
    test::LogCapture log("tunara", logging::INFO);
    LiveProgressView handler({}, console);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song_name);
        SongTracker tracker = handler.get_new_tracker(test::make_song(c.name, {c.artist}, "A", 1, "i"));
        EXPECT_EQ(tracker.song_name, c.song_name);
        const auto lines = handler.display()->render_frame();
        // Must be fatal, since back() on an empty frame is undefined.
        ASSERT_FALSE(lines.empty());
        // The row shows the name as it is, markup characters included.
        EXPECT_THAT(lines.back(), HasSubstr(c.song_name));
        // Takes the row out again so that finished cases do not pile up in later frames.
        handler.display()->remove_task(*tracker.task_id);
    }
    handler.close();
}

// Finds a row by id and returns a copy, or nothing when there is no id or the row is gone. Being a
// copy, it does not follow later changes, so the tests fetch it again after each tracker call.
std::optional<ProgressTask> task_of(const LiveProgressView& handler, std::optional<TaskId> id) {
    if (!id) return std::nullopt;
    for (const ProgressTask& task : handler.display()->tasks()) {
        if (task.id == *id) return task;
    }
    return std::nullopt;
}

// The Total row appears from five songs up and is worth 100 points per song, so 5 gives 500. In
// {3, 6} the first count creates no row and the second does, with 600. In {5, 7} the row already
// exists and keeps its 500.
TEST(ProgressHandlerLive, OverallRowByCount) {
    struct Case {
        std::vector<int> counts;  // successive set_song_count calls
        bool row;
        std::string message;
        double total;
    };
    const std::vector<Case> cases = {
        {{4}, false, "", 0},
        {{5}, true, "0/5 complete", 500},
        {{5, 7}, true, "0/5 complete", 500},  // an earlier row stays as it was
        {{3, 6}, true, "0/6 complete", 600},
    };
    test::LogCapture log("tunara", logging::INFO);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        LiveProgressView handler({}, Console::capturing(false, 90, true));
        for (int count : c.counts) handler.set_song_count(count);
        const auto row = task_of(handler, handler.overall_task_id());
        ASSERT_EQ(row.has_value(), c.row);
        // With no row expected and none found, there is nothing more to compare.
        if (!row) continue;
        EXPECT_EQ(row->description, "Total");
        EXPECT_EQ(row->message, c.message);
        EXPECT_EQ(row->total, c.total);
        EXPECT_TRUE(row->visible);
    }
}

// Follows song rows from creation to removal, and the Total row to the end of the batch.
TEST(ProgressHandlerLive, RowsFollowTheTrackerAndTheTotal) {
    test::LogCapture log("tunara", logging::INFO);
    Recorder recorder;
    LiveProgressView handler(recorder.callback(), Console::capturing(false, 90, true));
    std::vector<Song> songs;
    // Five songs, because a smaller batch gets no Total row.
    for (int i = 0; i < 5; ++i) songs.push_back(song_named(i));
    handler.set_songs(songs);
    std::vector<SongTracker> trackers;
    for (const Song& song : songs) trackers.push_back(handler.get_new_tracker(song));

    auto row = task_of(handler, trackers[0].task_id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->message, "Processing");
    // The row is there from the start, but its clock starts with the first progress, as the check
    // after the conversion hook shows.
    EXPECT_FALSE(row->start_time);

    trackers[0].ffmpeg_progress_hook(40);
    row = task_of(handler, trackers[0].task_id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->message, "Converting");
    EXPECT_EQ(row->completed, 68);
    EXPECT_TRUE(row->start_time);

    trackers[0].notify_complete();
    trackers[1].notify_error("trace", failure("boom"), false);
    // Both kinds of ending remove the song's row, even an error that was not asked to finish.
    EXPECT_FALSE(task_of(handler, trackers[0].task_id));
    EXPECT_FALSE(task_of(handler, trackers[1].task_id));
    auto total = task_of(handler, handler.overall_task_id());
    ASSERT_TRUE(total);
    EXPECT_EQ(total->message, "2/5 complete");
    // Song 0 adds its 100 points; song 1 failed at 0 with finish off and adds none, though it is
    // counted in "2/5".
    EXPECT_EQ(total->completed, 100);

    // The last of these failures fills the bar to 500, including the points song 1 never earned.
    for (int i = 2; i < 5; ++i) trackers[i].notify_error("trace", failure("boom"));
    total = task_of(handler, handler.overall_task_id());
    ASSERT_TRUE(total);
    EXPECT_EQ(total->message, "5/5 complete");
    EXPECT_EQ(total->completed, 500);  // failed songs still fill the bar
    // One conversion, one completion and four errors; creating trackers sends no event.
    EXPECT_EQ(recorder.events.size(), 6U);
    handler.close();
}

// Hidden rows still exist and can be looked up. They are just marked invisible, so the frame comes
// out empty.
TEST(ProgressHandlerLive, QuietRowsBelowDebug) {
    struct Case {
        int level;
        bool visible;
    };
    const std::vector<Case> cases = {
        {logging::MATCH, false}, {logging::NOTSET, false}, {logging::DEBUG, true},
        {logging::INFO, true}, {logging::ERROR, true},
    };
    Logger& top = get_logger("tunara");
    // The logger is shared by the whole process, so its level is saved here and restored at the
    // end; otherwise later tests would run at the last level of the table.
    const int old_level = top.level();
    for (const Case& c : cases) {
        SCOPED_TRACE(level_name(c.level));
        // Set before the view is built, so that the view starts out under the level being tested.
        top.set_level(c.level);
        LiveProgressView handler({}, Console::capturing(false, 90, true));
        handler.set_song_count(5);
        SongTracker tracker = handler.get_new_tracker(song_named(0));
        EXPECT_EQ(handler.quiet(), !c.visible);
        EXPECT_EQ(task_of(handler, tracker.task_id)->visible, c.visible);
        EXPECT_EQ(task_of(handler, handler.overall_task_id())->visible, c.visible);
        // Two lines when visible: the Total row and the one song.
        EXPECT_EQ(handler.display()->render_frame().size(), c.visible ? 2U : 0U);
    }
    top.set_level(old_level);
}

// The error itself is printed at all three levels, the traceback text at DEBUG alone.
TEST(ProgressHandlerErrors, LogLineByLevel) {
    struct Case {
        std::string level;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"DEBUG", {"Traceback line one", "FakeDownloadError: boom"}, {}},
        {"INFO", {"FakeDownloadError: boom"}, {"Traceback line one"}},
        {"WARNING", {"FakeDownloadError: boom"}, {"Traceback line one"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        auto console = Console::capturing(false, 200);
        // Logging is set up and shut down once per case, so each level writes to its own console
        // and none carries over.
        init_logging(c.level, std::nullopt, console);
        {
            ProgressLog handler;
            SongTracker tracker = handler.get_new_tracker(song_named(0));
            tracker.notify_error("Traceback line one", failure("boom"));
            handler.close();
        }
        shutdown_logging();
        for (const auto& text : c.present) EXPECT_THAT(console->captured(), HasSubstr(text));
        for (const auto& text : c.absent) EXPECT_THAT(console->captured(), Not(HasSubstr(text)));
    }
}

// A sink of its own (the web server's sender) sees each event with what it
// changed, the end of each song, and the batch's counts.
class RecordingSink final : public ProgressSink {
public:
    // Everything the sink was told, in call order, as one list, so the test can check the order as
    // well as the content.
    std::vector<std::string> seen;

private:
    void song_started(SongTracker& tracker) override {
        seen.push_back("start " + tracker.song_name);
    }
    // The tracker already holds its new status at this point, so the old one has to come from the
    // change. A first change has an empty previous status, which leaves two spaces before the
    // arrow.
    void song_changed_locked(SongTracker& tracker, const SongChange& change) override {
        seen.push_back(tracker.song_name + ": " + change.previous_status + " -> " + tracker.status +
                       " +" + std::to_string(static_cast<int>(change.delta)) +
                       (change.finished ? " end" : ""));
    }
    void song_close() override { seen.push_back("close"); }
};

// A finished conversion adds 95 and Done the remaining 5. The error is reported as +0, yet the
// overall sum still reaches 200, so the points for a failed song are added outside the reported
// change.
TEST(ProgressSinkOfItsOwn, SeesEveryChangeAndTheEndOfEachSong) {
    test::LogCapture log(LOGGER, logging::INFO);
    auto sink = std::make_shared<RecordingSink>();
    sink->set_song_count(2);
    {
        SongTracker first = sink->get_new_tracker(song_named(0));
        SongTracker second = sink->get_new_tracker(song_named(1));
        first.ffmpeg_progress_hook(100);
        first.notify_complete();
        second.notify_error("trace", failure("boom"), /*finish=*/true);
    }
    sink->close();
    // A second close has no effect: "close" is expected once in the list.
    sink->close();
    EXPECT_THAT(sink->seen, ElementsAreArray({
                                "start Artist 0 - Song 0",
                                "start Artist 1 - Song 1",
                                "Artist 0 - Song 0:  -> Converting +95",
                                "Artist 0 - Song 0: Converting -> Done +5 end",
                                "Artist 1 - Song 1:  -> Error +0 end",
                                "close",
                            }));
    EXPECT_EQ(sink->overall_completed_tasks(), 2);
    EXPECT_DOUBLE_EQ(sink->overall_progress(), 200);

    // A tracker keeps its sink alive.
    const std::weak_ptr<ProgressSink> watched = sink;
    // Held in an optional so the tracker can be destroyed at a chosen point. It also shows that a
    // closed sink still hands out trackers.
    std::optional<SongTracker> late = sink->get_new_tracker(song_named(2));
    // Drops the test's own pointer; from here the tracker is the last owner, and the sink goes
    // away with it.
    sink.reset();
    EXPECT_FALSE(watched.expired());
    late.reset();
    EXPECT_TRUE(watched.expired());
}

// View and logging share one console, so closing the view must leave it usable for ordinary log
// lines.
TEST(ProgressHandlerClose, LogsStillReachTheConsoleAfterClose) {
    auto console = Console::capturing(false, 100, true);
    init_logging("INFO", std::nullopt, console);
    LiveProgressView handler({}, console);
    SongTracker tracker = handler.get_new_tracker(song_named(0));
    tracker.notify_download_complete();
    handler.close();
    // Closing twice is allowed here as well.
    handler.close();
    get_logger("tunara.console.entry_point").error("An error occurred");
    shutdown_logging();
    EXPECT_TRUE(handler.closed());
    // The newline is part of the check: the message must end its line, with nothing drawn after
    // it.
    EXPECT_THAT(console->captured(), HasSubstr("An error occurred\n"));
}

}  // namespace
}  // namespace tunara
