// Part of the ffmpeg unit (ffmpeg.hpp).
// The conversion: ffmpeg's command line, the reading of its output while it
// runs, and the record of a failure.
#include "tunara/media/ffmpeg/ffmpeg.hpp"

#include "tunara/base/child_process.hpp"
#include "tunara/base/shell_split.hpp"
#include "tunara/base/text.hpp"
#include "tunara/base/utf8.hpp"
#include "tunara/formatter/formatter.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace tunara {
namespace {

namespace fs = std::filesystem;

// Absolute, with the links of the existing part of the path resolved.
std::string resolved_path(const fs::path& path) {
    // The error_code overloads keep a file system failure from throwing: a path that cannot be
    // made absolute goes on as given, and one whose links cannot be resolved goes on in its
    // absolute form.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return path.string();
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return (error ? absolute : resolved).string();
}

// ASCII digits only, so "5" passes while "192k", "1.5", "-1" and empty text do not.
// ffmpeg_arguments tells a quality level from a bit rate by this.
bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool has_text(const std::optional<std::string>& value) { return value && !value->empty(); }

// DUR_REGEX and TIME_REGEX name their groups alike, which lets one function read both; a group
// renamed in either must be renamed here too.
std::int64_t match_ms(const RegexMatch& match) {
    return to_ms({.hour = match.group("hour"),
                  .min = match.group("min"),
                  .sec = match.group("sec"),
                  .ms = match.group("ms")});
}

// The shortest text that reads back as the same number, with a fraction
// always shown ("6.0", "5.1").
std::string number_text(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // The "e" and "n" leave exponent forms ("1e+20"), "inf" and "nan" as they are; only plain
    // whole numbers such as "6" gain the ".0".
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::string optional_text(const std::optional<std::string>& value) {
    return value.value_or("none");
}

// ffmpeg's output as the conversion reads it. With a progress handler, lines
// are kept without surrounding blanks; without one, as written. Either way
// they are watched for the input's duration and the position reached.
class OutputReader {
public:
    explicit OutputReader(const FFmpegProgressHandler& handler) : handler_(handler) {}

    // Matching works on the trimmed text in both modes, so the presence of a handler changes what
    // is kept but not what is recognised.
    void line(std::string_view raw) {
        std::string text = replace_malformed_utf8(raw);
        std::string stripped(trim(text));
        if (!total_ms_) {
            // ffmpeg names the input's duration before any progress; later
            // duration lines (of other streams) do not count.
            if (auto match = DUR_REGEX().search(stripped)) total_ms_ = match_ms(*match);
        } else if (auto match = TIME_REGEX().search(stripped)) {
            last_ms_ = match_ms(*match);
            // An announced duration of zero would make the division below fail, so such an input
            // reports no progress while it runs.
            if (handler_ && *total_ms_ > 0) {
                // Position 90500 of 200000 ms gives 45, rounded down. An output longer than the
                // announced input goes past 100; the cap only keeps the value within what an int
                // can hold.
                const std::int64_t percent = *last_ms_ * 100 / *total_ms_;
                handler_(static_cast<int>(std::min<std::int64_t>(percent, INT_MAX)));
            }
        }
        // Only the chosen string is moved from. This has to stay after the matching above, which
        // still needs the trimmed text.
        lines_.push_back(handler_ ? std::move(stripped) : std::move(text));
    }

    [[nodiscard]] std::string text() const {
        std::string text = join(lines_, "\n");
        if (!handler_ && !lines_.empty()) text += '\n';
        return text;
    }

    // The written length by ffmpeg's account: where its progress ended, else
    // what the input announced.
    [[nodiscard]] std::optional<std::int64_t> duration_ms() const {
        // A last position of 62340 ms wins over an announced 62500 ms. The announced length counts
        // only when no progress line was read, and an announced zero counts as unknown.
        if (last_ms_) return last_ms_;
        if (total_ms_ && *total_ms_ > 0) return total_ms_;
        return std::nullopt;
    }

private:
    // Held by reference, so the handler must outlive the reader; convert passes the one inside its
    // caller's options.
    const FFmpegProgressHandler& handler_;
    std::optional<std::int64_t> total_ms_;
    // Stays empty until total_ms_ is set, because line() looks for positions only once it has a
    // duration.
    std::optional<std::int64_t> last_ms_;
    std::vector<std::string> lines_;
};

// The lines of ffmpeg's output without surrounding blanks and without the
// "[component @ 0x55d0...] " that names the part of ffmpeg that speaks.
std::vector<std::string> message_lines(std::string_view output) {
    std::vector<std::string> lines;
    for (const std::string_view raw : split(output, '\n')) {
        std::string_view line = trim(raw);
        // "[mp3 @ 0x55d0] Error x" becomes "Error x", while a bracket without " @ " inside, as in
        // "[debug] x", stays. The callers compare the starts of lines, so a prefix left in place
        // would hide the message from them.
        if (line.starts_with('[')) {
            const auto end = line.find("] ");
            if (end != std::string_view::npos &&
                line.substr(0, end).find(" @ ") != std::string_view::npos) {
                line = trim(line.substr(end + 2));
            }
        }
        if (!line.empty()) lines.emplace_back(line);
    }
    return lines;
}

// The system's text for one of these errors when the line ends with it
// after ": ".
std::optional<std::string> ending_error(std::string_view line, std::initializer_list<int> errors) {
    for (const int error : errors) {
        const std::string text = std::strerror(error);
        // Asking for more than the text and two characters keeps the substr position from wrapping
        // below zero, and also demands something before the ": ". "/m/a.mp3: No space left on
        // device" matches; the bare reason does not.
        if (line.size() > text.size() + 2 && line.ends_with(text) &&
            line.substr(line.size() - text.size() - 2, 2) == ": ") {
            return text;
        }
    }
    return std::nullopt;
}

// Failures of the file system, in ffmpeg's "PATH: reason" lines.
constexpr std::initializer_list<int> FILE_ERRORS = {
    ENOSPC, EDQUOT, EFBIG, EROFS, EACCES, EPERM, EIO, ENOENT, ENOTDIR, EISDIR, ENAMETOOLONG};
// Those that mean written data was lost.
constexpr std::initializer_list<int> WRITE_ERRORS = {ENOSPC, EDQUOT, EFBIG, EROFS, EIO};

}  // namespace

// ffmpeg_arguments looks formats up here by name and lists the names in this order when one is
// unknown. For "opus" it chooses the codec options itself, so there the entry only makes the name
// known.
const FFmpegFormats& FFMPEG_FORMATS() {
    // clang-format off
    static const FFmpegFormats formats = {
        {"mp3", {"-codec:a", "libmp3lame"}},
        {"flac", {"-codec:a", "flac", "-sample_fmt", "s16"}},
        {"ogg", {"-codec:a", "libvorbis"}},
        {"opus", {"-codec:a", "libopus"}},
        {"m4a", {"-codec:a", "aac"}},
        {"wav", {"-codec:a", "pcm_s16le"}},
    };
    // clang-format on
    return formats;
}

// "Duration: N/A" does not match, so the reader goes on waiting for a line that has numbers.
const Regex& DUR_REGEX() {
    static const Regex regex(
        R"(Duration: (?P<hour>\d{2}):(?P<min>\d{2}):(?P<sec>\d{2})\.(?P<ms>\d{2}))");
    return regex;
}

// Reads the lines that "-progress -" asks for. The "=" must follow directly, so "out_time_ms=" is
// passed over, and of a longer fraction just the first two digits are taken: "00:01:02.345678"
// yields 34.
const Regex& TIME_REGEX() {
    static const Regex regex(
        R"(out_time=(?P<hour>\d{2}):(?P<min>\d{2}):(?P<sec>\d{2})\.(?P<ms>\d{2}))");
    return regex;
}

// The arguments are quoted one by one, so those with blanks or commas stay distinguishable in the
// joined list. Values that could not be found out appear as "none".
std::vector<std::pair<std::string, std::string>> error_entries(const ConversionFailure& failure) {
    std::vector<std::string> quoted;
    quoted.reserve(failure.arguments.size());
    for (const auto& argument : failure.arguments) quoted.push_back(quote_repr(argument));
    return {
        {"return_code", std::to_string(failure.return_code)},
        {"arguments", "[" + join(quoted, ", ") + "]"},
        {"ffmpeg", failure.ffmpeg},
        {"version", optional_text(failure.version ? std::optional(number_text(*failure.version))
                                                  : std::nullopt)},
        {"build_year", optional_text(failure.build_year
                                         ? std::optional(std::to_string(*failure.build_year))
                                         : std::nullopt)},
        {"error", failure.error},
    };
}

// Two passes. A file system reason anywhere in the output wins, the earliest first, and is
// returned without its path: "/m/a.mp3: Permission denied" gives "Permission denied" even when
// "Error ..." lines follow. Otherwise the last line with a known error start is returned whole.
// Empty when neither is found; convert then names the exit status.
std::string conversion_cause(std::string_view output) {
    const std::vector<std::string> lines = message_lines(output);
    for (const auto& line : lines) {
        if (auto error = ending_error(line, FILE_ERRORS)) return *error;
    }
    static constexpr std::string_view ERROR_STARTS[] = {
        "Error",  "Unknown",      "Invalid",
        "Failed", "Could not",    "Cannot",
        "Unable", "Unrecognized", "av_interleaved_write_frame()"};
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        // The summary that follows every failure says nothing of its own.
        if (*it == "Conversion failed!") continue;
        for (const std::string_view start : ERROR_STARTS) {
            if (it->starts_with(start)) return *it;
        }
    }
    return "";
}

