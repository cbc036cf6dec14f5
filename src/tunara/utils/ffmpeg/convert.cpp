// Part of the ffmpeg unit (ffmpeg.hpp).
// The conversion: ffmpeg's command line, the reading of its output while it
// runs, and the record of a failure.
#include "tunara/utils/ffmpeg/ffmpeg.hpp"

#include "tunara/base/child_process.hpp"
#include "tunara/base/shell_split.hpp"
#include "tunara/base/text.hpp"
#include "tunara/base/utf8.hpp"
#include "tunara/utils/formatter/formatter.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

namespace tunara {
namespace {

namespace fs = std::filesystem;

// Absolute, with the links of the existing part of the path resolved.
std::string resolved_path(const fs::path& path) {
    // The error_code overloads make a path that cannot be resolved fall back to a simpler form
    // instead of throwing. weakly_canonical accepts a tail that does not exist yet, as with an
    // output file still to be written.
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error) return path.string();
    const fs::path resolved = fs::weakly_canonical(absolute, error);
    return (error ? absolute : resolved).string();
}

// True for "5", false for "192k" and for empty text.
bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An option set to an empty string counts as not given.
bool has_text(const std::optional<std::string>& value) { return value && !value->empty(); }

// Works for both DUR_REGEX and TIME_REGEX, as they share the same four group names; renaming a
// group in one of them breaks this.
std::int64_t match_ms(const RegexMatch& match) {
    return to_ms({.hour = match.group("hour"),
                  .min = match.group("min"),
                  .sec = match.group("sec"),
                  .ms = match.group("ms")});
}

// The shortest text that reads back as the same number, with a fraction
// always shown ("6.0", "5.1").
std::string number_text(double value) {
    // The shortest form of a double fits well within 64 characters, so the error code is not
    // looked at.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    // The "e" leaves "1e+20" alone and the "n" leaves "nan" and "inf" alone; "6" becomes "6.0".
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::string optional_text(const std::optional<std::string>& value) {
    return value.value_or("none");
}

// ffmpeg's output as the conversion reads it. With a progress handler, lines
// are kept without surrounding blanks and watched for the duration and the
// position; without one, the output is kept as written.
class OutputReader {
public:
    // The handler is kept by reference and must outlive the reader. In convert() it belongs to the
    // options, which last for the whole call.
    explicit OutputReader(const FFmpegProgressHandler& handler) : handler_(handler) {}

    void line(std::string_view raw) {
        // Malformed bytes are replaced first, so the patterns and the failure report both work on
        // valid UTF-8.
        std::string text = replace_malformed_utf8(raw);
        if (!handler_) {
            lines_.push_back(std::move(text));
            return;
        }
        lines_.emplace_back(trim(text));
        const std::string& line = lines_.back();
        if (!total_ms_) {
            // ffmpeg names the input's duration before any progress; later
            // duration lines (of other streams) do not count.
            if (auto match = DUR_REGEX().search(line)) total_ms_ = match_ms(*match);
            return;
        }
        // A duration of zero would divide by zero below. The handler then hears only the 0 and 100
        // that convert() sends.
        if (*total_ms_ <= 0) return;
        if (auto match = TIME_REGEX().search(line)) {
            // At 00:01:40.00 of 00:03:20.00 this is 100000 * 100 / 200000 = 50, rounded down. A
            // position past the duration gives more than 100; the cap only keeps the value within
            // an int.
            const std::int64_t percent = match_ms(*match) * 100 / *total_ms_;
            handler_(static_cast<int>(std::min<std::int64_t>(percent, INT_MAX)));
        }
    }

    [[nodiscard]] std::string text() const {
        std::string text = join(lines_, "\n");
        // join() puts newlines between lines only, so output kept as written needs its last one
        // added.
        if (!handler_ && !lines_.empty()) text += '\n';
        return text;
    }

private:
    const FFmpegProgressHandler& handler_;
    std::optional<std::int64_t> total_ms_;
    std::vector<std::string> lines_;
};

}  // namespace

// The names are the accepted output formats, listed in this order in the error for an unknown one.
// The options beside them are used when ffmpeg_arguments() neither copies the stream nor handles
// opus itself.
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

// "Duration: N/A" does not match, so an input of unknown length leaves the reader without a total
// and no positions are reported.
const Regex& DUR_REGEX() {
    static const Regex regex(
        R"(Duration: (?P<hour>\d{2}):(?P<min>\d{2}):(?P<sec>\d{2})\.(?P<ms>\d{2}))");
    return regex;
}

// Nothing is required after the two fraction digits, so "out_time=00:01:02.345678" matches with
// "34" as its fraction.
const Regex& TIME_REGEX() {
    static const Regex regex(
        R"(out_time=(?P<hour>\d{2}):(?P<min>\d{2}):(?P<sec>\d{2})\.(?P<ms>\d{2}))");
    return regex;
}

// Every entry is present for every failure; a version or year that could not be found reads
// "none".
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

// The order matters to ffmpeg: options before "-i" belong to the input, those after it to the
// output file, which comes last. Bad options throw here, before any process is started.
std::vector<std::string> ffmpeg_arguments(const ConvertInput& input,
                                          const std::filesystem::path& output_file,
                                          const ConvertOptions& options) {
    const auto& formats = FFMPEG_FORMATS();
    const auto format = std::find_if(formats.begin(), formats.end(), [&](const auto& entry) {
        return entry.first == options.output_format;
    });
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
        // "song.webm" gives "webm", and a name without an extension gives empty text, which
        // matches no copy case below. The comparison is case-sensitive.
        input_format = path->extension().string();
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
            // Rethrown as FFmpegError so that callers of convert() meet one error type for bad
            // options, with the setting to correct named in it.
            throw FFmpegError("Could not read the ffmpeg arguments \"" + *options.ffmpeg_args +
                              "\": " + error.what() +
                              ". Correct them (--ffmpeg-args, or ffmpeg_args in the "
                              "configuration file).");
        }
    }

    // "-nostdin" keeps ffmpeg from waiting for input and "-y" lets it overwrite the output.
    // "-progress -" writes the out_time lines that TIME_REGEX reads to standard output, and the
    // debug level adds the Duration line and the detail for a failure report.
    std::vector<std::string> args = {"-nostdin", "-y", "-i", input_text, "-movflags",
                                     "+faststart", "-v", "debug", "-progress", "-", "-nostats"};
    const std::string& output_format = options.output_format;
    const bool bitrate = has_text(options.bitrate);
    // Opus is encoded unless the input is webm, whose audio is copied. m4a to m4a is copied only
    // without a bitrate or extra arguments, since those ask for a new encoding. Everything else,
    // such as webm to mp3, takes its options from the table.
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
        // "5" becomes "-q:a 5", a quality level; "192k" becomes "-b:a 192k", a bitrate.
        args.push_back(is_digits(*options.bitrate) ? "-q:a" : "-b:a");
        args.push_back(*options.bitrate);
    }
    // The user's arguments follow the chosen ones, because ffmpeg lets the later of two equal
    // options win.
    args.insert(args.end(), std::make_move_iterator(extra.begin()),
                std::make_move_iterator(extra.end()));
    args.push_back(resolved_path(output_file));
    return args;
}

