#pragma once
// Interrupt and termination signals during a console operation. The signal
// handler itself only records the request; the work it asks for (saving the
// response cache, closing the display, ending the process) happens on the
// main thread, where the running operation's loop notices the request.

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

// A descriptor that becomes readable when a signal arrives, for event loops
// that wait on descriptors; -1 before install_signal_handlers.
[[nodiscard]] int signal_notify_fd();

}  // namespace tunara
