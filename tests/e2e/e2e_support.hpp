#pragma once
// What the end-to-end suites need around a fake world: running the built
// tunara against it in a home and a music folder of its own, and judging the
// files it leaves with programs other than tunara (mutagen reads the tags,
// ffmpeg decodes the audio), so that tunara's own reader cannot hide a fault
// of its writer.

#include "fake_world/fake_world.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"

#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara::test {

// The tags of an audio file as mutagen reads them, by common names:
// "title", "artist", "album", "albumartist", "tracknumber", "date", "isrc",
// "lyrics" (each a list of texts), plus whether a cover picture is in it.
struct FileTags {
    std::map<std::string, std::vector<std::string>> values;
    bool cover = false;
    double seconds = 0;  // the audio's length by its headers

    [[nodiscard]] std::string first(const std::string& key) const {
        const auto found = values.find(key);
        return found == values.end() || found->second.empty() ? std::string() : found->second.front();
    }
};

inline constexpr const char* MUTAGEN_READER = R"PY(
import json, sys
import mutagen
f = mutagen.File(sys.argv[1])
if f is None:
    print("null"); sys.exit(0)
out = {"values": {}, "cover": False, "seconds": float(getattr(f.info, "length", 0) or 0)}
def put(key, values):
    if not isinstance(values, (list, tuple)): values = [values]
    out["values"].setdefault(key, []).extend(str(v) for v in values)
tags = f.tags
kind = type(f).__name__
if tags is None:
    pass
elif hasattr(tags, "getall"):
    names = {"TIT2": "title", "TPE1": "artist", "TALB": "album", "TPE2": "albumartist",
             "TRCK": "tracknumber", "TDRC": "date", "TSRC": "isrc"}
    for frame in tags.values():
        if frame.FrameID == "APIC": out["cover"] = True
        elif frame.FrameID == "USLT": put("lyrics", frame.text)
        elif frame.FrameID in names: put(names[frame.FrameID], frame.text)
elif kind == "MP4":
    names = {"\xa9nam": "title", "\xa9ART": "artist", "\xa9alb": "album", "aART": "albumartist",
             "\xa9day": "date", "\xa9lyr": "lyrics"}
    for key, value in tags.items():
        if key == "covr": out["cover"] = len(value) > 0
        elif key == "trkn": put("tracknumber", ["%d/%d" % tuple(v) for v in value])
        elif key in names: put(names[key], value)
        elif key.upper().endswith(":ISRC"): put("isrc", [bytes(v).decode() for v in value])
else:
    for key, value in tags.items():
        key = key.lower()
        if key == "metadata_block_picture": out["cover"] = True
        else: put(key, value)
    if getattr(f, "pictures", None): out["cover"] = True
print(json.dumps(out))
)PY";

// Reads a file's tags with mutagen; nullopt when mutagen does not know the
// file at all.
inline std::optional<FileTags> read_tags(const std::filesystem::path& file) {
    const ProgramResult result = run_program("/usr/bin/python3", {"-c", MUTAGEN_READER, file.string()});
    if (result.status != 0) return std::nullopt;
    const auto answer = nlohmann::json::parse(result.out, nullptr, false);
    if (!answer.is_object()) return std::nullopt;
    FileTags tags;
    for (const auto& [key, values] : answer["values"].items()) {
        tags.values[key] = values.get<std::vector<std::string>>();
    }
    tags.cover = answer.value("cover", false);
    tags.seconds = answer.value("seconds", 0.0);
    return tags;
}

// Whether ffmpeg decodes every packet of the file's audio without a
// complaint: a file cut short or left half-written does not.
inline bool decodes_fully(const std::filesystem::path& file) {
    const ProgramResult result = run_program(
        "/usr/bin/env", {"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", file.string(), "-map", "0:a",
                         "-f", "null", "-"});
    return result.status == 0 && result.err.empty();
}

// The container's format names as ffprobe reports them ("mp3", "flac",
// "ogg", "mov,mp4,m4a,3gp,3g2,mj2", "wav").
inline std::string container_of(const std::filesystem::path& file) {
    const ProgramResult result = run_program(
        "/usr/bin/env", {"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of",
                         "default=noprint_wrappers=1:nokey=1", file.string()});
    std::string name = result.out;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

// The audio files of a folder (not its side files), by file name.
inline std::set<std::string> audio_files(const std::filesystem::path& folder) {
    static const std::set<std::string> audio = {".mp3", ".flac", ".ogg", ".opus", ".m4a", ".wav"};
    std::set<std::string> names;
    if (!std::filesystem::is_directory(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (audio.contains(entry.path().extension().string())) names.insert(entry.path().filename().string());
    }
    return names;
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// tunara in a home of its own, writing below a music folder of its own,
// with every service in the world. Spotify's credentials are added.
class WorldRun {
public:
    explicit WorldRun(const FakeWorld& world) : world_(world) {}

    [[nodiscard]] const std::filesystem::path& music() const { return music_.path(); }
    [[nodiscard]] const std::filesystem::path& home() const { return home_.path(); }
    [[nodiscard]] std::filesystem::path in_music(const std::string& name) const { return music_.path() / name; }

    [[nodiscard]] ProgramOptions options() const {
        return {.environment = world_.environment(), .working_directory = music_.path()};
    }
    [[nodiscard]] std::vector<std::string> with_credentials(std::vector<std::string> args) const {
        for (auto& word : FakeWorld::credential_args()) args.push_back(word);
        return args;
    }
    ProgramResult tunara(const std::vector<std::string>& args) const {
        return run_tunara(with_credentials(args), options());
    }

private:
    const FakeWorld& world_;
    TempHome home_;
    TempDir music_;
};

// Spotify in trouble for the life of the object: every request of a path
// that starts with the prefix gets the answer (FakeSpotify::set_outage).
// The worlds outlive single tests, so the outage ends however a test does.
class SpotifyOutage {
public:
    SpotifyOutage(FakeWorld& world, std::string_view path_prefix, FakeResponse answer)
        : spotify_(world.spotify()) {
        spotify_.set_outage(path_prefix, std::move(answer));
    }
    ~SpotifyOutage() { spotify_.clear_faults(); }
    SpotifyOutage(const SpotifyOutage&) = delete;
    SpotifyOutage& operator=(const SpotifyOutage&) = delete;

private:
    FakeSpotify& spotify_;
};

// The processes whose command line mentions the text (a run's home folder
// names every child that run started).
inline std::vector<pid_t> processes_mentioning(const std::string& text) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmdline;
        if (FILE* in = std::fopen((entry.path() / "cmdline").c_str(), "rb")) {
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
                cmdline.append(buffer, n);
            std::fclose(in);
        }
        if (cmdline.find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// The extraction and conversion children of a killed run run in process
// groups of their own; they end once they lose their reader, and the ones
// that hang on (started by that run) are ended here.
inline void wait_for_orphans(const std::filesystem::path& home) {
    using std::chrono::milliseconds;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (processes_mentioning(home.string()).empty()) return;
        std::this_thread::sleep_for(milliseconds(50));
    }
    for (const pid_t pid : processes_mentioning(home.string())) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(milliseconds(200));
}

}  // namespace tunara::test
