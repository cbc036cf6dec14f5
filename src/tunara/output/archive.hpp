#pragma once
// The archive file: the song links of earlier downloads, so that a later run
// skips them. One link a line, UTF-8, kept sorted and free of duplicates.
//
//   Archive archive;
//   archive.load(path);                    // false: no archive yet
//   if (!archive.contains(*song.url)) ...;
//   archive.add(*song.url);
//   archive.save(path);

#include <cstddef>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tunara {

struct Archive {
    // Sorted by code points, which is the order save writes them in.
    std::set<std::string, std::less<>> entries{};

    [[nodiscard]] bool contains(std::string_view entry) const { return entries.contains(entry); }
    // True when the entry was new.
    bool add(std::string entry) { return entries.insert(std::move(entry)).second; }
    [[nodiscard]] std::size_t size() const { return entries.size(); }

    // Replaces the entries by the file's lines, each with its surrounding
    // white space cut; a blank line is kept as an empty entry. Returns false,
    // leaving the entries alone, when the file does not exist. An unreadable
    // file fails with FileError.
    bool load(const std::filesystem::path& file);

    // Writes every entry, each ended by a line break, replacing the file
    // atomically, and returns true. Fails with FileError.
    bool save(const std::filesystem::path& file) const;
};

}  // namespace tunara
