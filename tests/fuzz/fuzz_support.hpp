#pragma once
// What the fuzz targets share: the bytes as text, a folder of their own for
// the files they write, checks of what must hold for any input, and the
// song that found recordings are scored against.

#include "tunara/types/song.hpp"

#include "support/scoped_env.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

namespace tunara {

std::string_view fuzz_text(const std::uint8_t* data, std::size_t size);

// The text before the first line break and the text after it (all of the
// text and nothing when it has none): targets that take a few values read
// them as lines.
std::pair<std::string_view, std::string_view> split_first_line(std::string_view text);

// A folder of this process, made on first use and removed when the process
// ends.
const std::filesystem::path& fuzz_folder();
// Writes the bytes to that name below fuzz_folder(), replacing the file.
std::filesystem::path fuzz_file(std::string_view name, std::string_view bytes);

// Stops the process with the message when something that must hold for any
// input does not, so that the fuzzer keeps the input as a crash.
void fuzz_check(bool holds, std::string_view what);

// While it lives, the program directory (config.json, the Spotify caches)
// is <fuzz_folder()>/home/.tunara: HOME points there, XDG_DATA_HOME is unset.
class FuzzHome {
public:
    FuzzHome();

private:
    test::ScopedEnv home_;
    test::ScopedEnv data_home_;
};

// A complete song, for the targets that score found recordings.
const Song& fuzz_song();

}  // namespace tunara
