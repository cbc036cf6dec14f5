// Tracker events from eight worker threads into one progress sink, the
// log lines with no log output and the live view with the renderer drawing,
// and the time to lay out one frame of 32 rows.

#include "tunara/download/live_progress_view.hpp"
#include "tunara/download/progress_log.hpp"
#include "tunara/term/console.hpp"
#include "tunara/log/logging.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using tunara::DownloadProgress;
using tunara::ProgressSink;
using tunara::SongTracker;

// The index goes into both the name and the id, so trackers made with different indexes stand for
// different songs.
tunara::Song bench_song(int i) {
    tunara::Song song;
    song.name = "Blinding Lights [Official Video] " + std::to_string(i);
    song.artist = "The Weeknd";
    song.artists = {"The Weeknd"};
    song.song_id = "id" + std::to_string(i);
    return song;
}

// Log level above INFO: the events write nothing, so what is measured is
// the handler's own bookkeeping and its lock.
ProgressSink& simple_handler() {
    // All eight threads reach this static; the language guarantees that one of them runs the
    // initializer while the others wait. The sink is never deleted, so it stays valid across
    // repeated runs and no destructor runs at exit.
    static ProgressSink* handler = [] {
        tunara::get_logger("tunara").set_level(tunara::logging::WARNING);
        auto* created = new tunara::ProgressLog();
        created->set_song_count(1000);
        return created;
    }();
    return *handler;
}

ProgressSink& live_handler() {
    static ProgressSink* handler = [] {
        tunara::get_logger("tunara").set_level(tunara::logging::WARNING);
        // This console claims to be a terminal, unlike the one in BM_RenderFrame32Rows, where the
        // benchmark asks for each frame itself.
        auto console = tunara::Console::capturing(true, 120, /*terminal=*/true);
        console->push_theme(tunara::THEME());
        auto* created = new tunara::LiveProgressView({}, console);
        created->set_song_count(1000);
        return created;
    }();
    return *handler;
}

// Runs once in each thread: tracker, progress and byte count are the thread's own, and only the
// handler is shared.
void run_events(benchmark::State& state, ProgressSink& handler) {
    SongTracker tracker = handler.get_new_tracker(bench_song(state.thread_index()));
    DownloadProgress progress;
    progress.status = "downloading";
    progress.total_bytes = 1 << 20;
    std::int64_t downloaded = 0;
    for (auto _ : state) {
        // 1 << 20 is 256 steps of 4096, so the count wraps to 0 on every 256th event. With the 1
        // added below, the reported bytes run from 4097 up to 1044481 and then drop to 1, never
        // reaching 0 or the total.
        downloaded = (downloaded + 4096) % (1 << 20);
        progress.downloaded_bytes = downloaded + 1;
        tracker.download_progress_hook(progress);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SimpleModeEvents(benchmark::State& state) { run_events(state, simple_handler()); }
// Wall time is used because a thread waiting for a lock burns no CPU time, and that wait would
// otherwise drop out of the rate.
BENCHMARK(BM_SimpleModeEvents)->Threads(8)->UseRealTime();

void BM_LiveModeEvents(benchmark::State& state) { run_events(state, live_handler()); }
BENCHMARK(BM_LiveModeEvents)->Threads(8)->UseRealTime();

void BM_RenderFrame32Rows(benchmark::State& state) {
    tunara::get_logger("tunara").set_level(tunara::logging::WARNING);
    auto console = tunara::Console::capturing(true, 160, /*terminal=*/false);
    console->push_theme(tunara::THEME());
    tunara::LiveProgressView handler({}, console);
    handler.set_song_count(40);
    std::vector<SongTracker> trackers;
    // 31 trackers are expected to yield 32 rows, one more than there are songs in progress, so
    // this bound and the check in the loop must change together. The percentages run from 0 to 90
    // in steps of 3, which leaves every song unfinished.
    for (int i = 0; i < 31; ++i) {
        trackers.push_back(handler.get_new_tracker(bench_song(i)));
        trackers.back().ffmpeg_progress_hook(i * 3);
    }
    for (auto _ : state) {
        auto frame = handler.display()->render_frame();
        benchmark::DoNotOptimize(frame);
        if (frame.size() != 32) state.SkipWithError("expected 32 rows");
    }
    handler.close();
}
BENCHMARK(BM_RenderFrame32Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