// Throws when the options are wrong or ffmpeg cannot be started. A run that fails or falls silent
// is returned as a ConversionFailure instead.
ConversionResult convert(const ConvertInput& input, const std::filesystem::path& output_file,
                         const ConvertOptions& options) {
    std::vector<std::string> arguments = ffmpeg_arguments(input, output_file, options);
    const FFmpegProgressHandler& handler = options.progress_handler;
    OutputReader reader(handler);
    if (handler) handler(0);
    // ffmpeg writes its log to standard error and the progress to standard output. join_error
    // brings both to the one reader, which therefore ignores the stream argument.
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
    // A run stopped for silence is a failure even if its status is 0.
    if (outcome.status == 0 && !outcome.timed_out) {
        if (handler) handler(100);
        return {.success = true};
    }

    ConversionFailure failure{.return_code = outcome.status,
                              .arguments = std::move(arguments),
                              .ffmpeg = options.ffmpeg,
                              .error = reader.text()};
    if (outcome.timed_out) {
        const auto ms = options.idle_timeout.count();
        // 30000 ms reads "30" and 1500 ms reads "1.5".
        const std::string seconds = ms % 1000 == 0 ? std::to_string(ms / 1000)
                                                   : number_text(static_cast<double>(ms) / 1000);
        // With a handler the text has no final newline, so one is added to put the note on its own
        // line.
        if (!failure.error.empty() && !failure.error.ends_with('\n')) failure.error += '\n';
        failure.error += "ffmpeg wrote nothing for " + seconds + " s and was stopped.";
    }
    try {
        // Asked for only after a failure, so a successful conversion skips the lookup.
        const FFmpegVersion version = get_ffmpeg_version(options.ffmpeg);
        failure.version = version.version;
        failure.build_year = version.build_year;
    } catch (const FFmpegError&) {
        // The report is still worth having without the version.
    }
    return {.success = false, .error = std::move(failure)};
}

}  // namespace tunara
