/*
 * Runs a function under the sampling profiler and turns the samples into a text report, or just
 * runs it and writes a notice when the build has no profiler. Samples go to a temporary file
 * first; once sampling has stopped, an external reader converts them, and the raw samples become
 * the report if that fails.
 */
#include "tunara/console/profiler.hpp"

#include "tunara/base/files.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifdef TUNARA_HAVE_PROFILER
#include <gperftools/profiler.h>
#endif

// POSIX leaves this declaration to the program; it passes the parent's environment on to the
// reader.
extern char** environ;

namespace tunara {
namespace fs = std::filesystem;

// Only a build with the profiler has samples to read.
#ifdef TUNARA_HAVE_PROFILER
namespace {

// Turns the raw samples into the text report with the profiler's reader;
// false when the reader is missing or fails.
bool write_text_report(const fs::path& samples, const fs::path& report) {
    // The reader needs the program file as well as the samples to turn recorded addresses into
    // function names.
    const auto program = running_program_path();
    if (!program) {
        return false;
    }
    const fs::path& executable = *program;
    std::error_code error;
    // The reader writes to a ".part" name that is renamed only on success, so failed output never
    // replaces an earlier report.
    fs::path partial = report;
    partial += ".part";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, partial.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {"google-pprof", "--text", "--nodecount=1000000",
                                      executable.string(), samples.string()};
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change until the spawn is done.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order of the tests matters: child is a valid process id only if the spawn succeeded, and
    // status means something only after waitpid returned that id.
    const bool ok = spawned == 0 && ::waitpid(child, &status, 0) == child &&
                    WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        fs::remove(partial, error);
        return false;
    }
    fs::rename(partial, report, error);
    return !error;
}

}  // namespace
#endif

bool profiler_available() {
#ifdef TUNARA_HAVE_PROFILER
    return true;
#else
    return false;
#endif
}

void run_profiled(const fs::path& report, const std::function<void()>& body) {
#ifdef TUNARA_HAVE_PROFILER
    // The process id keeps simultaneous runs apart: process 4321 uses
    // "tunara-profile-4321.samples".
    const fs::path samples = fs::temp_directory_path() /
                             ("tunara-profile-" + std::to_string(::getpid()) + ".samples");
    ProfilerStart(samples.c_str());
    try {
        body();
    } catch (...) {
        ProfilerStop();
        std::error_code ignored;
        fs::remove(samples, ignored);
        throw;
    }
    // Sampling must end before the file is read, since stopping writes out the samples still
    // buffered.
    ProfilerStop();
    std::error_code ignored;
    if (!write_text_report(samples, fs::absolute(report))) {
        // Without the reader the raw samples are still worth keeping.
        fs::copy_file(samples, report, fs::copy_options::overwrite_existing, ignored);
    }
    fs::remove(samples, ignored);
#else
    // An exception from body skips the notice, just as it skips the report in a profiling build.
    body();
    std::ofstream(report, std::ios::trunc)
        << "This build of tunara has no profiler; rebuild with TUNARA_PROFILER=ON.\n";
#endif
}

}  // namespace tunara
