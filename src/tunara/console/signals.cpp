#include "tunara/console/signals.hpp"

#include "tunara/errors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace tunara {
namespace {

std::atomic<int> pending_signals{0};
int notify_pipe[2] = {-1, -1};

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

int signal_notify_fd() { return notify_pipe[0]; }

}  // namespace tunara
