#pragma once
// Converting audio with the external ffmpeg program, and finding, probing
// and fetching that program.
//
//   auto [ok, failure] = tunara::convert(
//       "/tmp/x1.webm", "/music/Artist - Title.mp3",
//       {.ffmpeg = settings.ffmpeg, .output_format = "mp3", .bitrate = "128k",
//        .progress_handler = [&](int percent) { tracker.ffmpeg_progress_hook(percent); }});
//   if (!ok) {
//       for (const auto& [key, text] : error_entries(*failure)) report << key << text;
//   }
//
// ffmpeg is run as a child process, its standard error joined into its
// standard output and read line by line while it works. The caller makes
// sure that the program exists (is_ffmpeg_installed); convert may be called
// from any number of threads at once, each call with a child of its own.
//
// The program can also be fetched into the per-user program directory
// (download_ffmpeg) from the table of builds, FFMPEG_URLS: a JSON file of the
// source tree compiled into the library (CMake option
// TUNARA_FFMPEG_BUILDS_FILE), replaced at run time by the JSON file that the
// environment variable TUNARA_FFMPEG_BUILDS names. Its form, keyed by the
// lower-case system name and then the machine name:
//
//   {"linux": {"x86_64": {"location": "ffmpeg-4.4-linux-x86_64",
//                         "sha256": "<64 hex digits>"}}}
//
// A location is an absolute URL or a path below the ffmpeg_builds endpoint
// (TUNARA_FFMPEG_BUILDS_URL). A build without a checksum is never fetched.

#include "tunara/base/regex.hpp"
#include "tunara/errors.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(FFmpegError);

// Output format name to the encoder arguments used when the audio stream is
// not copied, in table order: mp3, flac, ogg, opus, m4a, wav. The names are
// the accepted output formats.
using FFmpegFormats = std::vector<std::pair<std::string, std::vector<std::string>>>;
const FFmpegFormats& FFMPEG_FORMATS();

// Patterns over ffmpeg's output, searched anywhere in a line or text.
// The input's total duration, "Duration: 00:03:00.00" (groups hour, min, sec, ms).
const Regex& DUR_REGEX();
// The position reached, "out_time=00:01:30.500000" (the same groups; two
// digits of the fraction).
const Regex& TIME_REGEX();
// The version in the output of "-version", "ffmpeg version 5.1.2".
const Regex& VERSION_REGEX();
// The build's year range in the output of "-version", "Copyright (c) 2000-2022".
const Regex& YEAR_REGEX();

// An input that ffmpeg reads from the network itself. The format names its
// container the way a file extension would ("webm", "m4a").
struct RemoteInput {
    std::string url;
    std::string format;
};
// A file path, or a remote input.
using ConvertInput = std::variant<std::filesystem::path, RemoteInput>;

// Called with whole percentages: 0 first, then the share of the input
// converted so far (above 100 when ffmpeg's position passes the announced
// duration), 100 after a successful end.
using FFmpegProgressHandler = std::function<void(int)>;

// ffmpeg reports its progress twice a second, so a run that writes nothing
// for this long has hung (on a stalled network input, say) and is stopped; a
// long conversion that keeps reporting is never cut short.
inline constexpr std::chrono::milliseconds FFMPEG_IDLE_TIMEOUT = std::chrono::minutes(5);

struct ConvertOptions {
    std::string ffmpeg = "ffmpeg";  // the program: a name on PATH or a path
    std::string output_format = "mp3";
    // Digits only: an encoder quality level (-q:a, variable bitrate); any
    // other text: a bitrate such as "128k" (-b:a). Empty: none.
    std::optional<std::string> bitrate{};
    // Further arguments as one text, split into words by shell rules.
    std::optional<std::string> ffmpeg_args{};
    FFmpegProgressHandler progress_handler{};
    std::chrono::milliseconds idle_timeout = FFMPEG_IDLE_TIMEOUT;
};

// What a failed conversion leaves for its error report.
struct ConversionFailure {
    int return_code = 0;                  // ffmpeg's exit status (128 + signal when killed)
    std::vector<std::string> arguments{};  // without the program itself
    std::string ffmpeg{};                  // the program that was run
    std::optional<double> version{};       // of that program, when it could be read
    std::optional<int> build_year{};
    std::string error{};                   // everything ffmpeg wrote, log and progress
    // What went wrong in a few words, for messages: conversion_cause of the
    // output, else why the run was stopped or its exit status. Not part of
    // the report, which holds the whole output.
    std::string cause{};
};

// The failure's entries in report order, each as its text: return_code,
// arguments (a bracketed list of quoted words: ['-nostdin', '-y', ...]),
// ffmpeg, version ("5.1", or "none"), build_year ("2022", or "none"), error.
std::vector<std::pair<std::string, std::string>> error_entries(const ConversionFailure& failure);

