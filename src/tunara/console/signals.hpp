#pragma once
// Interrupt and termination signals during a console operation. The signal
// handler itself only records the request; the work it asks for (saving the
// response cache, closing the display, ending the process) happens on the
// main thread, where the running operation's loop notices the request.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

namespace tunara {

// Installs the handler for SIGINT and SIGTERM. A second signal while the
// first is still pending ends the process at once with status 0.
void install_signal_handlers();

// Restores the default handling of both signals.
void remove_signal_handlers();

// Whether a signal has arrived since the handlers were installed.
[[nodiscard]] bool signal_requested();

// Throws ProcessExit{0} when a signal has arrived; main-thread loops call
// this between units of work.
void exit_if_signal_requested();

// The stop request that a signal makes, for the library calls of the
// operation (query resolution, the Spotify client's waits): an
// InterruptWatcher requests it as soon as it notices the signal.
// install_signal_handlers starts a fresh one.
[[nodiscard]] std::stop_token interrupt_stop_token();

// A descriptor that becomes readable when a signal arrives, for event loops
// that wait on descriptors; -1 before install_signal_handlers.
[[nodiscard]] int signal_notify_fd();

// What happens on the first signal while an operation runs.
struct InterruptPlan {
    // Called on the watcher thread as soon as the signal is noticed, right
    // after interrupt_stop_token() is requested: makes the operation return
    // soon (the downloader's cancel).
    std::function<void()> stop;
    // The end-of-run work (saving the response cache, closing the progress
    // display); run exactly once, see InterruptWatcher::finish.
    std::function<void()> finish;
    // How long the main thread has to reach finish() after the signal before
    // the watcher runs it itself: a main thread blocked in a network call
    // cannot be interrupted.
    std::chrono::milliseconds finish_grace{500};
    // When the process ends at the latest after the signal, whatever the main
    // thread is doing (worker threads that have not returned yet keep a
    // normal exit waiting).
    std::chrono::milliseconds exit_limit{900};
    // Ends the process; the default flushes standard output and ends with
    // status 0 without running the normal exit.
    std::function<void()> end_process{};
};

// Watches for the signal on a thread of its own while an operation runs.
// The main thread catches what the stopped operation raises and calls
// finish() before it ends the run with status 0; the watcher makes sure the
// process is gone within exit_limit even when that never happens.
//
//   InterruptWatcher watcher({.stop = [&] { downloader.cancel(); },
//                             .finish = [&] { save_cache(); handler.close(); }});
//   try { operation(query, downloader); }
//   catch (...) { if (signal_requested()) { watcher.finish(); throw ProcessExit{0}; } throw; }
//
// The callbacks are never called once the watcher has been destroyed, except
// that a watcher destroyed after a signal runs finish (if nobody has) before
// it goes.
class InterruptWatcher {
public:
    explicit InterruptWatcher(InterruptPlan plan);
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    // Runs the plan's finish unless it has run already; a second caller waits
    // until the first one is done.
    void finish();

private:
    struct State;
    static void watch(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace tunara
