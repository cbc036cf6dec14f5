#pragma once
// A downloader whose outside world is fake: the search provider answers with
// a fixed link, the download provider copies a prepared file into the
// temporary folder, the lyrics provider answers from a table and "ffmpeg" is
// a shell script that records its arguments and writes a prepared sample of
// the output format (or fails, or writes garbage). Audio samples are made
// once with the real ffmpeg, so that the tag writers get real files.
//
//   PipelineTest: settings() -> downloader() -> song("a") -> run(song)

#include "support/log_capture.hpp"
#include "support/media_server.hpp"
#include "support/songs.hpp"
#include "support/temp_home.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/download/progress_log.hpp"
#include "tunara/providers/audio/base.hpp"
#include "tunara/providers/lyrics/base.hpp"
#include "tunara/config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tunara::test {

namespace pipeline_fs = std::filesystem;

// A short tone in m4a or mp3, made once per process.
inline const pipeline_fs::path& sample_audio(const std::string& format) {
    static TempDir folder;
    static std::mutex mutex;
    static std::map<std::string, pipeline_fs::path> made;
    std::lock_guard lock(mutex);
    auto it = made.find(format);
    if (it != made.end()) return it->second;
    const pipeline_fs::path file = folder.path() / ("sample." + format);
    make_test_audio(file, format, 1.0);
    return made.emplace(format, file).first->second;
}

