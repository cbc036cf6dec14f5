#pragma once
// The progress sink of the terminal: a live display (term/live_display.hpp)
// with one row per running song, and a "Total" row once a batch has more
// than four songs. A song's row shows "Processing" until its first event
// and goes when the song ends; the display starts with the view and its
// rows leave the screen when it stops (close, or the view's end).
//
// Only the console makes one: a library user or a server has no terminal
// to draw on.

#include <memory>
#include <optional>

#include "tunara/download/progress_sink.hpp"
#include "tunara/term/live_display.hpp"

namespace tunara {

class LiveProgressView final : public ProgressSink {
public:
    // Draws on `console` (the shared console when none).
    explicit LiveProgressView(ProgressCallback update_callback = {},
                              std::shared_ptr<Console> console = nullptr);
    ~LiveProgressView() override;

    [[nodiscard]] LiveDisplay* display() const { return display_.get(); }
    [[nodiscard]] std::optional<TaskId> overall_task_id() const;

private:
    void song_count_locked() override;
    void song_started(SongTracker& tracker) override;
    void song_changed_locked(SongTracker& tracker, const SongChange& change) override;
    void song_overall_locked() override;
    void song_close() override;

    std::unique_ptr<LiveDisplay> display_;
    std::optional<TaskId> overall_task_id_;  // under the sink's lock
};

}  // namespace tunara
