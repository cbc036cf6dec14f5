/*
 * Spawns the desktop's opener with posix_spawnp and hands back its process id. The opener stays a
 * child of this process until it is waited for, which the detached thread does for callers that do
 * not.
 */
#include "tunara/base/browser.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <thread>

extern char** environ;

namespace tunara {

std::optional<pid_t> start_browser(const std::string& address) {
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The argument vector takes pointers to mutable characters, so both words are copied into
    // strings that outlive the spawn call.
    std::string program(opener);
    std::string target(address);
    std::array<char*, 3> argv{program.data(), target.data(), nullptr};
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, opener, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::nullopt;
    return pid;
}

void reap_in_background(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
}

}  // namespace tunara
