/*
 * Gives the fuzz targets their text views, scratch files and fixed song. Input bytes are viewed in
 * place, so a view lasts only as long as the fuzzer's buffer. Files go below one temporary folder
 * that all inputs of a process share, so a target replaces what an earlier input left under the
 * same name. Broken rules and failed set-up steps end in std::abort, which no catch block of a
 * target can swallow.
 */
#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace tunara {
namespace {

namespace fs = std::filesystem;

class Folder {
public:
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tunara-fuzz-XXXXXX";
        // mkdtemp overwrites the six X characters in place, so pattern must be a writable string
        // and holds the real folder name only after this call.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("tunara fuzz: cannot make a temporary folder");
            std::abort();
        }
        path_ = pattern;
    }
    ~Folder() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would terminate the process.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

std::string_view fuzz_text(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string_view()
                     : std::string_view(reinterpret_cast<const char*>(data), size);
}

std::pair<std::string_view, std::string_view> split_first_line(std::string_view text) {
    const auto end = text.find('\n');
    // "a\nb\nc" gives "a" and "b\nc"; "a\n" and "a" both give "a" and nothing.
    if (end == std::string_view::npos) return {text, {}};
    return {text.substr(0, end), text.substr(end + 1)};
}

const fs::path& fuzz_folder() {
    static const Folder folder;
    return folder.path();
}

fs::path fuzz_file(std::string_view name, std::string_view bytes) {
    const fs::path path = fuzz_folder() / name;
    // The name may itself hold folders, as "cache/.spotify_cache" does.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested after close, since buffered bytes may fail to reach the disk only then.
    fuzz_check(static_cast<bool>(out), "the fuzz target could not write its input file");
    return path;
}

void fuzz_check(bool holds, std::string_view what) {
    if (holds) return;
    // The view need not end in a null byte, so the precision bounds what is printed.
    std::fprintf(stderr, "tunara fuzz check failed: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::abort();
}

FuzzHome::FuzzHome()
    : home_("HOME", (fuzz_folder() / "home").string()), data_home_("XDG_DATA_HOME", std::nullopt) {
    fs::create_directories(fuzz_folder() / "home");
}

const Song& fuzz_song() {
    // The lyrics targets dereference name and artists untested, so both must stay set.
    static const Song song = [] {
        Song s;
        s.name = "Harbor Lights";
        s.artists = std::vector<std::string>{"Wren Halloway", "Ines Calder"};
        s.artist = "Wren Halloway";
        s.genres = std::vector<std::string>{"indie folk"};
        s.disc_number = 1;
        s.disc_count = 1;
        s.album_name = "Tidal Atlas";
        s.album_artist = "Wren Halloway";
        s.duration = 215;
        s.year = 2020;
        s.date = "2020-05-14";
        s.track_number = 3;
        s.tracks_count = 12;
        s.song_id = "4uLU6hMCjMI75M1A2tKUQC";
        s.explicit_ = false;
        s.url = "https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC";
        s.isrc = "USRC17607839";
        s.popularity = 50;
        return s;
    }();
    return song;
}

}  // namespace tunara
