#pragma once
// The name of the calling thread, as log records show it: "MainThread" for
// the main one, "Thread-N" for others until they are named. The worker
// pools name their threads here, below the logging that reads the names.

#include <string>

namespace tunara {

// Names the calling thread in log records ("MainThread" for the main one).
void set_thread_name(std::string name);
[[nodiscard]] const std::string& thread_name();

}  // namespace tunara
