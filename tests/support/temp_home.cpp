/*
 * Gives tests throwaway folders, one kind of which also takes over the home variables, and small
 * helpers for reading files and text. Folders are made in the constructors and removed in the
 * destructors, where errors are ignored.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tunara::test {
namespace {

std::optional<std::string> get_env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// An unset variable goes back to unset rather than to an empty string.
void restore_env(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

std::filesystem::path make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tunara-test-XXXXXX").string();
    // Replaces the X's of the pattern in place, so the string then holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    return pattern;
}

}  // namespace

// The old values are read in the initializers, before the body changes the environment.
TempHome::TempHome()
    : path_(make_temp_dir()), old_home_(get_env("HOME")), old_xdg_(get_env("XDG_DATA_HOME")) {
    ::setenv("HOME", path_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
}

TempHome::~TempHome() {
    restore_env("HOME", old_home_);
    restore_env("XDG_DATA_HOME", old_xdg_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace tunara::test
