#include "tunara/base/interrupt.hpp"

#include "tunara/errors.hpp"

#include <atomic>

namespace tunara {
namespace {

// Lock-free, so that the signal handler may touch it.
std::atomic<int> pending_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

int record_interrupt() noexcept { return pending_signals.fetch_add(1); }

void clear_interrupts() noexcept { pending_signals = 0; }

bool signal_requested() { return pending_signals.load() > 0; }

void exit_if_signal_requested() {
    if (signal_requested()) {
        throw ProcessExit{0};
    }
}

}  // namespace tunara
