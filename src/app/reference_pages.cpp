// Writes the manual page and the shell completions into the folder named by
// its one argument; the build runs it, so they follow the option table.

#include "tunara/base/files.hpp"
#include "tunara/config/manual_page.hpp"
#include "tunara/config/shell_completion.hpp"

#include <exception>
#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        tunara::write_file_atomically(folder / "tunara.1", tunara::manual_page(), 0644);
        tunara::write_file_atomically(folder / "tunara.bash", tunara::bash_completion(), 0644);
        tunara::write_file_atomically(folder / "_tunara", tunara::zsh_completion(), 0644);
        tunara::write_file_atomically(folder / "tunara.fish", tunara::fish_completion(), 0644);
    } catch (const std::exception& error) {
        std::cerr << "Cannot write the manual page and completions: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
