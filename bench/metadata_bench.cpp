// Writing and reading the tags of one song, per container, on a one-second
// tone: the work the pipeline does for every song it finishes and the meta
// operation and the known-songs scan do for every file on disk. Reported as
// files per second of the whole process's CPU time, the cover host's thread
// included (items_per_second): files per second per core. One thread works;
// its wall time is longer than that only when other work shares the cores.
//
// The song carries what a full Spotify lookup gives, plain lyrics and a
// 100 kB cover, which embed_metadata fetches from a loopback host the way it
// fetches a real one. Each write starts from a fresh copy of the untagged
// file, as the pipeline's does (the copy is not timed); each read is of a
// file tagged once beforehand.

#include "support/fake_http_server.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/child_process.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tunara::test::FakeHttpServer;
using tunara::test::FakeRequest;
using tunara::test::FakeResponse;

constexpr std::size_t COVER_SIZE = 100 * 1024;

// Bytes that start and end like a JPEG picture, random in between (so that
// nothing on the way can shrink them).
std::string cover_bytes() {
    std::string bytes = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11);
    std::mt19937 random(7);
    while (bytes.size() < COVER_SIZE - 2) bytes.push_back(static_cast<char>(random() & 0xFF));
    return bytes + "\xFF\xD9";
}

class Workspace {
public:
    Workspace() : cover_(cover_bytes()) {
        host_.route("GET", "/cover.jpg",
                    [this](const FakeRequest&) { return FakeResponse::text(cover_, 200, "image/jpeg"); });
    }

    // The untagged tone of that container, made once.
    const fs::path& original(const std::string& encoding) {
        auto found = originals_.find(encoding);
        if (found != originals_.end()) return found->second;
        static const std::map<std::string, std::vector<std::string>> codecs = {
            {"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}}, {"m4a", {"-c:a", "aac", "-b:a", "128k", "-f", "ipod"}},
            {"flac", {"-c:a", "flac"}}, {"ogg", {"-c:a", "libvorbis"}},
            {"opus", {"-c:a", "libopus", "-b:a", "96k"}}, {"wav", {"-c:a", "pcm_s16le"}},
        };
        const fs::path file = folder_.path() / ("tone." + encoding);
        std::vector<std::string> words = {"-nostdin", "-v", "error", "-y", "-f", "lavfi",
                                          "-i", "sine=frequency=440:duration=1", "-map_metadata", "-1"};
        const auto& codec = codecs.at(encoding);
        words.insert(words.end(), codec.begin(), codec.end());
        words.push_back(file.string());
        std::string output;
        const auto outcome = tunara::run_child("ffmpeg", words, {.join_error = true},
                                               [&](tunara::ChildStream, std::string_view line) {
                                                   output.append(line).push_back('\n');
                                               });
        if (outcome.spawn_error != 0 || outcome.status != 0) {
            throw std::runtime_error("ffmpeg could not make " + file.string() + ": " + output);
        }
        return originals_.emplace(encoding, file).first->second;
    }

    // A file of that container with the song's tags in it, made once.
    const fs::path& tagged(const std::string& encoding) {
        auto found = tagged_.find(encoding);
        if (found != tagged_.end()) return found->second;
        const fs::path file = folder_.path() / ("tagged." + encoding);
        fs::copy_file(original(encoding), file, fs::copy_options::overwrite_existing);
        tunara::embed_metadata(file, song());
        return tagged_.emplace(encoding, file).first->second;
    }

    [[nodiscard]] fs::path scratch(const std::string& encoding) const {
        return folder_.path() / ("work." + encoding);
    }

    const tunara::Song& song() {
        if (!song_) {
            tunara::Song song;
            song.name = "Paper Lanterns";
            song.artists = std::vector<std::string>{"The Lamplighters", "Mira Vance"};
            song.artist = "The Lamplighters";
            song.genres = std::vector<std::string>{"indie folk", "chamber pop"};
            song.disc_number = 1;
            song.disc_count = 1;
            song.album_name = "Night Ferries";
            song.album_artist = "The Lamplighters";
            song.duration = 214;
            song.year = 2019;
            song.date = "2019-04-12";
            song.track_number = 3;
            song.tracks_count = 11;
            song.explicit_ = false;
            song.publisher = "Harbour Records";
            song.url = "https://open.spotify.com/track/5Xq1pLnT0aB2cD3eF4gH5i";
            song.isrc = "GBAYE1900123";
            song.song_id = "5Xq1pLnT0aB2cD3eF4gH5i";
            song.cover_url = host_.url("/cover.jpg");
            song.copyright_text = "2019 Harbour Records";
            song.download_url = "https://music.youtube.com/watch?v=aB3dE5fG7hI";
            song.popularity = 57;
            std::string lyrics;
            for (int line = 0; line < 40; ++line) {
                lyrics += "Paper lanterns on the water, line " + std::to_string(line) + "\n";
            }
            song.lyrics = lyrics;
            song_ = song;
        }
        return *song_;
    }

private:
    tunara::test::TempDir folder_;
    std::string cover_;
    FakeHttpServer host_;
    std::map<std::string, fs::path> originals_;
    std::map<std::string, fs::path> tagged_;
    std::optional<tunara::Song> song_;
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

void BM_EmbedMetadata(benchmark::State& state, const std::string& encoding) {
    auto& space = workspace();
    const fs::path& original = space.original(encoding);
    const fs::path work = space.scratch(encoding);
    const tunara::Song& song = space.song();
    for (auto _ : state) {
        state.PauseTiming();
        fs::copy_file(original, work, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        tunara::embed_metadata(work, song);
    }
    const auto values = tunara::get_file_metadata(work);
    if (!values || (*values)["album_art"].is_null() != (encoding == "wav")) {
        state.SkipWithError("the cover did not reach the file");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadMetadata(benchmark::State& state, const std::string& encoding) {
    auto& space = workspace();
    const fs::path& file = space.tagged(encoding);
    for (auto _ : state) {
        auto values = tunara::get_file_metadata(file);
        benchmark::DoNotOptimize(values);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_EmbedMetadata, mp3, std::string("mp3"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_EmbedMetadata, m4a, std::string("m4a"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_EmbedMetadata, flac, std::string("flac"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_EmbedMetadata, ogg, std::string("ogg"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_EmbedMetadata, opus, std::string("opus"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_EmbedMetadata, wav, std::string("wav"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ReadMetadata, mp3, std::string("mp3"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ReadMetadata, m4a, std::string("m4a"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ReadMetadata, flac, std::string("flac"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ReadMetadata, ogg, std::string("ogg"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ReadMetadata, opus, std::string("opus"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ReadMetadata, wav, std::string("wav"))->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
