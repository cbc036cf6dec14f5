#pragma once
// Opening an address in the user's web browser through the desktop's opener
// ("xdg-open", "open" on macOS), started without a shell so that nothing in
// the address is ever interpreted, with its input and output on /dev/null.
//
//   const auto opener = start_browser(url);   // none: no opener on this machine
//   if (opener) reap_in_background(*opener);  // never wait for it
//
// Callers that want to know whether a browser came up watch the opener's
// exit status for a moment (the Spotify login does); callers that must
// never wait hand it to reap_in_background (the web server's start).

#include <optional>
#include <string>

#include <sys/types.h>

namespace tunara {

// The opener's process id, or none when it could not be started.
std::optional<pid_t> start_browser(const std::string& address);

// Waits for the process on a thread of its own, so that it leaves no zombie.
void reap_in_background(pid_t pid);

}  // namespace tunara
