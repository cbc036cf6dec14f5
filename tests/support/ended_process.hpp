#pragma once
// Names of partial files as a run that has ended leaves them, and as this
// process makes them while it runs.
//
//   std::ofstream(folder / stale_partial_name("Old", ".mp3")) << "half";

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace tunara::test {

// The id of a process that has ended (and been reaped).
inline long ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// "." + stem + ".tunara-" + the id of an ended process + "-1" + extension.
inline std::string stale_partial_name(const std::string& stem, const std::string& extension) {
    return "." + stem + ".tunara-" + std::to_string(ended_process()) + "-1" + extension;
}

// The same form with this process's id: a file still being written. Its
// number 0 is one that the process's own partial_path never gives.
inline std::string live_partial_name(const std::string& stem, const std::string& extension) {
    return "." + stem + ".tunara-" + std::to_string(::getpid()) + "-0" + extension;
}

}  // namespace tunara::test