struct ConversionResult {
    bool success = false;
    std::optional<ConversionFailure> error{};  // set when success is false
    // After a success: how long the written audio is by ffmpeg's account,
    // its last progress position (what it encoded, after any trimming the
    // extra arguments asked for), else the input's announced duration; none
    // when its output named neither.
    std::optional<std::int64_t> duration_ms{};
};

// The failure that ffmpeg's output names: the system's own words for the
// first file operation that failed ("No space left on device", "Read-only
// file system"), else ffmpeg's last error line ("Unknown encoder 'x'");
// empty when the output names none.
std::string conversion_cause(std::string_view output);

// Whether the output tells of output that never reached the disk. ffmpeg
// exits with status 0 after some of those (a disk that fills up while it
// finishes the file), so its status alone does not tell.
bool reports_failed_write(std::string_view output);

// ffmpeg's arguments for a conversion, in order: the fixed head with the
// input ("-nostdin", "-y", "-i", INPUT, "-movflags", "+faststart", "-v",
// "debug", "-progress", "-", "-nostats"), the codec arguments, the bitrate,
// the extra arguments and the output path. Paths are made absolute with
// their links resolved. The audio stream is copied instead of encoded for
// opus from webm, and for m4a from m4a when neither a bitrate nor extra
// arguments are given; opus from anything else is encoded with libopus.
// An unknown output format, or extra arguments with an unclosed quote, fail
// with FFmpegError.
std::vector<std::string> ffmpeg_arguments(const ConvertInput& input,
                                          const std::filesystem::path& output_file,
                                          const ConvertOptions& options);

// Runs the conversion and returns when ffmpeg has ended; the output file is
// overwritten. A program that cannot be started at all fails with
// FFmpegError. A run that fails (a non-zero status, a failed write that
// ffmpeg reported although it exited with 0, or a run stopped for its
// silence, whose error text then says so) leaves whatever ffmpeg wrote at
// the output path.
ConversionResult convert(const ConvertInput& input, const std::filesystem::path& output_file,
                         const ConvertOptions& options = {});

// Whether an ffmpeg program is there to run. The default name is looked up
// on PATH and then as the local copy; any other value is a path. True only
// for an existing file that the user may execute.
[[nodiscard]] bool is_ffmpeg_installed(const std::string& ffmpeg = "ffmpeg");

// ffmpeg on PATH, else the local copy (get_local_ffmpeg), else nothing.
[[nodiscard]] std::optional<std::filesystem::path> get_ffmpeg_path();

// The program's own copy, "ffmpeg" in the per-user program directory, when
// it is a regular file.
[[nodiscard]] std::optional<std::filesystem::path> get_local_ffmpeg();
// Where that copy is kept, whether it is there or not.
[[nodiscard]] std::filesystem::path local_ffmpeg_path();

struct FFmpegVersion {
    std::optional<double> version{};  // major.minor, 5.1 for "5.1.2"
    std::optional<int> build_year{};  // the later year of the copyright range
};

// The version of the program, from its "-version" output. A program that is
// not installed fails with FFmpegError: "ffmpeg is not installed." for the
// default name, else "PROGRAM is not a valid ffmpeg executable.".
FFmpegVersion get_ffmpeg_version(const std::string& ffmpeg = "ffmpeg");

// The version read from "-version" output. A development build, named by a
// letter and its revision ("N-12345-g..."), has no version number.
FFmpegVersion read_ffmpeg_version(std::string_view version_output);

// One downloadable build: where it is, and the SHA-256 checksum (hex) it
// must have; an empty checksum means none is known.
struct FFmpegBuild {
    std::string location;
    std::string sha256;
};
// Lower-case system name to lower-case machine name to build.
using FFmpegBuilds = std::map<std::string, std::map<std::string, FFmpegBuild>>;

// The table of builds in force: the file named by TUNARA_FFMPEG_BUILDS, else
// the built-in table. A file that cannot be read or has another form fails
// with FFmpegError naming it.
FFmpegBuilds FFMPEG_URLS();

// A table of builds from its JSON text; `source` names the text in errors.
FFmpegBuilds parse_ffmpeg_builds(std::string_view json_text, std::string_view source);

// The URL a build is fetched from.
std::string ffmpeg_build_url(const FFmpegBuild& build);

// This machine's keys into the table of builds: the lower-case system and
// machine names ("linux", "x86_64").
std::pair<std::string, std::string> platform_names();

// Fetches the build for this system into the per-user program directory and
// returns the path of the program. The download is checked against the
// build's checksum before anything is written; the file is replaced through a
// temporary name and made executable for its owner. Fails with FFmpegError
// when there is no build for this system, when no checksum is known for it,
// when the server answers with an error status or when the checksum does not
// match; a network failure passes on as HttpError.
std::filesystem::path download_ffmpeg();

}  // namespace tunara
