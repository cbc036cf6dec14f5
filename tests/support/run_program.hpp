#pragma once
// Runs a program as a child process and collects what it prints.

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
};

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const ProgramOptions& options = {});

// Runs the tunara executable built with these tests.
ProgramResult run_tunara(const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

}  // namespace tunara::test
