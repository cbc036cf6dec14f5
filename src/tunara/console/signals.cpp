#include "tunara/console/signals.hpp"

#include "tunara/base/print.hpp"
#include "tunara/errors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace tunara {
namespace {

std::atomic<int> pending_signals{0};
int notify_pipe[2] = {-1, -1};

std::mutex& interrupt_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::stop_source& interrupt_source() {
    static std::stop_source source;
    return source;
}

void request_interrupt_stop() {
    std::lock_guard lock(interrupt_mutex());
    interrupt_source().request_stop();
}

extern "C" void on_signal(int /*number*/) {
    // Only async-signal-safe work here.
    if (pending_signals.fetch_add(1) > 0) {
        ::_exit(0);
    }
    if (notify_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(notify_pipe[1], &byte, 1);
    }
}

}  // namespace

void install_signal_handlers() {
    pending_signals = 0;
    {
        std::lock_guard lock(interrupt_mutex());
        interrupt_source() = std::stop_source();
    }
    if (notify_pipe[0] < 0 && ::pipe(notify_pipe) == 0) {
        for (int fd : notify_pipe) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void remove_signal_handlers() {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

bool signal_requested() { return pending_signals.load() > 0; }

void exit_if_signal_requested() {
    if (signal_requested()) {
        throw ProcessExit{0};
    }
}

std::stop_token interrupt_stop_token() {
    std::lock_guard lock(interrupt_mutex());
    return interrupt_source().get_token();
}

int signal_notify_fd() { return notify_pipe[0]; }

struct InterruptWatcher::State {
    explicit State(InterruptPlan p) : plan(std::move(p)) {}

    InterruptPlan plan;
    std::mutex mutex;
    std::condition_variable changed;
    // The owner is gone (or going): the callbacks may no longer be touched.
    bool closed = false;
    bool finished = false;

    // With the lock held.
    void finish_locked() {
        if (finished) return;
        finished = true;
        if (plan.finish) plan.finish();
        changed.notify_all();
    }

    void end_process() {
        if (plan.end_process) {
            plan.end_process();
            return;
        }
        flush_output();
        std::_Exit(0);
    }
};

void InterruptWatcher::watch(const std::shared_ptr<State>& state) {
    using Clock = std::chrono::steady_clock;
    // A short wait rather than a wake-up through the notification pipe:
    // others read that pipe too, and a twentieth of a second is soon enough.
    constexpr auto poll_interval = std::chrono::milliseconds(20);
    {
        std::unique_lock lock(state->mutex);
        while (!signal_requested()) {
            if (state->changed.wait_for(lock, poll_interval, [&] { return state->closed; })) {
                return;
            }
        }
    }
    const auto signalled = Clock::now();
    // Before anything else: the waits it ends are what keep the main thread
    // from reaching finish().
    request_interrupt_stop();
    {
        std::unique_lock lock(state->mutex);
        // Closed before the signal counted: the owner is ending the run
        // normally and is waiting for this thread.
        if (state->closed && !state->finished) return;
        if (!state->closed && state->plan.stop) state->plan.stop();
        const bool done =
            state->changed.wait_until(lock, signalled + state->plan.finish_grace,
                                      [&] { return state->finished || state->closed; });
        if (!done) {
            // The main thread is stuck: do its work here and end now.
            state->finish_locked();
            lock.unlock();
            state->end_process();
            return;
        }
    }
    std::this_thread::sleep_until(signalled + state->plan.exit_limit);
    state->end_process();
}

InterruptWatcher::InterruptWatcher(InterruptPlan plan)
    : state_(std::make_shared<State>(std::move(plan))) {
    thread_ = std::thread([state = state_] { watch(state); });
}

InterruptWatcher::~InterruptWatcher() {
    bool signalled = false;
    {
        std::lock_guard lock(state_->mutex);
        signalled = signal_requested();
        if (signalled) state_->finish_locked();
        state_->closed = true;
        state_->changed.notify_all();
    }
    if (signalled) {
        // Its last duty, ending a process that lingers, outlives this object.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void InterruptWatcher::finish() {
    std::lock_guard lock(state_->mutex);
    state_->finish_locked();
}

}  // namespace tunara
