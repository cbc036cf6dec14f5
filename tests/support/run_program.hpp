#pragma once
// Runs a program as a child process and collects what it prints.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tunara::test {

struct ProgramResult {
    int status = -1;   // exit status, or 128 + signal number
    std::string out;   // standard output
    std::string err;   // standard error
};

struct ProgramOptions {
    std::string input{};                                 // fed to standard input
    std::map<std::string, std::string> environment{};    // added to or replacing the current one
    std::optional<std::filesystem::path> working_directory{};
    // Words run in front of the program, which then comes as their next
    // argument (a program that runs another one in some other setting).
    std::vector<std::string> launcher{};
};

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const ProgramOptions& options = {});

// Runs the tunara executable built with these tests.
ProgramResult run_tunara(const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// Starts a program in the background with its standard output and error
// both written to `output` (a file, so that the child never blocks on a
// full pipe) and standard input closed. Returns its process id.
pid_t start_program(const std::string& program, const std::vector<std::string>& args,
                    const std::filesystem::path& output, const ProgramOptions& options = {});
pid_t start_tunara(const std::vector<std::string>& args, const std::filesystem::path& output,
                   const ProgramOptions& options = {});

// Waits for a started program to end: its exit status, or 128 + signal number.
int wait_program(pid_t pid);

}  // namespace tunara::test
