/*
 * Mounts a size-limited tmpfs inside the namespaces of a child process and hands out what is
 * needed to reach it. The factory prepares a temporary folder, then starts unshare with a small
 * shell script and waits on a pipe until the script reports the mount. The write end of the
 * child's input pipe is its lifeline: the script's cat waits while that end is open, and the
 * destructor closes it before reaping the child and removing the folder.
 */
#include "support/small_disk.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

namespace tunara::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* UNSHARE = "/usr/bin/unshare";
constexpr const char* NSENTER = "/usr/bin/nsenter";

// What the holder runs inside its namespaces: mount, say so, then wait until
// its input closes.
constexpr const char* HOLDER_SCRIPT =
    "mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" && echo ready && exec cat >/dev/null";

struct Holder {
    pid_t pid = -1;
    int input = -1;
};

// Starts a holder with these unshare options; none when it did not get as far
// as the mount.
std::optional<Holder> start_holder(const std::vector<std::string>& unshare_options,
                                   const std::string& size, const fs::path& mount_point) {
    int input[2];
    int output[2];
    // Close-on-exec leaves the child only the two ends copied to its standard input and output. If
    // it also inherited input[1], its cat would never see end of file when this process closes its
    // own copy.
    if (::pipe2(input, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(output, O_CLOEXEC) != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return std::nullopt;
    }
    std::vector<std::string> words = {UNSHARE};
    words.insert(words.end(), unshare_options.begin(), unshare_options.end());
    // The extra "sh" fills $0 of the script, so that the size arrives as $1 and the mount point as
    // $2.
    words.insert(words.end(), {"/bin/sh", "-c", HOLDER_SCRIPT, "sh", size, mount_point.string()});
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
        ::execv(UNSHARE, argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    if (child < 0) {
        ::close(input[1]);
        ::close(output[0]);
        return std::nullopt;
    }
    std::string said;
    pollfd wait{output[0], POLLIN, 0};
    // Ten seconds is the limit for each wait, not for the whole loop. A child that exits early
    // closes the last write end, so read returns 0 and the loop stops at once.
    while (said.find('\n') == std::string::npos && ::poll(&wait, 1, 10000) > 0) {
        char buffer[64];
        const ssize_t n = ::read(output[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(output[0]);
    if (said != "ready\n") {
        ::close(input[1]);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return std::nullopt;
    }
    return Holder{child, input[1]};
}

}  // namespace

std::unique_ptr<SmallDisk> SmallDisk::make(std::size_t kib) {
    if (::access(UNSHARE, X_OK) != 0 || ::access(NSENTER, X_OK) != 0) return nullptr;
    std::string pattern = (fs::temp_directory_path() / "tunara-small-disk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return nullptr;
    // From here on a plain return of nullptr also removes the folder, through the destructor.
    std::unique_ptr<SmallDisk> disk(new SmallDisk());
    disk->folder_ = pattern;
    disk->mount_point_ = disk->folder_ / "disk";
    std::error_code error;
    fs::create_directory(disk->mount_point_, error);
    if (error) return nullptr;

    const std::string size = std::to_string(kib) + "k";
    // A user namespace of our own first: it needs no privileges. Root, where
    // those are refused, can still have a mount namespace alone.
    if (auto holder =
            start_holder({"--user", "--map-root-user", "--mount"}, size, disk->mount_point_)) {
        disk->holder_ = holder->pid;
        disk->holder_input_ = holder->input;
        disk->user_namespace_ = true;
        return disk;
    }
    if (::geteuid() == 0) {
        if (auto holder = start_holder({"--mount"}, size, disk->mount_point_)) {
            disk->holder_ = holder->pid;
            disk->holder_input_ = holder->input;
            return disk;
        }
    }
    return nullptr;
}

SmallDisk::~SmallDisk() {
    // The order matters: the close ends the holder's cat, and waiting first would block forever.
    if (holder_input_ >= 0) ::close(holder_input_);
    if (holder_ > 0) ::waitpid(holder_, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

fs::path SmallDisk::seen_here(const fs::path& inside) const {
    return fs::path("/proc") / std::to_string(holder_) / "root" / inside.relative_path();
}

std::vector<std::string> SmallDisk::launcher() const {
    std::vector<std::string> words = {NSENTER, "--target", std::to_string(holder_), "--mount"};
    if (user_namespace_) words.insert(words.end(), {"--user", "--preserve-credentials"});
    words.push_back("--");
    return words;
}

}  // namespace tunara::test
