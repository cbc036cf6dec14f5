#pragma once
// The count of interrupts (SIGINT, SIGTERM) the console's signal handler has
// recorded (console/signals.hpp installs it). It lies down here because the
// worker pools without a stop test of their own still read it.

namespace tunara {

// Records one more interrupt and returns how many were recorded before it.
// Async-signal-safe.
int record_interrupt() noexcept;

// Forgets the interrupts recorded so far.
void clear_interrupts() noexcept;

// Whether an interrupt has been recorded since clear_interrupts.
[[nodiscard]] bool signal_requested();

// Throws ProcessExit{0} when an interrupt has been recorded; main-thread
// loops call this between units of work.
void exit_if_signal_requested();

}  // namespace tunara
