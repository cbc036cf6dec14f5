#include "tunara/base/child_process.hpp"

#include "tunara/base/stop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

extern char** environ;

namespace tunara {
namespace {

using Clock = std::chrono::steady_clock;

class Pipe {
public:
    Pipe() {
        // Close-on-exec, so that a child started by another thread at the same
        // time never holds our ends open (its reads would never see the end).
        if (::pipe2(fds_.data(), O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe");
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    [[nodiscard]] int read_end() const { return fds_[0]; }
    [[nodiscard]] int write_end() const { return fds_[1]; }
    void close_read() { close_fd(fds_[0]); }
    void close_write() { close_fd(fds_[1]); }

private:
    static void close_fd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    std::array<int, 2> fds_{-1, -1};
};

class SpawnSetup {
public:
    // Without an error pipe, standard error shares the output pipe; without
    // an input descriptor, standard input is empty.
    SpawnSetup(const Pipe& out, const Pipe* err, int in = -1) {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attr_);
        if (in >= 0) {
            ::posix_spawn_file_actions_adddup2(&actions_, in, STDIN_FILENO);
        } else {
            ::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        }
        ::posix_spawn_file_actions_adddup2(&actions_, out.write_end(), STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions_, err != nullptr ? err->write_end() : out.write_end(),
                                           STDERR_FILENO);
        // A group of its own lets a time-out stop the program together with
        // anything it started (ffmpeg for post-processing).
        sigset_t empty;
        sigset_t defaults;
        sigemptyset(&empty);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                               POSIX_SPAWN_SETSIGDEF);
        ::posix_spawnattr_setpgroup(&attr_, 0);
        ::posix_spawnattr_setsigmask(&attr_, &empty);
        ::posix_spawnattr_setsigdefault(&attr_, &defaults);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attr() const { return &attr_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

int decode_status(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// The children running now, by process group (each child leads its own).
// A group stays registered until its leader has been reaped, so that a
// signal sent to a registered group can never reach a stranger that was
// given a recycled identifier. Never destroyed: a thread may end the
// children while the process runs its exit.
struct Registry {
    std::mutex mutex;
    std::set<pid_t> groups;
    bool ending = false;
};

Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

// How long the children get to end on SIGTERM before SIGKILL.
constexpr std::chrono::milliseconds END_GRACE{300};

// Waits until the child has ended without reaping it; with `block` off,
// answers at once whether it has. An error (no such child) counts as ended.
bool wait_ended(pid_t pid, bool block) {
    for (;;) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        const int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info,
                                WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
        if (rc == 0) return info.si_pid == pid;
        if (errno != EINTR) return true;
    }
}

// Owns the running child: whatever way the run ends, the child is reaped,
// and killed first when it has not finished on its own.
class RunningChild {
public:
    explicit RunningChild(pid_t pid) : pid_(pid) {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.groups.insert(pid_);
        // Started while the children were being ended: it must not survive them.
        if (r.ending) ::kill(-pid_, SIGKILL);
    }
    ~RunningChild() {
        if (!reaped_) {
            kill_group();
            reap();
        }
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // The group is only signalled before its leader is reaped, so the
    // identifier cannot have been given to another process meanwhile.
    void kill_group() const {
        if (!reaped_) ::kill(-pid_, SIGKILL);
    }
    int reap() {
        wait_ended(pid_, true);
        return collect();
    }
    // Waits for the end after the output has closed; a child that lingers
    // past the bound is killed.
    int reap_within(std::optional<std::chrono::milliseconds> bound, bool& timed_out) {
        if (!bound) return reap();
        const auto deadline = Clock::now() + *bound;
        for (;;) {
            if (wait_ended(pid_, false)) return collect();
            if (Clock::now() >= deadline) {
                timed_out = true;
                kill_group();
                return reap();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    // The child has ended: leave the registry, then reap it.
    int collect() {
        {
            Registry& r = registry();
            std::lock_guard lock(r.mutex);
            r.groups.erase(pid_);
        }
        int raw = 0;
        pid_t done = -1;
        while ((done = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {}
        reaped_ = true;
        return done == pid_ ? decode_status(raw) : -1;
    }

    pid_t pid_;
    bool reaped_ = false;
};

// Cuts complete lines out of what a stream delivered so far.
class LineSplitter {
public:
    explicit LineSplitter(bool raw) : raw_(raw) {}

    template <class F>
    void feed(std::string_view data, F&& emit) {
        for (char c : data) {
            if (c == '\n' || (c == '\r' && !raw_)) {
                end_line(emit);
            } else {
                pending_ += c;
            }
        }
    }
    // The last line, when the stream ended without a line end.
    template <class F>
    void flush(F&& emit) {
        if (!pending_.empty()) end_line(emit);
    }

private:
    template <class F>
    void end_line(F&& emit) {
        if (pending_.empty() && !raw_) return;
        std::string line;
        line.swap(pending_);
        emit(std::string_view(line));
    }

    bool raw_;
    std::string pending_;
};

// The wake-up of a run whose job's stop was requested: a descriptor that the
// stop callback (on the thread that requests the stop) makes readable, so
// that the thread that owns the child does the ending itself, before the
// child is reaped.
class StopSignal {
public:
    explicit StopSignal(const std::stop_token& stop) {
        if (!stop.stop_possible()) return;
        fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
        callback_.emplace(stop, Wake{fd_});
    }
    ~StopSignal() {
        callback_.reset();  // no callback may write once the descriptor is gone
        if (fd_ >= 0) ::close(fd_);
    }
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    [[nodiscard]] int fd() const { return fd_; }

private:
    struct Wake {
        int fd;
        void operator()() const noexcept {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
        }
    };
    int fd_ = -1;
    std::optional<std::stop_callback<Wake>> callback_;
};

StopRequested stopped_child(const std::string& program) {
    return StopRequested("Stopped " + program + ": the work it was part of was cancelled.");
}

}  // namespace

// The argument vector of a program and its words, with the pointers exec
// takes; the pointers stay valid as long as the value.
class ArgumentVector {
public:
    ArgumentVector(const std::string& program, const std::vector<std::string>& words) {
        words_.reserve(words.size() + 1);
        words_.push_back(program);
        words_.insert(words_.end(), words.begin(), words.end());
        pointers_.reserve(words_.size() + 1);
        for (auto& word : words_) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    ArgumentVector(const ArgumentVector&) = delete;
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    [[nodiscard]] char* const* data() const { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

void refuse_when_ending(const std::string& program) {
    if (children_ending()) {
        throw ChildProcessError("Not starting " + program +
                                ": the run is being stopped. Run the command again to finish "
                                "the remaining work.");
    }
}

// Reads a started child's output until it has ended, within the options'
// limits; the child's write ends of the pipes are closed already.
ChildOutcome drive_child(const std::string& program, RunningChild& child, pid_t pid, Pipe& out,
                         Pipe* err, const std::stop_token& stop, const ChildOptions& options,
                         const ChildLineHandler& on_line) {
    ChildOutcome outcome;
    StopSignal stop_signal(stop);
    if (stop.stop_requested()) {
        child.kill_group();
        child.reap();
        throw stopped_child(program);
    }
    std::array<LineSplitter, 2> splitters{LineSplitter(options.raw_lines),
                                          LineSplitter(options.raw_lines)};
    std::array<Pipe*, 2> pipes{&out, err};
    std::array<bool, 2> open{true, err != nullptr};
    auto deliver = [&](std::size_t index) {
        const ChildStream stream = index == 0 ? ChildStream::out : ChildStream::err;
        return [&on_line, stream](std::string_view line) { on_line(stream, line); };
    };
    auto last_output = Clock::now();
    // Set once the job's stop has been seen: the child got SIGTERM and has
    // until then to go before SIGKILL.
    std::optional<Clock::time_point> stop_deadline;
    auto remaining = [](Clock::time_point until) {
        return std::max<std::chrono::milliseconds::rep>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
    };
    while (open[0] || open[1]) {
        int wait = -1;
        if (options.idle_timeout) {
            const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(
                Clock::now() - last_output);
            if (silent >= *options.idle_timeout) {
                outcome.timed_out = true;
                child.kill_group();
                outcome.status = child.reap();
                return outcome;
            }
            wait = static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                (*options.idle_timeout - silent).count(), 60 * 60 * 1000));
        }
        if (stop_deadline) {
            if (Clock::now() >= *stop_deadline) {
                child.kill_group();
                child.reap();
                throw stopped_child(program);
            }
            const int grace = static_cast<int>(remaining(*stop_deadline)) + 1;
            wait = wait < 0 ? grace : std::min(wait, grace);
        }
        std::array<pollfd, 3> fds{};
        std::array<std::size_t, 3> which{};
        nfds_t count = 0;
        for (std::size_t i = 0; i < 2; ++i) {
            if (open[i]) {
                fds[count] = {pipes[i]->read_end(), POLLIN, 0};
                which[count++] = i;
            }
        }
        if (stop_signal.fd() >= 0 && !stop_deadline) {
            fds[count] = {stop_signal.fd(), POLLIN, 0};
            which[count++] = 2;
        }
        const int ready = ::poll(fds.data(), count, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (fds[k].revents == 0) continue;
            const std::size_t i = which[k];
            if (i == 2) {
                // The job was stopped: this child goes, others run on.
                ::kill(-pid, SIGTERM);
                stop_deadline = Clock::now() + END_GRACE;
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(pipes[i]->read_end(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                splitters[i].flush(deliver(i));
                pipes[i]->close_read();
                open[i] = false;
                continue;
            }
            last_output = Clock::now();
            splitters[i].feed(std::string_view(buffer, static_cast<std::size_t>(n)), deliver(i));
        }
    }
    if (stop_deadline) {
        bool lingered = false;
        child.reap_within(std::chrono::milliseconds(remaining(*stop_deadline)), lingered);
        throw stopped_child(program);
    }
    outcome.status = child.reap_within(options.idle_timeout, outcome.timed_out);
    return outcome;
}

ChildOutcome run_child(const std::string& program, const std::vector<std::string>& words,
                       const ChildOptions& options, const ChildLineHandler& on_line) {
    Pipe out;
    std::optional<Pipe> err;
    if (!options.join_error) err.emplace();
    const ArgumentVector argv(program, words);

    refuse_when_ending(program);
    const std::stop_token stop = options.stop.stop_possible() ? options.stop : current_stop_token();
    if (stop.stop_requested()) throw stopped_child(program);
    pid_t pid = -1;
    {
        SpawnSetup setup(out, err ? &*err : nullptr);
        const int rc = ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(),
                                      argv.data(), environ);
        if (rc != 0) return ChildOutcome{.spawn_error = rc};
    }
    RunningChild child(pid);
    out.close_write();
    if (err) err->close_write();
    return drive_child(program, child, pid, out, err ? &*err : nullptr, stop, options, on_line);
}

struct WaitingChild::State {
    std::string program;
    Pipe out;
    std::optional<Pipe> err;
    int input = -1;  // our end of the child's standard input
    pid_t pid = -1;
    int spawn_error = 0;
    std::optional<RunningChild> child;
    bool finished = false;

    ~State() {
        if (input >= 0) ::close(input);
    }
};

WaitingChild::WaitingChild(const std::string& program, const std::vector<std::string>& words,
                           bool join_error)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.program = program;
    if (!join_error) state.err.emplace();
    const ArgumentVector argv(program, words);
    refuse_when_ending(program);
    // A socket rather than a pipe, so that writing to a child that has gone
    // meanwhile is an error (MSG_NOSIGNAL), never a SIGPIPE for the process.
    std::array<int, 2> sockets{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets.data()) != 0) {
        throw std::system_error(errno, std::generic_category(), "socketpair");
    }
    state.input = sockets[0];
    {
        SpawnSetup setup(state.out, state.err ? &*state.err : nullptr, sockets[1]);
        state.spawn_error = ::posix_spawnp(&state.pid, program.c_str(), setup.actions(),
                                           setup.attr(), argv.data(), environ);
    }
    ::close(sockets[1]);
    if (state.spawn_error != 0) return;
    state.child.emplace(state.pid);
    state.out.close_write();
    if (state.err) state.err->close_write();
}

WaitingChild::~WaitingChild() = default;
WaitingChild::WaitingChild(WaitingChild&&) noexcept = default;
WaitingChild& WaitingChild::operator=(WaitingChild&&) noexcept = default;

int WaitingChild::spawn_error() const {
    return state_->spawn_error;
}

bool WaitingChild::waiting() const {
    return state_->child && !state_->finished && !wait_ended(state_->pid, false);
}

ChildOutcome WaitingChild::finish(std::string_view input, const ChildOptions& options,
                                  const ChildLineHandler& on_line) {
    State& state = *state_;
    if (!state.child || state.finished) {
        throw ChildProcessError("The waiting " + state.program + " was started once already");
    }
    state.finished = true;
    const std::stop_token stop = options.stop.stop_possible() ? options.stop : current_stop_token();
    // A child that has ended meanwhile cannot read it; what it said and its
    // status tell the caller why.
    while (!input.empty()) {
        const ssize_t n = ::send(state.input, input.data(), input.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        input.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(state.input);
    state.input = -1;
    return drive_child(state.program, *state.child, state.pid, state.out,
                       state.err ? &*state.err : nullptr, stop, options, on_line);
}

void end_running_children() {
    Registry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        for (const pid_t group : r.groups) ::kill(-group, SIGTERM);
    }
    const auto deadline = Clock::now() + END_GRACE;
    for (;;) {
        {
            std::lock_guard lock(r.mutex);
            if (r.groups.empty()) return;
            if (Clock::now() >= deadline) {
                for (const pid_t group : r.groups) ::kill(-group, SIGKILL);
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void end_all_children() {
    {
        // A child that registers from now on is killed by its registration.
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.ending = true;
    }
    end_running_children();
}

bool children_ending() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.ending;
}

std::vector<int> running_child_groups() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return {r.groups.begin(), r.groups.end()};
}

void reset_child_ending_for_testing() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.ending = false;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
    const auto runnable = [](const std::filesystem::path& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        const std::filesystem::path path(name);
        return runnable(path) ? std::optional(path) : std::nullopt;
    }
    const char* search_path = std::getenv("PATH");
    std::string_view folders = search_path != nullptr ? search_path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        // An empty entry stands for the current folder, as for the shell.
        const std::filesystem::path candidate =
            std::filesystem::path(folder.empty() ? "." : std::string(folder)) / std::string(name);
        if (runnable(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

}  // namespace tunara
