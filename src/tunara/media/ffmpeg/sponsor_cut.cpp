#include "tunara/media/ffmpeg/sponsor_cut.hpp"

#include "tunara/base/child_process.hpp"
#include "tunara/base/regex.hpp"
#include "tunara/base/text.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"
#include "tunara/log/logging.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

namespace tunara {
namespace {

namespace fs = std::filesystem;

Logger& logger() { return get_logger("tunara.utils.sponsorblock"); }

// Lines of ffmpeg's own words kept for an error message.
constexpr std::size_t ERROR_LINES = 10;

// Cuts closer to the ends of the file than this are treated as reaching
// them: ffmpeg's durations are rounded to hundredths, and a few
// milliseconds of audio left at an end are no song.
constexpr double END_TOLERANCE = 0.05;

struct Range {
    double start;
    double end;
};

// The segments as ranges to cut, sorted, with overlapping and touching
// ones merged, clamped to [0, duration] when the duration is known.
std::vector<Range> ranges_to_cut(const std::vector<SponsorSegment>& segments,
                                 std::optional<double> duration) {
    std::vector<Range> ranges;
    for (const auto& segment : segments) {
        double start = std::max(0.0, segment.start);
        double end = segment.end;
        if (duration) end = std::min(end, *duration);
        if (!std::isfinite(start) || !std::isfinite(end) || end <= start) continue;
        ranges.push_back({start, end});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.start < b.start; });
    std::vector<Range> merged;
    for (const Range& range : ranges) {
        if (!merged.empty() && range.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, range.end);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

// Seconds as ffmpeg's expressions read them, to the millisecond.
std::string seconds_text(double seconds) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

// Drops every audio frame that starts inside a range and closes the gaps
// the drops leave in the time stamps.
std::string cut_filter(const std::vector<Range>& ranges) {
    std::vector<std::string> tests;
    tests.reserve(ranges.size());
    for (const Range& range : ranges) {
        tests.push_back("between(t," + seconds_text(range.start) + "," + seconds_text(range.end) + ")");
    }
    return "aselect='not(" + join(tests, "+") + ")',asetpts=N/SR/TB";
}

// What ffmpeg tells of its input before doing anything.
struct AudioInput {
    std::optional<double> duration;  // seconds
    std::string codec;               // of the first audio stream ("mp3", "aac")
    std::optional<int> kbps;         // of that stream, else of the whole file
    bool picture = false;            // a video stream: the cover
};

std::optional<AudioInput> read_input_description(const std::vector<std::string>& lines) {
    static const Regex duration_regex(R"(Duration: (\d+):(\d{2}):(\d{2}(?:\.\d+)?))");
    static const Regex file_bitrate_regex(R"(bitrate: (\d+) kb/s)");
    static const Regex audio_regex(R"(Stream #\d+:\d+\S*: Audio: ([A-Za-z0-9_]+))");
    static const Regex stream_bitrate_regex(R"((\d+) kb/s)");
    static const Regex video_regex(R"(Stream #\d+:\d+\S*: Video: )");
    AudioInput input;
    std::optional<int> file_kbps;
    bool audio_found = false;
    const auto number = [](const std::string& text) {
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    };
    for (const auto& line : lines) {
        if (video_regex.contains(line)) input.picture = true;
        if (auto match = duration_regex.search(line); match && !input.duration) {
            input.duration = number(match->group(1)) * 3600 + number(match->group(2)) * 60 +
                             number(match->group(3));
        }
        if (auto match = file_bitrate_regex.search(line); match && !file_kbps) {
            file_kbps = static_cast<int>(number(match->group(1)));
        }
        if (auto match = audio_regex.search(line); match && !audio_found) {
            audio_found = true;
            input.codec = match->group(1);
            const auto rest = std::string_view(line).substr(match->end());
            if (auto rate = stream_bitrate_regex.search(rest)) {
                input.kbps = static_cast<int>(number(rate->group(1)));
            }
        }
    }
    if (!audio_found) return std::nullopt;
    if (!input.kbps) input.kbps = file_kbps;
    return input;
}

// The encoder that writes the input's codec again. Lossy codecs keep the
// input's bitrate so that the cut does not change the quality.
std::vector<std::string> encoder_arguments(const AudioInput& input, const fs::path& file) {
    static const std::vector<std::pair<std::string, std::string>> lossy = {
        {"mp3", "libmp3lame"}, {"aac", "aac"}, {"vorbis", "libvorbis"}, {"opus", "libopus"}};
    static const std::vector<std::pair<std::string, std::string>> lossless = {
        {"flac", "flac"}, {"alac", "alac"}};
    for (const auto& [codec, encoder] : lossy) {
        if (codec != input.codec) continue;
        std::vector<std::string> words = {"-c:a", encoder};
        if (input.kbps && *input.kbps > 0) {
            words.insert(words.end(), {"-b:a", std::to_string(*input.kbps) + "k"});
        }
        return words;
    }
    for (const auto& [codec, encoder] : lossless) {
        if (codec == input.codec) return {"-c:a", encoder};
    }
    if (input.codec.starts_with("pcm_")) return {"-c:a", input.codec};
    // Another codec: the program's own choice for files of that extension.
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (const auto& [format, words] : FFMPEG_FORMATS()) {
        if (format == extension) return words;
    }
    return {};
}

// Containers that hold a cover as a picture stream ffmpeg can copy; Ogg
// files keep theirs in a comment that ffmpeg does not write back.
bool keeps_picture_stream(const fs::path& file) {
    const std::string extension = ascii_lower(file.extension().string());
    return extension == ".mp3" || extension == ".m4a" || extension == ".flac";
}

struct FFmpegRun {
    ChildOutcome outcome;
    std::vector<std::string> lines;
};

FFmpegRun run_ffmpeg(const std::string& ffmpeg, const std::vector<std::string>& words) {
    FFmpegRun run;
    run.outcome = run_child(ffmpeg, words, {.join_error = true},
                            [&](ChildStream, std::string_view line) { run.lines.emplace_back(line); });
    if (run.outcome.spawn_error != 0) {
        throw SponsorBlockError("Could not start ffmpeg (" + ffmpeg + "): " +
                                std::strerror(run.outcome.spawn_error) +
                                ". Check that ffmpeg is installed or give its path with --ffmpeg.");
    }
    return run;
}

std::string last_lines(const std::vector<std::string>& lines) {
    const std::size_t from = lines.size() > ERROR_LINES ? lines.size() - ERROR_LINES : 0;
    return join(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()),
                "\n");
}

// A name beside the file, hidden, unique among the program's runs and
// ending in the file's extension, from which ffmpeg picks the container. It
// leaves out the file's own name, which may already be as long as a name
// can be.
fs::path temporary_beside(const fs::path& file) {
    static std::atomic<unsigned> counter{0};
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    return folder / (".sponsorblock-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                     file.extension().string());
}

// Puts the cut file in place of the original: same permissions, its data on
// disk before the rename, so that a crash leaves one of the two whole. Data
// the disk did not take leaves the original in place.
void replace_with(const fs::path& temporary, const fs::path& file) {
    std::error_code error;
    const auto permissions = fs::status(file, error).permissions();
    if (!error) fs::permissions(temporary, permissions, error);
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int failure = errno;
        if (fd >= 0) ::close(fd);
        throw SponsorBlockError("Could not write the cut version of " + file.string() + ": " +
                                std::strerror(failure) + ". Check that its disk has room.");
    }
    ::close(fd);
    fs::rename(temporary, file, error);
    if (error) {
        fs::remove(temporary, error);
        throw SponsorBlockError("Could not replace " + file.string() + " with its cut version: " +
                                error.message() + ". Check that its folder is writable.");
    }
}

class TemporaryFile {
public:
    explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        std::error_code ignored;
        if (!released_) fs::remove(path_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }
    void release() { released_ = true; }

private:
    fs::path path_;
    bool released_ = false;
};

}  // namespace

double remove_sponsor_segments(const std::string& ffmpeg, const std::filesystem::path& file,
                               const std::vector<SponsorSegment>& segments) {
    if (segments.empty()) return 0;

    // Absolute, so that ffmpeg never takes a name for an option ("-x.mp3")
    // or a protocol ("a:b.mp3").
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    if (error) absolute = file;

    // ffmpeg names the input's length, codec and bitrate before it
    // complains that no output was given.
    const FFmpegRun probe = run_ffmpeg(ffmpeg, {"-hide_banner", "-nostdin", "-i", absolute.string()});
    const auto input = read_input_description(probe.lines);
    if (!input) {
        throw SponsorBlockError("ffmpeg could not read the audio of " + file.string() +
                                ", so no sponsor segments were cut:\n" + last_lines(probe.lines) +
                                "\nCheck that the file is a complete audio file.");
    }

    const std::vector<Range> ranges = ranges_to_cut(segments, input->duration);
    if (ranges.empty()) {
        logger().debug("No sponsor segment lies within %s", file.string());
        return 0;
    }
    if (input->duration && ranges.front().start <= END_TOLERANCE &&
        ranges.front().end >= *input->duration - END_TOLERANCE) {
        logger().warning("The sponsor segments cover all of %s; it is kept uncut", file.string());
        return 0;
    }

    TemporaryFile temporary(temporary_beside(absolute));
    std::vector<std::string> words = {"-nostdin", "-v", "error", "-y", "-i", absolute.string(), "-map", "0:a:0"};
    const bool picture = input->picture && keeps_picture_stream(file);
    if (picture) words.insert(words.end(), {"-map", "0:v", "-c:v", "copy"});
    words.insert(words.end(), {"-af", cut_filter(ranges)});
    const auto encoder = encoder_arguments(*input, file);
    words.insert(words.end(), encoder.begin(), encoder.end());
    // Ogg files keep their comments on the audio stream, the others in the
    // file's own tag.
    words.insert(words.end(), {"-map_metadata", "0", "-map_metadata:s:a:0", "0:s:a:0"});
    // The picture's own tags say that it is the cover.
    if (picture) words.insert(words.end(), {"-map_metadata:s:v", "0:s:v"});
    if (ascii_lower(file.extension().string()) == ".mp3") {
        words.insert(words.end(), {"-id3v2_version", "3"});
    }
    words.push_back(temporary.path().string());

    const FFmpegRun cut = run_ffmpeg(ffmpeg, words);
    // ffmpeg can end with status 0 after the disk refused the end of the file.
    const std::string output = join(cut.lines, "\n");
    if (cut.outcome.status != 0 || reports_failed_write(output)) {
        const std::string cause = conversion_cause(output);
        throw SponsorBlockError("ffmpeg could not cut the sponsor segments out of " +
                                file.string() + (cause.empty() ? "" : ": " + cause) +
                                " (exit status " + std::to_string(cut.outcome.status) + "):\n" +
                                last_lines(cut.lines) +
                                "\nThe file was left as it was; check that its folder is writable "
                                "and has room, and that the ffmpeg build can encode " +
                                input->codec + ".");
    }
    replace_with(temporary.path(), file);
    temporary.release();
    double removed = 0;
    for (const Range& range : ranges) removed += range.end - range.start;
    return removed;
}

}  // namespace tunara
