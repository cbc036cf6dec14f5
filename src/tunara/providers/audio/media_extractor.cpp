/*
 * Turns runs of the yt-dlp program into typed results: it builds an argument list, starts a child,
 * sorts the child's output line by line as it arrives, and judges the outcome once the child has
 * ended. The constructor fixes the words shared by all runs, and command_words() joins them with
 * those of the call and the user's. extract_info() and process_info() meet in run_single(), while
 * view_counts() and check_arguments() run children of their own with their own line handlers.
 * Refused programs and accepted argument lists are remembered for the whole process, each set
 * under its own mutex. prepare_downloads() has an effect only after use_reserve() has supplied a
 * reserve.
 */
#include "tunara/providers/audio/media_extractor.hpp"

#include "tunara/base/child_process.hpp"
#include "tunara/base/json_access.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/config/config.hpp"
#include "tunara/formatter/formatter.hpp"
#include "tunara/log/logging.hpp"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

namespace tunara {
namespace {

using json = nlohmann::json;

Logger& extractor_log() {
    static Logger& log = get_logger("tunara.providers.audio.media_extractor");
    return log;
}

// Progress lines and the final path carry prefixes, so that they cannot be
// mistaken for the information record, which is a JSON object line too.
constexpr std::string_view PROGRESS_PREFIX = "PROGRESS ";
constexpr std::string_view FILEPATH_PREFIX = "FILEPATH ";
// These two tags sort the program's messages in run_single(), view_counts() and FailureLines; a
// line with neither tag counts as ordinary output.
constexpr std::string_view ERROR_PREFIX = "ERROR: ";
constexpr std::string_view WARNING_PREFIX = "WARNING: ";

// The list is built once and returned by reference, so begin() and end() taken from two separate
// calls belong to the same vector; process_info() relies on that. Returning by value would break
// it. The two prefixes placed here are the ones run_single() looks for, so both sides have to
// change together.
const std::vector<std::string>& download_words() {
    static const std::vector<std::string> words = {
        "--print-json",
        "--no-simulate",
        // The record line switches the program to quiet mode, which hides
        // progress unless it is asked for explicitly.
        "--newline",
        "--progress",
        "--progress-template",
        "download:" + std::string(PROGRESS_PREFIX) + "%(progress)j",
        "--print",
        "after_move:" + std::string(FILEPATH_PREFIX) + "%(filepath)j",
    };
    return words;
}

// Used twice: as the option handed to the program, and as the text extract_info() searches for in
// an error to recognise a program that refused it.
constexpr std::string_view EXTRACTOR_CHOICE = "--use-extractors";

// Programs that refused the choice of extractors (releases before it came,
// in 2022): their runs try all extractors, as they always did.
struct RefusedChoice {
    // Guards programs. It is not recursive, so no caller may hold it while calling
    // refuses_extractor_choice().
    std::mutex mutex;
    std::set<std::string> programs;
};

// One instance serves every extractor in the process, so a refusal met by one spares the others
// the failed run.
RefusedChoice& refused_choice() {
    static RefusedChoice refused;
    return refused;
}

bool refuses_extractor_choice(const std::string& program) {
    RefusedChoice& refused = refused_choice();
    const std::lock_guard lock(refused.mutex);
    return refused.programs.contains(program);
}

// Words that make the program try only these extractors, if it can.
std::vector<std::string> extractor_words(const std::string& program,
                                         const std::vector<std::string>& names) {
    // An empty result adds nothing to the command line, which leaves the program to try all its
    // extractors. Otherwise the names become one comma-separated value: {"youtube", "generic"}
    // gives "--use-extractors" and "youtube,generic".
    if (names.empty() || refuses_extractor_choice(program)) return {};
    std::string list;
    for (const auto& name : names) list += (list.empty() ? "" : ",") + name;
    return {std::string(EXTRACTOR_CHOICE), list};
}

// Whether the program reads the link back unchanged from a list on its
// standard input: one line, nothing it would take for a comment or trim.
bool fits_a_link_list(std::string_view url) {
    // Demanding a web scheme at the start also rules out an empty link and one whose first
    // character would mark a comment in the list.
    if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there,
    // compare as below a space, and make the link unfit. Line breaks fall under the same test, so
    // one link can never become two.
    return std::none_of(url.begin(), url.end(),
                        [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
}

// Malformed text and valid JSON of another kind, such as an array or null, both give nullopt, so
// callers need a single test.
std::optional<json> parse_object(std::string_view text) {
    json value = parse_outside_json_or_discarded<json>(text);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// A missing key, a null, a string and a non-finite number all read as "no value", so one odd field
// never discards the whole record.
std::optional<double> number_at(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double value = it->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::int64_t> count_at(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return json_count(*it);
}

// Numbers are not converted: an "id" given as 12 instead of "12" reads as missing.
std::optional<std::string> text_at(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Fails only when the line is not a JSON object. Missing fields stay empty here; run_single() is
// the one that turns a record without an id into an error.
std::optional<MediaInfo> read_record(std::string_view line) {
    const auto object = parse_object(line);
    if (!object) return std::nullopt;
    MediaInfo info;
    info.id = text_at(*object, "id").value_or("");
    info.ext = text_at(*object, "ext").value_or("");
    info.abr = number_at(*object, "abr");
    info.view_count = count_at(*object, "view_count");
    info.url = text_at(*object, "url").value_or("");
    info.title = text_at(*object, "title").value_or("");
    info.webpage_url = text_at(*object, "webpage_url");
    // Keeps the line exactly as received instead of serialising the parsed object again.
    info.json = std::string(line);
    return info;
}

// A report that cannot be parsed gives nullopt, and run_single() then skips the hooks for that
// line without failing the download.
std::optional<DownloadProgress> read_progress(std::string_view text) {
    const auto object = parse_object(text);
    if (!object) return std::nullopt;
    DownloadProgress progress;
    progress.status = text_at(*object, "status").value_or("");
    progress.downloaded_bytes = count_at(*object, "downloaded_bytes");
    progress.total_bytes = count_at(*object, "total_bytes");
    progress.total_bytes_estimate = count_at(*object, "total_bytes_estimate");
    progress.filename = text_at(*object, "filename");
    progress.speed = number_at(*object, "speed");
    progress.eta = number_at(*object, "eta");
    progress.elapsed = number_at(*object, "elapsed");
    return progress;
}

// The final path is printed as a JSON string, so any character survives.
std::optional<std::filesystem::path> read_filepath(std::string_view text) {
    json value = parse_outside_json_or_discarded<json>(text);
    if (value.is_string()) return std::filesystem::path(value.get<std::string>());
    return std::nullopt;
}

// The program's error text without its level tag and without the request
// to report the problem to its own authors, which would only confuse users.
std::string clean_error(std::string_view line) {
    // For example, "ERROR: Video unavailable; please report this issue on ..." loses its tag, is
    // cut at the semicolon, and comes out as "Video unavailable". Text without the tag or the
    // request passes through, apart from trailing spaces and semicolons.
    if (line.starts_with(ERROR_PREFIX)) line.remove_prefix(ERROR_PREFIX.size());
    if (const auto cut = line.find("; please report this issue"); cut != std::string_view::npos) {
        line = line.substr(0, cut);
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.remove_suffix(1);
    return std::string(line);
}

// The error argument is an errno value from the attempt to start the child, which strerror() turns
// into words.
AudioProviderError missing_program_error(const std::string& program, int error) {
    return AudioProviderError("The media-extraction program \"" + program +
                              "\" could not be started (" + std::strerror(error) +
                              "). Install a current " + std::string(MEDIA_EXTRACTOR_NAME) +
                              " or set TUNARA_YT_DLP to the path of one.");
}

std::string download_error_text(const std::string& subject) {
    return std::string(MEDIA_EXTRACTOR_NAME) + " download error - " + subject;
}

// Throws two exceptions in one: the outer carries the subject and the reason for display, the
// nested one the bare reason for callers that unwrap it.
[[noreturn]] void throw_download_error(const std::string& subject, const std::string& reason) {
    try {
        // throw_with_nested() attaches whatever exception is being handled, so the reason has to
        // be thrown and caught first; called outside a handler it would have nothing to nest.
        throw AudioProviderError(reason);
    } catch (const AudioProviderError&) {
        std::throw_with_nested(AudioProviderError(download_error_text(subject) + ": " + reason));
    }
}

// What the program said last about a run that failed: its last "ERROR:"
// line, else its last other line (a refused option is reported as
// "yt-dlp: error: ..." after the usage line), else the status.
struct FailureLines {
    std::string last_error;
    std::string last_other;

    // Later lines replace earlier ones. Empty lines and warnings are passed over so that they
    // cannot displace a useful message.
    void note(std::string_view line) {
        if (line.starts_with(ERROR_PREFIX)) {
            last_error = clean_error(line);
        } else if (!line.empty() && !line.starts_with(WARNING_PREFIX)) {
            last_other = std::string(line);
        }
    }
    [[nodiscard]] std::string reason(int status) const {
        if (!last_error.empty()) return last_error;
        if (!last_other.empty()) return last_other;
        return "the program ended with status " + std::to_string(status);
    }
};

std::string seconds_text(std::chrono::milliseconds duration) {
    // Dividing by a floating-point number keeps fractions: 1500 ms becomes 1.5, where integer
    // division would give 1.
    const double seconds = static_cast<double>(duration.count()) / 1000.0;
    return percent_format("%s", {LogArg(seconds)});
}

// The record for the program to read back, in the temporary folder under a
// name of its own; removed when the call ends.
class InfoFile {
public:
    // Creates the file and writes the whole text before returning, so the path can go to a child
    // as soon as the object exists.
    explicit InfoFile(const std::string& text) {
        std::string pattern = (get_temp_path() / "info-XXXXXX.json").string();
        // The 5 is the length of ".json", which tells mkstemps() where the six X characters end.
        // It replaces them inside pattern itself, so path_ can be set only afterwards.
        const int fd = ::mkstemps(pattern.data(), 5);
        if (fd < 0) {
            throw AudioProviderError("Cannot write the information record into " +
                                     get_temp_path().string() + ": " + std::strerror(errno));
        }
        path_ = pattern;
        std::size_t written = 0;
        // write() may accept only part of the data, so the loop continues from the first unwritten
        // byte. For 100 bytes of which 60 are taken, the second round offers the remaining 40.
        while (written < text.size()) {
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            // A signal interrupted the call before anything was written; the same range is simply
            // tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Saved before close(), which may change errno and so spoil the message.
                const int error = errno;
                ::close(fd);
                throw AudioProviderError("Cannot write the information record " + path_.string() +
                                         ": " + std::strerror(error));
            }
            written += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    ~InfoFile() {
        // The overload with an error code reports failure without throwing, which a destructor
        // must not do, least of all while another exception is on its way out.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // A copy would hold the same path, and the first of the two to be destroyed would remove the
    // file under the other.
    InfoFile(const InfoFile&) = delete;
    InfoFile& operator=(const InfoFile&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace

// The alternatives between slashes are tried from left to right. For "m4a" an m4a audio stream
// comes first, then the best audio in any container, then the best format of any kind. Other
// output formats get "bestaudio" alone, with no fallback to a format that includes video.
std::string format_selector(std::string_view output_format) {
    if (output_format == "m4a") return "bestaudio[ext=m4a]/bestaudio/best";
    if (output_format == "opus") return "bestaudio[ext=webm]/bestaudio/best";
    return "bestaudio";
}

// The template syntax reads "%%" as a literal percent sign. A folder "/tmp/50%" therefore gives
// "/tmp/50%%/%(id)s.%(ext)s", and only the last part is expanded.
std::string output_template_in(const std::filesystem::path& folder) {
    std::string escaped;
    for (char c : std::filesystem::absolute(folder).string()) {
        if (c == '%') escaped += '%';
        escaped += c;
    }
    return (std::filesystem::path(escaped) / "%(id)s.%(ext)s").string();
}

// extract_info() and waiting_download_words() both take their choice from here, so a child started
// ahead and a direct run are restricted alike. An empty list means no restriction.
std::vector<std::string> extractors_for(std::string_view url) {
    if (on_base(url, Endpoint::youtube_music) || on_base(url, Endpoint::youtube)) {
        return {"youtube", "generic"};
    }
    if (on_base(url, Endpoint::soundcloud)) return {"soundcloud", "generic"};
    return {};
}

void ExtractorLogger::debug(std::string_view message) const {
    extractor_log().debug("%s", std::string(message));
}

void ExtractorLogger::warning(std::string_view message) const {
    extractor_log().debug("%s", std::string(message));
}

void ExtractorLogger::error(std::string_view message) const {
    // In run_single() this exception is caught within the line handler, which keeps its text for
    // the verdict after the run.
    throw AudioProviderError(std::string(message));
}

// Everything that stays the same between calls is settled here, so later methods only read these
// words. The user's arguments are split first, and a failure there ends construction. They are
// kept apart from base_words_ because they have to follow the words of each call.
MediaExtractor::MediaExtractor(MediaExtractorOptions options) : options_(std::move(options)) {
    user_words_ = args_to_extractor_options(options_.extraction_args);
    // The default is written back into options_, so options() reports the template actually in
    // use.
    if (options_.output_template.empty()) {
        options_.output_template = output_template_in(get_temp_path());
    }
    auto& words = base_words_;
    // The program's own configuration files would change names and output
    // that this class relies on; users add options through extraction_args.
    words.push_back("--ignore-config");
    words.insert(words.end(), {"-f", options_.format, "-o", options_.output_template});
    if (options_.quiet) words.push_back("--quiet");
    if (options_.no_warnings) words.push_back("--no-warnings");
    if (!options_.encoding.empty()) words.insert(words.end(), {"--encoding", options_.encoding});
    if (options_.cookie_file) {
        words.insert(words.end(), {"--cookies", options_.cookie_file->string()});
    }
    words.insert(words.end(), {"--retries", std::to_string(options_.retries)});
    // Left to itself the program trusts only its own bundle of authorities;
    // this makes it take the system's settings, where an extra authority
    // arrives through SSL_CERT_FILE (see the entry point).
    if (extra_ca_file()) words.insert(words.end(), {"--compat-options", "no-certifi"});
    if (options_.proxy) words.insert(words.end(), {"--proxy", *options_.proxy});
    if (!options_.sponsorblock_remove.empty()) {
        // The categories travel as one value: "sponsor" and "intro" become "sponsor,intro".
        std::string categories;
        for (const auto& category : options_.sponsorblock_remove) {
            if (!categories.empty()) categories += ',';
            categories += category;
        }
        words.insert(words.end(), {"--sponsorblock-remove", categories, "--sponsorblock-api",
                                   endpoint_url(Endpoint::sponsorblock)});
    }
    // The option is repeated for each pattern instead of joining them, so a comma within a pattern
    // stays part of it.
    for (const auto& pattern : options_.remove_chapters) {
        words.insert(words.end(), {"--remove-chapters", pattern});
    }
}

void MediaExtractor::add_progress_hook(ProgressHook hook) {
    std::lock_guard lock(hooks_mutex_);
    hooks_.push_back(std::move(hook));
}

void MediaExtractor::use_reserve(std::shared_ptr<ExtractionReserve> reserve) {
    // A null pointer switches the reserve off: prepare_downloads() and run_single() both test it
    // before use.
    reserve_ = std::move(reserve);
}

// The link only selects the extractors and does not itself appear in the words. That is why one
// sample link can prepare children for other links of the same service. run_single() asks the
// reserve with words built here too, so preparation and use describe the same command.
std::vector<std::string> MediaExtractor::waiting_download_words(std::string_view url) const {
    std::vector<std::string> call = download_words();
    const auto restrict = extractor_words(program(), extractors_for(url));
    call.insert(call.end(), restrict.begin(), restrict.end());
    // No links are passed, so command_words() adds no "--". With one, the "--batch-file" appended
    // next would be read as a link.
    std::vector<std::string> words = command_words(call, {});
    words.insert(words.end(), {"--batch-file", "-"});
    return words;
}

void MediaExtractor::prepare_downloads(std::string_view sample_url) const {
    // Does nothing without a reserve or for a link that could not be handed over on standard
    // input; downloads then start their child in the usual way.
    if (reserve_ && fits_a_link_list(sample_url)) {
        reserve_->keep_ready(program(), waiting_download_words(sample_url));
    }
}

// Returns a copy so that hooks run without the lock held. A hook may therefore call
// add_progress_hook() without blocking itself; the addition counts from the next download.
std::vector<ProgressHook> MediaExtractor::hooks() const {
    std::lock_guard lock(hooks_mutex_);
    return hooks_;
}

std::string MediaExtractor::program() const {
    return options_.program.empty() ? media_extractor_program() : options_.program;
}

// The order is the contract: where an option is given twice and the later one wins, the user's
// word beats ours. With {"-j"} and one link the result ends in "-j", the user's words, "--", the
// link.
std::vector<std::string> MediaExtractor::command_words(const std::vector<std::string>& call_words,
                                                       const std::vector<std::string>& urls) const {
    std::vector<std::string> words = base_words_;
    words.insert(words.end(), call_words.begin(), call_words.end());
    words.insert(words.end(), user_words_.begin(), user_words_.end());
    if (!urls.empty()) {
        // Links come from outside; one starting with "-" must never be read
        // as an option.
        words.push_back("--");
        words.insert(words.end(), urls.begin(), urls.end());
    }
    return words;
}

// Returns quietly when the arguments are accepted and throws otherwise. Only success is
// remembered, so a refused command line is tried again at the next call.
void MediaExtractor::check_arguments() const {
    if (user_words_.empty()) return;
    // The program parses and checks every option before it acts on this
    // one, which prints a text of its own and needs no network.
    const std::vector<std::string> words = command_words({"--dump-user-agent"}, {});
    const std::string program_name = program();
    static std::mutex mutex;
    static std::set<std::vector<std::string>> accepted;
    // The program belongs to the key because another program, or another release at a different
    // path, may judge the same words differently.
    std::vector<std::string> key = words;
    key.insert(key.begin(), program_name);
    // Held during the run, so that providers built at once share one check.
    std::lock_guard lock(mutex);
    if (accepted.contains(key)) return;

    FailureLines failure;
    auto on_line = [&](ChildStream stream, std::string_view line) {
        // Standard output carries the text the option prints, which is no explanation of a
        // failure, so only the error stream is noted.
        if (stream == ChildStream::err) failure.note(line);
        logger_.debug(line);
    };
    extractor_log().debug("Checking the extraction arguments with %s", program_name);
    const ChildOutcome outcome =
        run_child(program_name, words, {.idle_timeout = options_.idle_timeout}, on_line);
    if (outcome.spawn_error != 0) {
        throw missing_program_error(program_name, outcome.spawn_error);
    }
    // A stopped child has no verdict of its own, so the timeout is named as the reason ahead of
    // anything the program printed.
    if (outcome.timed_out || outcome.status != 0) {
        const std::string reason = outcome.timed_out
                                       ? "no output for " + seconds_text(options_.idle_timeout) +
                                             " s, the program was stopped"
                                       : failure.reason(outcome.status);
        throw AudioProviderError(std::string(MEDIA_EXTRACTOR_NAME) +
                                 " does not accept the extraction arguments \"" +
                                 options_.extraction_args.value_or("") + "\": " + reason +
                                 ". Correct them or leave them out (--extraction-args, or "
                                 "extraction_args in the configuration file).");
    }
    // Reached only after a clean exit, since each failure above throws first.
    accepted.insert(std::move(key));
}

// Tries with the restricted extractors first and, if the program does not know that option, once
// more without them. The second attempt cannot repeat this: the program is then in the refused
// set, extractor_words() returns nothing, and an empty restrict makes the handler rethrow.
MediaInfo MediaExtractor::extract_info(const std::string& url, bool download) const {
    std::vector<std::string> call = download ? download_words() : std::vector<std::string>{"-j"};
    const auto restrict = extractor_words(program(), extractors_for(url));
    call.insert(call.end(), restrict.begin(), restrict.end());
    try {
        return run_single(call, url, url, download);
    } catch (const AudioProviderError& error) {
        // An older program stops at the option before it does anything;
        // it is run again as it was before the option was ours to give.
        const std::string text = error.what();
        // Both texts must be present, so an ordinary download error, or a refusal of one of the
        // user's own options, goes to the caller unchanged.
        if (restrict.empty() || text.find(EXTRACTOR_CHOICE) == std::string::npos ||
            text.find("no such option") == std::string::npos) {
            throw;
        }
        extractor_log().debug("%s takes no choice of extractors; it tries all of them",
                              program());
        {
            RefusedChoice& refused = refused_choice();
            // The inner block releases this lock before the call below, which takes the same mutex
            // again in refuses_extractor_choice() and would otherwise deadlock.
            const std::lock_guard lock(refused.mutex);
            refused.programs.insert(program());
        }
        return extract_info(url, download);
    }
}

// Checks the record before creating a file or starting a child, so a bad one fails early with a
// message of its own.
MediaInfo MediaExtractor::process_info(const std::string& record_json, bool download) const {
    const auto record = parse_object(record_json);
    if (!record) {
        throw AudioProviderError("The information record to process is not a JSON object");
    }
    const std::string subject = text_at(*record, "webpage_url")
                                    .value_or(text_at(*record, "id").value_or("(no id)"));
    // Has to outlive run_single(), because the child reads the file while it runs; the destructor
    // removes it on return and on an exception alike.
    InfoFile file(record_json);
    std::vector<std::string> call = {"--load-info-json", file.path().string()};
    if (download) {
        call.insert(call.end(), download_words().begin(), download_words().end());
    } else {
        call.push_back("-j");
    }
    // The empty link means no "--" and no link on the command line, and it keeps the run away from
    // the reserve, whose children wait for a link.
    return run_single(call, "", subject, download);
}

// Runs one child for one recording. The line handler only collects while the child runs; the
// verdict is formed afterwards, from the most basic failure to the most specific: not started,
// stopped for silence, an error line, a bad status, no usable record.
MediaInfo MediaExtractor::run_single(const std::vector<std::string>& call_words,
                                     const std::string& url, const std::string& subject,
                                     bool download) const {
    const std::vector<std::string> urls =
        url.empty() ? std::vector<std::string>{} : std::vector<std::string>{url};
    // Taken once before the run, so all progress reports of a download go to the same set of
    // hooks.
    const std::vector<ProgressHook> progress_hooks = download ? hooks() : std::vector<ProgressHook>{};
    const std::string program_name = program();

    std::optional<MediaInfo> record;
    std::optional<std::filesystem::path> filepath;
    std::string last_error;
    std::string last_other;
    auto on_line = [&](ChildStream stream, std::string_view line) {
        if (stream == ChildStream::out) {
            // The prefixes are tested before the opening brace, so progress data cannot be taken
            // for the record.
            if (line.starts_with(PROGRESS_PREFIX)) {
                if (auto progress = read_progress(line.substr(PROGRESS_PREFIX.size()))) {
                    for (const auto& hook : progress_hooks) hook(*progress);
                }
            } else if (line.starts_with(FILEPATH_PREFIX)) {
                // The first readable path is kept; an unreadable one leaves the slot open for a
                // later line.
                if (!filepath) filepath = read_filepath(line.substr(FILEPATH_PREFIX.size()));
            } else if (!record && line.starts_with("{")) {
                // Only the first record counts. Once it is set, further object lines fall through
                // to the debug log.
                record = read_record(line);
            } else {
                logger_.debug(line);
            }
            return;
        }
        if (line.starts_with(ERROR_PREFIX)) {
            const std::string message = clean_error(line);
            try {
                // error() always throws. Catching it here keeps the exception from leaving the
                // callback in the middle of the run, so the remaining output is still read and the
                // last error line decides the message.
                logger_.error(message);
            } catch (const AudioProviderError& error) {
                extractor_log().debug("%s failed for %s: %s", std::string(MEDIA_EXTRACTOR_NAME),
                                      subject, error.what());
                last_error = error.what();
            }
        } else if (line.starts_with(WARNING_PREFIX)) {
            logger_.warning(line.substr(WARNING_PREFIX.size()));
        } else {
            logger_.debug(line);
            // Kept for failures without an "ERROR:" line, such as a refused option; extract_info()
            // depends on this text to recognise an unknown option.
            last_other = std::string(line);
        }
    };

    const ChildOptions child_options{.idle_timeout = options_.idle_timeout};
    std::optional<WaitingChild> ahead;
    // Only downloads of a link that survives the trip through standard input may use a waiting
    // child. When the reserve hands out none, ahead stays empty and the run starts its own.
    if (download && reserve_ && fits_a_link_list(url)) {
        ahead = reserve_->take(program_name, waiting_download_words(url));
    }
    ChildOutcome outcome;
    if (ahead && ahead->spawn_error() == 0) {
        extractor_log().debug("Handing %s to a %s started ahead", subject, program_name);
        // The waiting child already has its options; the newline completes the single entry of its
        // link list.
        outcome = ahead->finish(url + "\n", child_options, on_line);
    } else if (ahead) {
        // The failed start is passed on as this call's outcome, so it gives the same message as a
        // direct run that could not start.
        outcome.spawn_error = ahead->spawn_error();
    } else {
        extractor_log().debug("Running %s for %s", program_name, subject);
        outcome = run_child(program_name, command_words(call_words, urls), child_options, on_line);
    }
    if (outcome.spawn_error != 0) {
        throw missing_program_error(program_name, outcome.spawn_error);
    }
    if (outcome.timed_out) {
        throw_download_error(subject, "no output for " + seconds_text(options_.idle_timeout) +
                                          " s, the program was stopped");
    }
    // An error line fails the call even when the program ended with status 0 or had already
    // printed a record.
    if (!last_error.empty()) {
        throw_download_error(subject, last_error);
    }
    if (outcome.status != 0) {
        throw_download_error(subject, last_other.empty()
                                          ? "the program ended with status " +
                                                std::to_string(outcome.status)
                                          : last_other);
    }
    // Covers a run that succeeded by its status yet printed no record, or one without an id.
    if (!record || record->id.empty()) {
        throw AudioProviderError("No metadata found for the provided url " + subject);
    }
    if (download) {
        // Stays empty if the program reported no final path, so callers have to test it even after
        // a successful download.
        record->filepath = filepath;
    }
    // Dereferencing the optional gives an lvalue, which would be copied; the move avoids
    // duplicating the full JSON text.
    return std::move(*record);
}

// One child reads all the links, and the records it prints are then assigned to the links. Partial
// success is kept: links without a record simply stay at nullopt.
std::vector<std::optional<std::int64_t>> MediaExtractor::view_counts(
    const std::vector<std::string>& urls) const {
    // One empty slot per link from the start, so the result has the length and order of the input
    // whatever the child delivers.
    std::vector<std::optional<std::int64_t>> counts(urls.size());
    if (urls.empty()) return counts;
    const std::string program_name = program();

    std::vector<json> records;
    FailureLines failure;
    auto on_line = [&](ChildStream stream, std::string_view line) {
        if (stream == ChildStream::out && line.starts_with("{")) {
            if (auto object = parse_object(line)) records.push_back(std::move(*object));
            return;
        }
        if (stream == ChildStream::err) failure.note(line);
        if (line.starts_with(ERROR_PREFIX)) {
            // One failing link must not cost the others their counts.
            extractor_log().debug("%s: %s", std::string(MEDIA_EXTRACTOR_NAME), clean_error(line));
        } else {
            logger_.debug(line);
        }
    };
    extractor_log().debug("Running %s for the view counts of %d links", program_name,
                          urls.size());
    const ChildOutcome outcome =
        run_child(program_name, command_words({"-j"}, urls),
                  {.idle_timeout = options_.idle_timeout}, on_line);
    if (outcome.spawn_error != 0) {
        throw missing_program_error(program_name, outcome.spawn_error);
    }
    // A timeout does not throw here, unlike in run_single(): the records received so far are still
    // used, even if there are none.
    if (outcome.timed_out) {
        extractor_log().debug("%s stopped after %s s without output; view counts so far: %d",
                              std::string(MEDIA_EXTRACTOR_NAME),
                              seconds_text(options_.idle_timeout), records.size());
    } else if (outcome.status != 0 && records.empty()) {
        // Nothing came through, so the program's own words say more than
        // a missing count would (a refused argument fails every link).
        std::string subject;
        for (const auto& url : urls) subject += (subject.empty() ? "" : ", ") + url;
        throw_download_error(subject, failure.reason(outcome.status));
    }

    // Records come in the order of the links, minus the links that failed.
    // Each one names the link it was asked for; the order is the fallback.
    std::vector<bool> filled(urls.size(), false);
    // The first position the fallback may still hand out; it only ever moves forward.
    std::size_t next = 0;
    for (const auto& record : records) {
        std::optional<std::size_t> index;
        for (const char* key : {"original_url", "webpage_url"}) {
            const auto link = text_at(record, key);
            // Skipping filled slots lets a repeated link work: for links A, B, A the first record
            // of A takes slot 0 and the second one slot 2. "original_url" is tried against all
            // links before "webpage_url", which may differ from the link that was asked for.
            for (std::size_t i = 0; link && !index && i < urls.size(); ++i) {
                if (!filled[i] && urls[i] == *link) index = i;
            }
            if (index) break;
        }
        // Reached without a match by name: the record takes the first free slot from next onwards.
        while (!index && next < urls.size()) {
            if (!filled[next]) index = next;
            ++next;
        }
        if (!index) break;
        filled[*index] = true;
        // The maximum keeps next from moving back. A match at slot 2 while next is 0 sets it to 3;
        // a later match at slot 1 leaves it at 3.
        next = std::max(next, *index + 1);
        // A record without a count still occupies its slot, so the records after it are not
        // shifted onto the wrong link.
        counts[*index] = count_at(record, "view_count");
    }
    return counts;
}

}  // namespace tunara
