#include "support/run_program.hpp"

#include "tunara/net/endpoints.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace tunara::test {
namespace {

// A descriptor of -1 means closed, which makes a second call harmless and tells the poll loop to
// leave it out.
void close_fd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The current environment with the options' variables added or replaced.
std::vector<std::string> environment_of(const ProgramOptions& options) {
    // The map keeps one value per name, so an option replaces an inherited variable. Entries split
    // at the first "=": "A=b=c" becomes A with the value "b=c".
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        const auto eq = text.find('=');
        if (eq != std::string::npos) environment[text.substr(0, eq)] = text.substr(eq + 1);
    }
    for (const auto& [key, value] : options.environment) environment[key] = value;
    std::vector<std::string> env_text;
    for (const auto& [key, value] : environment) env_text.push_back(key + "=" + value);
    return env_text;
}

// Start-up probes YouTube Music and operations ask Spotify and the rest;
// unless a test points a service at a fake, it meets a closed loopback
// port, never the real service.
ProgramOptions tunara_options(const ProgramOptions& options) {
    ProgramOptions with_defaults = options;
    for (const auto& info : endpoint_table()) {
        // try_emplace keeps an address the test has set. As options win over the inherited
        // environment, the closed port also replaces a variable set in the shell that runs the
        // tests.
        with_defaults.environment.try_emplace(std::string(info.variable), "http://127.0.0.1:9");
    }
    return with_defaults;
}

// The words to execute: the launcher's, then the program and its arguments.
std::vector<std::string> command_of(const std::string& program,
                                    const std::vector<std::string>& args,
                                    const ProgramOptions& options) {
    std::vector<std::string> words = options.launcher;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// The program's words and environment as execve takes them, made before
// the fork: the child of a process with threads may only call
// async-signal-safe functions, and an allocation there waits forever for an
// allocator lock that another thread held at the fork (the sanitizers'
// allocators have no fork handlers).
class ExecArguments {
public:
    ExecArguments(const std::string& program, const std::vector<std::string>& args,
                  const ProgramOptions& options)
        : words_(command_of(program, args, options)), env_text_(environment_of(options)) {
        for (auto& w : words_) argv_.push_back(w.data());
        argv_.push_back(nullptr);
        for (auto& e : env_text_) envp_.push_back(e.data());
        envp_.push_back(nullptr);
        if (options.working_directory) working_directory_ = options.working_directory->string();
    }

    // In the forked child: moves to the working folder and replaces the
    // process with the program; never returns.
    [[noreturn]] void exec_in_child() const {
        if (working_directory_ && ::chdir(working_directory_->c_str()) != 0) ::_exit(127);
        ::execve(argv_[0], argv_.data(), envp_.data());
        ::_exit(127);
    }

private:
    std::vector<std::string> words_;
    std::vector<std::string> env_text_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
    std::optional<std::string> working_directory_;
};

// The first report a sanitizer wrote into the text, from its heading on;
// empty when there is none. A report must fail the test even when the status
// it ends the program with is one the test expects (1, for an error).
std::string_view sanitizer_report(std::string_view text) {
    // "ERROR: AddressSanitizer: ...", "WARNING: ThreadSanitizer: ...",
    // "ERROR: LeakSanitizer: ...", and UndefinedBehaviorSanitizer's own form.
    for (const std::string_view heading :
         {"Sanitizer: ", "Sanitizer:DEADLYSIGNAL", ": runtime error: "}) {
        const auto at = text.find(heading);
        if (at == std::string_view::npos) continue;
        const auto line_end = text.rfind('\n', at);
        return text.substr(line_end == std::string_view::npos ? 0 : line_end + 1);
    }
    return {};
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const ProgramOptions& options) {
    // Close-on-exec, so that a program another thread starts meanwhile does
    // not inherit these ends and hold this program's output open.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
        ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const ExecArguments exec(program, args, options);

    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(in_pipe[0], STDIN_FILENO);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
            ::close(fd);
        }
        exec.exec_in_child();
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
    ::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    if (options.input.empty()) close_fd(in_fd);

    ProgramResult result;
    while (out_fd >= 0 || err_fd >= 0) {
        pollfd fds[3];
        int count = 0;
        if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
        if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
        if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
        if (::poll(fds, count, 60000) <= 0) break;
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == in_fd) {
                const auto n = ::write(in_fd, options.input.data() + written,
                                       options.input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                if (n < 0 || written == options.input.size()) close_fd(in_fd);
                continue;
            }
            char buffer[4096];
            const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                if (fds[i].fd == out_fd) close_fd(out_fd); else close_fd(err_fd);
                continue;
            }
            (fds[i].fd == out_fd ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        }
    }
    close_fd(in_fd);
    close_fd(out_fd);
    close_fd(err_fd);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (const auto report = sanitizer_report(result.err); !report.empty()) {
        ADD_FAILURE() << program << " (status " << result.status << ") reported:\n" << report;
    }
    return result;
}

ProgramResult run_tunara(const std::vector<std::string>& args, const ProgramOptions& options) {
    return run_program(TUNARA_EXECUTABLE, args, tunara_options(options));
}

pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& output, const ProgramOptions& options) {
    const ExecArguments exec(program, args, options);
    const int out_fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out_fd < 0) throw std::runtime_error("cannot write " + output.string() + ": " + std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out_fd);
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(out_fd, STDOUT_FILENO);
        ::dup2(out_fd, STDERR_FILENO);
        exec.exec_in_child();
    }
    ::close(out_fd);
    return child;
}

pid_t start_tunara(const std::vector<std::string>& args, const std::filesystem::path& output,
                   const ProgramOptions& options) {
    return start_program(TUNARA_EXECUTABLE, args, output, tunara_options(options));
}

int wait_program(pid_t pid) {
    int status = 0;
    // An interrupted wait is repeated; other errors throw, such as waiting for a child that was
    // already reaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tunara::test