// Lets convert reject a run that ended with status 0 although its output tells of lost data. Of
// the system errors only the write errors count, so a line ending in "No such file or directory"
// does not by itself turn a success into a failure.
bool reports_failed_write(std::string_view output) {
    static constexpr std::string_view WRITE_FAILURES[] = {
        "Error writing trailer", "Error closing file",
        "av_interleaved_write_frame(): ", "Error submitting a packet to the muxer"};
    for (const auto& line : message_lines(output)) {
        for (const std::string_view start : WRITE_FAILURES) {
            if (line.starts_with(start)) return true;
        }
        if (ending_error(line, WRITE_ERRORS)) return true;
    }
    return false;
}

std::vector<std::string> ffmpeg_arguments(const ConvertInput& input,
                                          const std::filesystem::path& output_file,
                                          const ConvertOptions& options) {
    const auto& formats = FFMPEG_FORMATS();
    const auto format = std::find_if(formats.begin(), formats.end(), [&](const auto& entry) {
        return entry.first == options.output_format;
    });
    // Checked before anything else is built, and it also makes the later use of format->second
    // valid.
    if (format == formats.end()) {
        std::vector<std::string> names;
        for (const auto& entry : formats) names.push_back(entry.first);
        throw FFmpegError("Unknown output format \"" + options.output_format +
                          "\". Choose one of " + join(names, ", ") + " (--format).");
    }

    std::string input_text;
    std::string input_format;
    if (const auto* path = std::get_if<fs::path>(&input)) {
        input_text = resolved_path(*path);
        input_format = path->extension().string();
        // extension() includes the dot, whereas the comparisons below use bare names: ".webm"
        // becomes "webm".
        if (!input_format.empty()) input_format.erase(0, 1);
    } else {
        const auto& remote = std::get<RemoteInput>(input);
        input_text = remote.url;
        input_format = remote.format;
    }

    std::vector<std::string> extra;
    if (options.ffmpeg_args) {
        try {
            extra = shell_split(*options.ffmpeg_args);
        } catch (const ShellSplitError& error) {
            throw FFmpegError("Could not read the ffmpeg arguments \"" + *options.ffmpeg_args +
                              "\": " + error.what() +
                              ". Correct them (--ffmpeg-args, or ffmpeg_args in the "
                              "configuration file).");
        }
    }

    // The reader depends on several of these: the log level must let the "Duration:" line through,
    // and "-progress -" writes the positions to standard output. "-y" overwrites an existing
    // output, since with "-nostdin" nobody could answer the question.
    std::vector<std::string> args = {"-nostdin", "-y", "-i", input_text, "-movflags",
                                     "+faststart", "-v", "debug", "-progress", "-", "-nostats"};
    const std::string& output_format = options.output_format;
    const bool bitrate = has_text(options.bitrate);
    // Opus from "mp3" is encoded and from "webm" copied. M4A from "m4a" is copied only without a
    // bitrate or extra arguments, because a copied stream cannot take on a new bit rate; with
    // "192k" it goes to the table's encoder.
    if (output_format == "opus" && input_format != "webm") {
        args.insert(args.end(), {"-c:a", "libopus"});
    } else if (output_format == "opus" || (output_format == "m4a" && input_format == "m4a" &&
                                           !bitrate && !has_text(options.ffmpeg_args))) {
        // The stream is already in the wanted codec; any video is dropped.
        args.insert(args.end(), {"-vn", "-c:a", "copy"});
    } else {
        args.insert(args.end(), format->second.begin(), format->second.end());
    }
    if (bitrate) {
        // "5" becomes "-q:a 5", a quality level, and "192k" becomes "-b:a 192k".
        args.push_back(is_digits(*options.bitrate) ? "-q:a" : "-b:a");
        args.push_back(*options.bitrate);
    }
    // After the built-in options, so that a repeated option takes the user's value, and before the
    // output path, because ffmpeg applies options to the file named after them.
    args.insert(args.end(), std::make_move_iterator(extra.begin()),
                std::make_move_iterator(extra.end()));
    args.push_back(resolved_path(output_file));
    return args;
}

