#pragma once
// Whether a process group still has a live member. A member that has ended
// but waits to be reaped (a grandchild orphaned to an init that reaps
// slowly, or never) is no longer alive and does not count.
//
//   EXPECT_FALSE(tunara::test::group_alive(pgid));

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tunara::test {

inline bool group_alive(pid_t group) {
    if (::kill(-group, 0) == -1 && errno == ESRCH) return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // "pid (comm) state ppid pgrp ...": comm may hold anything but ends
        // at the last parenthesis.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0;
        long pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X') return true;
    }
    return false;
}

}  // namespace tunara::test
