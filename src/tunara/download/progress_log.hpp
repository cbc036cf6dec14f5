#pragma once
// The progress sink of plain log lines, at informational level: a song's
// line "<song_name>: <status>" and the batch's "N/M complete" whenever the
// completed count has moved. A plain run writes one line per change of the
// progress number, with a flat 50 for the download and conversion hooks; a
// web run (web_ui) writes one line per change of message and reports fine
// progress numbers to its update callback.
//
//   downloader->set_progress_handler(std::make_shared<ProgressLog>(
//       /*web_ui=*/true, [](const SongTracker& tracker, const std::string& message) {
//           // post (tracker.song, tracker.progress, message) to the loop
//       }));

#include <atomic>

#include "tunara/download/progress_sink.hpp"

namespace tunara {

class ProgressLog final : public ProgressSink {
public:
    explicit ProgressLog(bool web_ui = false, ProgressCallback update_callback = {});

    [[nodiscard]] bool fine_progress() const override { return web_ui_; }
    [[nodiscard]] bool web_ui() const { return web_ui_; }
    // The web server sets it before the first song.
    void set_web_ui(bool web_ui) { web_ui_ = web_ui; }

private:
    void song_changed_locked(SongTracker& tracker, const SongChange& change) override;
    void song_overall_locked() override;

    std::atomic<bool> web_ui_;
};

}  // namespace tunara
