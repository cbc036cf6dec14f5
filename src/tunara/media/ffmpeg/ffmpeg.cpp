/*
 * Turns the ffmpeg setting into a program file, checks that it can be run and reads its version. A
 * setting passes through program_file, which searches only for the default name, and then through
 * runnable; get_ffmpeg_version goes on to start that file with "-version" and hands the collected
 * text to read_ffmpeg_version. Parsing is kept apart from running, so it works on any text. The
 * only state kept between calls is the compiled patterns, each built on first use.
 */
#include "tunara/media/ffmpeg/ffmpeg.hpp"

#include "tunara/base/child_process.hpp"
#include "tunara/base/text.hpp"
#include "tunara/base/utf8.hpp"
#include "tunara/config/config.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace tunara {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view DEFAULT_FFMPEG = "ffmpeg";

// "-version" answers at once; a program that keeps silent this long is no ffmpeg.
constexpr std::chrono::seconds VERSION_TIMEOUT{30};

#ifdef _WIN32
constexpr std::string_view LOCAL_FFMPEG_NAME = "ffmpeg.exe";
#else
constexpr std::string_view LOCAL_FFMPEG_NAME = "ffmpeg";
#endif

// The file type is tested too because directories usually carry the execute bit and would pass
// access() alone. With the error_code overload a missing or unreachable path gives false instead
// of an exception.
bool runnable(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

// The file that a value of the ffmpeg setting stands for: the default name
// is looked for, anything else is a path.
std::optional<fs::path> program_file(const std::string& ffmpeg) {
    if (ffmpeg == DEFAULT_FFMPEG) return get_ffmpeg_path();
    // An empty setting names no file, so is_ffmpeg_installed answers false for it.
    if (ffmpeg.empty()) return std::nullopt;
    return fs::path(ffmpeg);
}

std::string digits_of(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits;
}

}  // namespace

const Regex& VERSION_REGEX() {
    // The optional \w admits one letter before the number, as in "n6.0". It can also take a digit:
    // in "10.1" it takes the 1 and the first group holds "0.", so read the whole match, not the
    // groups. "N-12345" does not match, as a hyphen follows the letter.
    static const Regex regex(R"(ffmpeg version \w?(\d+\.)?(\d+))");
    return regex;
}

const Regex& YEAR_REGEX() {
    // Needs a range of two years; a line with a single year does not match and leaves build_year
    // unset.
    static const Regex regex(R"(Copyright \(c\) \d\d\d\d\-\d\d\d\d)");
    return regex;
}

std::filesystem::path local_ffmpeg_path() { return get_tunara_path() / LOCAL_FFMPEG_NAME; }

std::optional<std::filesystem::path> get_local_ffmpeg() {
    const fs::path path = local_ffmpeg_path();
    std::error_code error;
    if (fs::is_regular_file(path, error)) return path;
    return std::nullopt;
}

std::optional<std::filesystem::path> get_ffmpeg_path() {
    if (auto found = find_program(DEFAULT_FFMPEG)) return found;
    return get_local_ffmpeg();
}

bool is_ffmpeg_installed(const std::string& ffmpeg) {
    const auto path = program_file(ffmpeg);
    return path && runnable(*path);
}

FFmpegVersion read_ffmpeg_version(std::string_view version_output) {
    FFmpegVersion result;
    if (const auto match = VERSION_REGEX().search(version_output)) {
        // What is left of "ffmpeg version n6.0" without its letters and blanks.
        std::string number;
        for (const char c : match->group()) {
            if ((c >= '0' && c <= '9') || c == '.') number += c;
        }
        double value = 0;
        // The number counts only if all of it was consumed; otherwise version stays unset. For
        // "5.1.2" the pattern stops after "5.1", so the value is 5.1.
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc() && end == number.data() + number.size()) result.version = value;
    }
    if (const auto match = YEAR_REGEX().search(version_output)) {
        const std::string range = match->group();
        int latest = 0;
        for (const auto piece : split(range, '-')) {
            int year = 0;
            const std::string digits = digits_of(piece);
            std::from_chars(digits.data(), digits.data() + digits.size(), year);
            latest = std::max(latest, year);
        }
        result.build_year = latest;
    }
    return result;
}

FFmpegVersion get_ffmpeg_version(const std::string& ffmpeg) {
    if (!is_ffmpeg_installed(ffmpeg)) {
        throw FFmpegError(ffmpeg == DEFAULT_FFMPEG ? "ffmpeg is not installed."
                                                   : ffmpeg + " is not a valid ffmpeg executable.");
    }
    // The file that was found is the one asked: a bare name would be looked
    // up on PATH again.
    fs::path program = *program_file(ffmpeg);
    // A setting such as "myffmpeg" becomes "./myffmpeg", the file in the working directory that
    // runnable() has just examined.
    if (!program.has_parent_path()) program = fs::path(".") / program;

    std::string out;
    std::string err;
    // The streams are gathered separately, so their lines do not mix however they arrive. The
    // newline added to each line keeps neighbouring lines from running together.
    const ChildOutcome outcome = run_child(
        program.string(), {"-version"}, {.idle_timeout = VERSION_TIMEOUT, .raw_lines = true},
        [&](ChildStream stream, std::string_view line) {
            std::string& text = stream == ChildStream::out ? out : err;
            text.append(line);
            text += '\n';
        });
    // Only a failed start throws here. A program that runs but prints neither pattern yields a
    // result with both fields empty.
    if (outcome.spawn_error != 0) {
        throw FFmpegError(ffmpeg + " is not a valid ffmpeg executable.");
    }
    return read_ffmpeg_version(replace_malformed_utf8(out + err));
}

}  // namespace tunara