// Bad options and an ffmpeg that cannot be started throw FFmpegError; a conversion that ran and
// failed is returned as a ConversionFailure instead.
ConversionResult convert(const ConvertInput& input, const std::filesystem::path& output_file,
                         const ConvertOptions& options) {
    std::vector<std::string> arguments = ffmpeg_arguments(input, output_file, options);
    const FFmpegProgressHandler& handler = options.progress_handler;
    OutputReader reader(handler);
    if (handler) handler(0);
    // ffmpeg logs the duration to standard error and sends its progress to standard output. The
    // one reader needs both, so the callback ignores which stream a line came from.
    const ChildOutcome outcome =
        run_child(options.ffmpeg, arguments,
                  {.join_error = true, .idle_timeout = options.idle_timeout, .raw_lines = true},
                  [&reader](ChildStream, std::string_view line) { reader.line(line); });
    if (outcome.spawn_error != 0) {
        throw FFmpegError("Cannot run " + options.ffmpeg + ": " +
                          std::strerror(outcome.spawn_error) +
                          ". Install ffmpeg with your package manager, or pass `--ffmpeg "
                          "/path/to/ffmpeg`.");
    }
    std::string output = reader.text();
    if (outcome.status == 0 && !outcome.timed_out && !reports_failed_write(output)) {
        // Progress lines may stop short of the end, so the final 100 is sent here, and only on
        // success.
        if (handler) handler(100);
        return {.success = true, .duration_ms = reader.duration_ms()};
    }

    ConversionFailure failure{.return_code = outcome.status,
                              .arguments = std::move(arguments),
                              .ffmpeg = options.ffmpeg,
                              .error = std::move(output)};
    // The output has been moved into the failure by now, so the cause is read from there.
    failure.cause = conversion_cause(failure.error);
    if (outcome.timed_out) {
        const auto ms = options.idle_timeout.count();
        // 30000 ms is shown as "30" and 1500 ms as "1.5".
        const std::string seconds = ms % 1000 == 0 ? std::to_string(ms / 1000)
                                                   : number_text(static_cast<double>(ms) / 1000);
        const std::string stopped = "ffmpeg wrote nothing for " + seconds + " s and was stopped";
        // The reader's text ends in a newline only when there is no handler; this puts the added
        // sentence on a line of its own either way.
        if (!failure.error.empty() && !failure.error.ends_with('\n')) failure.error += '\n';
        failure.error += stopped + ".";
        // Replaces whatever cause the unfinished output suggested, as the stop is what ended the
        // run.
        failure.cause = stopped;
    } else if (failure.cause.empty()) {
        failure.cause = "ffmpeg ended with exit status " + std::to_string(outcome.status);
    }
    // Asked for only after a failure. If it throws FFmpegError, both fields stay empty and
    // error_entries shows them as "none".
    try {
        const FFmpegVersion version = get_ffmpeg_version(options.ffmpeg);
        failure.version = version.version;
        failure.build_year = version.build_year;
    } catch (const FFmpegError&) {
        // The report is still worth having without the version.
    }
    return {.success = false, .error = std::move(failure)};
}

}  // namespace tunara
