/*
 * Reads and writes a set of text entries kept one to a line. load builds the set from text already
 * in memory, so a file that cannot be read leaves the earlier entries in place. save joins the set
 * in its sorted order and passes the finished text on in one piece.
 */
#include "tunara/output/archive.hpp"

#include "tunara/base/files.hpp"
#include "tunara/base/text.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tunara {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannot_read(const fs::path& file, const std::string& reason) {
    throw FileError("Cannot read the archive file " + file.string() + ": " + reason +
                    ". Give the path of a readable text file.");
}

}  // namespace

bool Archive::load(const fs::path& file) {
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (status.type() == fs::file_type::not_found) return false;
    // A missing file can set error as well, so not_found has to be tested before this line.
    if (error) cannot_read(file, error.message());
    if (fs::is_directory(status)) cannot_read(file, "it is a folder");
    std::ifstream in(file, std::ios::binary);
    if (!in) cannot_read(file, std::strerror(errno));
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) cannot_read(file, std::strerror(errno));

    entries.clear();
    // text.back() below needs at least one character.
    if (text.empty()) return true;
    // A line break ends its line; it does not open an empty one after it.
    const std::string_view lines =
        text.back() == '\n' ? std::string_view(text).substr(0, text.size() - 1) : text;
    // Lines that are equal once trimmed collapse into one entry.
    for (const auto line : split(lines, '\n')) entries.emplace(trim(line));
    return true;
}

bool Archive::save(const fs::path& file) const {
    std::string text;
    for (const auto& entry : entries) {
        text += entry;
        text += '\n';
    }
    write_file_atomically(file, text);
    return true;
}

}  // namespace tunara