// The names in a folder, sorted (none for a missing folder).
inline std::vector<std::string> files_in(const pipeline_fs::path& folder) {
    std::vector<std::string> files;
    if (!pipeline_fs::exists(folder)) return files;
    for (const auto& entry : pipeline_fs::directory_iterator(folder)) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What the fake source hands out for one download link.
struct FakeDownload {
    std::string id = "vid1";
    std::string ext = "m4a";
    std::optional<double> abr{};
    std::string json = "{}";
    // Called inside the download (after the file is in place).
    std::function<void()> during{};
    // Thrown instead of downloading.
    std::function<void()> fail{};
};

// Shared by the downloader's download providers and the test.
struct FakeSource {
    std::mutex mutex;
    std::map<std::string, FakeDownload> downloads;
    std::vector<std::string> downloaded;  // links, in order
    std::atomic<int> in_flight{0};
    std::atomic<int> most_in_flight{0};

    FakeDownload find(const std::string& url) {
        std::lock_guard lock(mutex);
        auto it = downloads.find(url);
        return it == downloads.end() ? FakeDownload{} : it->second;
    }
};

class FakeDownloadProvider : public AudioProvider {
public:
    explicit FakeDownloadProvider(std::shared_ptr<FakeSource> source)
        : source_(std::move(source)) {}

    MediaInfo get_download_metadata(const std::string& url, bool download) override {
        const FakeDownload plan = source_->find(url);
        {
            std::lock_guard lock(source_->mutex);
            source_->downloaded.push_back(url);
        }
        if (plan.fail) plan.fail();
        const int now = ++source_->in_flight;
        int most = source_->most_in_flight.load();
        while (now > most && !source_->most_in_flight.compare_exchange_weak(most, now)) {
        }
        if (download && !plan.id.empty()) {
            const auto file = get_temp_path() / (plan.id + "." + plan.ext);
            pipeline_fs::copy_file(sample_audio(plan.ext == "mp3" ? "mp3" : "m4a"), file,
                                   pipeline_fs::copy_options::overwrite_existing);
        }
        if (plan.during) plan.during();
        --source_->in_flight;
        MediaInfo info;
        info.id = plan.id;
        info.ext = plan.ext;
        info.abr = plan.abr;
        info.json = plan.json;
        return info;
    }

    std::string name() const override { return "FakeDownload"; }

private:
    std::shared_ptr<FakeSource> source_;
};

// Finds every song at the same link (or nothing).
class FakeSearchProvider : public AudioProvider {
public:
    explicit FakeSearchProvider(std::optional<std::string> url) : url_(std::move(url)) {}
    std::optional<std::string> search(const Song&, bool) override { return url_; }
    std::string name() const override { return "FakeSearch"; }

private:
    std::optional<std::string> url_;
};

class FakeLyrics : public LyricsProvider {
public:
    explicit FakeLyrics(std::optional<std::string> lyrics) : lyrics_(std::move(lyrics)) {}
    std::optional<std::string> get_lyrics(const std::string&, const std::vector<std::string>&,
                                          const LyricsOptions&) override {
        return lyrics_;
    }
    std::string name() const override { return "FakeLyrics"; }

private:
    std::optional<std::string> lyrics_;
};

// How the fake ffmpeg ends a conversion. cut_short reports a minute of
// audio converted with success but writes the one-second sample.
enum class FakeFFmpeg { sample, garbage, fail, cut_short };

class PipelineTest : public ::testing::Test {
protected:
    static constexpr const char* LINK = "https://media.test/watch?v=vid1";

    PipelineTest() {
        pipeline_fs::create_directories(music());
        source_->downloads[LINK] = FakeDownload{};
        use_ffmpeg(FakeFFmpeg::sample);
    }

    [[nodiscard]] pipeline_fs::path music() const { return home_.path() / "Music"; }
    [[nodiscard]] pipeline_fs::path ffmpeg_script() const { return home_.path() / "fake-ffmpeg"; }
    [[nodiscard]] FakeSource& source() { return *source_; }

    // The settings of a run that needs no network: m4a into Music/.
    [[nodiscard]] DownloaderOptions settings() const {
        DownloaderOptions options = DOWNLOADER_OPTIONS();
        options.audio_providers = {"youtube-music"};
        options.lyrics_providers = {};
        options.output = (music() / "{artists} - {title}.{output-ext}").string();
        options.format = "m4a";
        options.simple_tui = true;
        options.skip_album_art = true;
        options.ffmpeg = ffmpeg_script().string();
        return options;
    }

    // A downloader over the fakes, owned by the caller alone.
    std::shared_ptr<Downloader> new_downloader(DownloaderOptions options) {
        auto made = Downloader::create(std::move(options));
        made->audio_providers().clear();
        made->audio_providers().push_back(std::make_unique<FakeSearchProvider>(LINK));
        made->lyrics_providers().clear();
        made->lyrics_providers().push_back(std::make_unique<FakeLyrics>("Some lyrics"));
        auto source = source_;
        made->set_download_provider_factory(
            [source](const DownloaderOptions&) -> std::unique_ptr<AudioProvider> {
                return std::make_unique<FakeDownloadProvider>(source);
            });
        return made;
    }

    // A downloader over the fakes; progress events are recorded.
    Downloader& downloader(DownloaderOptions options) {
        downloader_ = new_downloader(std::move(options));
        downloader_->set_progress_handler(std::make_shared<ProgressLog>(
            /*web_ui=*/true, [this](const SongTracker&, const std::string& message) {
                std::lock_guard lock(events_mutex_);
                events_.push_back(message);
            }));
        return *downloader_;
    }
    Downloader& downloader() { return downloader(settings()); }

    [[nodiscard]] std::vector<std::string> events() {
        std::lock_guard lock(events_mutex_);
        return events_;
    }

    // A complete song named <title>, whose output is Music/"Artist - <title>.<format>".
    static Song song(const std::string& title = "Title") {
        Song song = make_song(title, {"Artist"}, "Album", 60, "sid-" + title);
        song.genres = std::vector<std::string>{"pop"};
        song.disc_number = 1;
        song.disc_count = 1;
        song.track_number = 1;
        song.tracks_count = 1;
        song.album_id = "album1";
        song.album_artist = "Artist";
        song.url = "https://open.spotify.com/track/" + title;
        song.year = 2020;
        song.date = "2020-01-01";
        return song;
    }

    [[nodiscard]] pipeline_fs::path output_of(const std::string& title,
                                              const std::string& format = "m4a") const {
        return music() / ("Artist - " + title + "." + format);
    }

    // Replaces the fake ffmpeg: it appends its arguments to the call log,
    // one per line with "---" after each call, then writes the output.
    void use_ffmpeg(FakeFFmpeg mode) {
        std::string body =
            "if [ \"$1\" = -version ]; then echo 'ffmpeg version 5.1.2 Copyright (c) 2000-2022'; "
            "exit 0; fi\n"
            "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + calls_file().string() + "'; "
            "out=\"$a\"; done\n"
            "echo --- >> '" + calls_file().string() + "'\n";
        switch (mode) {
            case FakeFFmpeg::sample:
                body += "case \"$out\" in *.mp3) cp '" + sample_audio("mp3").string() +
                        "' \"$out\";; *) cp '" + sample_audio("m4a").string() +
                        "' \"$out\";; esac\n";
                break;
            case FakeFFmpeg::cut_short:
                body +=
                    "echo '  Duration: 00:01:00.00, start: 0.000000' >&2; "
                    "echo 'out_time=00:01:00.000000'; cp '" +
                    sample_audio("mp3").string() + "' \"$out\"\n";
                break;
            case FakeFFmpeg::garbage:
                body += "echo 'not audio at all' > \"$out\"\n";
                break;
            case FakeFFmpeg::fail:
                body += "echo 'Duration: 00:00:01.00'; echo 'Conversion failed!'; "
                        "echo partial > \"$out\"; exit 1\n";
                break;
        }
        std::ofstream(ffmpeg_script()) << "#!/bin/sh\n" << body;
        ::chmod(ffmpeg_script().c_str(), 0755);
    }

    // The argument lists of the fake ffmpeg's conversions, in order.
    [[nodiscard]] std::vector<std::vector<std::string>> ffmpeg_calls() const {
        std::vector<std::vector<std::string>> calls;
        std::ifstream in(calls_file());
        std::vector<std::string> current;
        for (std::string line; std::getline(in, line);) {
            if (line == "---") {
                calls.push_back(current);
                current.clear();
            } else {
                current.push_back(line);
            }
        }
        return calls;
    }

    // Every file below the music folder, names relative to it, sorted.
    [[nodiscard]] std::vector<std::string> music_files() const {
        std::vector<std::string> files;
        for (const auto& entry : pipeline_fs::recursive_directory_iterator(music())) {
            if (entry.is_regular_file()) {
                files.push_back(pipeline_fs::relative(entry.path(), music()).string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    LogCapture log_{"tunara", 10};

private:
    [[nodiscard]] pipeline_fs::path calls_file() const { return home_.path() / "ffmpeg-calls"; }

    TempHome home_;
    std::shared_ptr<FakeSource> source_ = std::make_shared<FakeSource>();
    std::shared_ptr<Downloader> downloader_;
    std::mutex events_mutex_;
    std::vector<std::string> events_;
};

}  // namespace tunara::test
