#pragma once
// The media-extraction handler: runs the external yt-dlp program (one child
// process per call, argument vector only) to read a recording's information
// record and, when asked, to download its audio into the temporary folder.
//
//   MediaExtractorOptions options;
//   options.format = format_selector("m4a");
//   options.extraction_args = settings.extraction_args;
//   MediaExtractor extractor(std::move(options));
//   extractor.add_progress_hook([&](const DownloadProgress& p) { ... });
//   MediaInfo info = extractor.extract_info(url, /*download=*/true);
//   // info.filepath: <temp>/<id>.<ext>
//
// Every failure is an AudioProviderError whose text is ready for the user:
// "yt-dlp download error - <url>: <the program's last error line>", or
// "No metadata found for the provided url <url>". A missing program says how
// to install one. Calls may run from several threads at once.

#include "tunara/providers/audio/audio_provider_error.hpp"
#include "tunara/providers/audio/extraction_reserve.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// The handler's own name in messages.
inline constexpr std::string_view MEDIA_EXTRACTOR_NAME = "yt-dlp";

// The format selector for an output format ("m4a", "opus", anything else).
std::string format_selector(std::string_view output_format);

// The output-name pattern that puts a download into the folder as its
// identifier plus extension. The folder is made absolute and any "%" in it
// is escaped, so that only the pattern's own fields are expanded.
std::string output_template_in(const std::filesystem::path& folder);

// The program's extractors for links of a service we search, in the order
// it should try them: the service's own, then the generic one for a base
// moved elsewhere (a mirror, the test services). Empty for any other link:
// the program then tries all of them, which costs it about a fifth of a
// second of set-up per run.
std::vector<std::string> extractors_for(std::string_view url);

// One progress report of a download, as the program hands it out while the
// child runs.
struct DownloadProgress {
    std::string status;  // "downloading", "finished" or "error"
    std::optional<std::int64_t> downloaded_bytes{};
    std::optional<std::int64_t> total_bytes{};
    std::optional<std::int64_t> total_bytes_estimate{};
    std::optional<std::string> filename{};
    std::optional<double> speed{};    // bytes per second
    std::optional<double> eta{};      // seconds
    std::optional<double> elapsed{};  // seconds
};

using ProgressHook = std::function<void(const DownloadProgress&)>;

// The information record of one recording. Counts here and in
// DownloadProgress are never negative; one beyond 64 bits is the largest.
struct MediaInfo {
    std::string id;
    std::string ext;
    std::optional<double> abr{};  // average audio bitrate, kbit/s
    std::optional<std::int64_t> view_count{};
    std::string url;    // of the chosen format (empty when the record has none)
    std::string title;
    std::optional<std::string> webpage_url{};
    // After a download: where the file ended up.
    std::optional<std::filesystem::path> filepath{};
    // The record as the program printed it (JSON), for callers that need more.
    std::string json;
};

// Routes the program's own messages into our logging. Debug and warning
// lines are only of interest when tracing, so both go to the debug level;
// an error aborts the current operation with AudioProviderError.
class ExtractorLogger {
public:
    void debug(std::string_view message) const;
    void warning(std::string_view message) const;
    [[noreturn]] void error(std::string_view message) const;
};

struct MediaExtractorOptions {
    std::string format = "bestaudio";
    // Empty: output_template_in(get_temp_path()).
    std::string output_template{};
    bool quiet = true;
    bool no_warnings = true;
    std::string encoding = "UTF-8";
    std::optional<std::filesystem::path> cookie_file{};
    int retries = 5;
    std::optional<std::string> proxy{};
    // Post-processing: sponsor segments of these categories are cut out
    // (looked up at the SponsorBlock endpoint), chapters whose titles match
    // these patterns are removed.
    std::vector<std::string> sponsorblock_remove{};
    std::vector<std::string> remove_chapters{};
    // The user's extra program arguments, split like a shell command line
    // and placed after ours so that they win.
    std::optional<std::string> extraction_args{};
    // A child that prints nothing for this long is stopped.
    std::chrono::milliseconds idle_timeout = std::chrono::minutes(3);
    // Empty: media_extractor_program() (TUNARA_YT_DLP or "yt-dlp").
    std::string program{};
};

class MediaExtractor {
public:
    // Fails with ExtractorArgsError when extraction_args has an unbalanced
    // quote.
    explicit MediaExtractor(MediaExtractorOptions options = {});
    MediaExtractor(const MediaExtractor&) = delete;
    MediaExtractor& operator=(const MediaExtractor&) = delete;

    [[nodiscard]] const MediaExtractorOptions& options() const { return options_; }

    // Whether the program accepts the user's extraction_args beside our
    // options: one short run that reads them all and does no network work.
    // A refused argument is an AudioProviderError with the program's own
    // message. Each command line is checked once per process; without
    // extraction_args there is nothing to check.
    void check_arguments() const;

    // Hooks are called on the calling thread while a download runs.
    void add_progress_hook(ProgressHook hook);

    // Downloads take their child from the reserve while it holds some (see
    // providers/audio/extraction_reserve.hpp); prepare_downloads() starts
    // children there for links like the sample ahead of the first download.
    void use_reserve(std::shared_ptr<ExtractionReserve> reserve);
    void prepare_downloads(std::string_view sample_url) const;

    // The record of the URL; with download the audio lands in the output
    // folder and filepath names the file.
    MediaInfo extract_info(const std::string& url, bool download = false) const;

    // The same for a record built by the caller (JSON text of an object with
    // "id", "title" and "formats"): the format is chosen by the selector.
    // Messages name the record's "webpage_url", else its "id".
    MediaInfo process_info(const std::string& record_json, bool download = false) const;

    // The view count of every URL, in order, read by one child process. A URL
    // that fails or has no count gives nullopt. The whole call fails when the
    // program cannot be run, and when it ends with an error status before
    // any record (as when it refuses an argument): "yt-dlp download error -
    // <urls>: <the program's last error line>".
    std::vector<std::optional<std::int64_t>> view_counts(const std::vector<std::string>& urls) const;

    // The argument vector (without the program) of a call, for diagnostics:
    // our options, those of the call, the user's, then "--" and the URLs.
    [[nodiscard]] std::vector<std::string> command_words(
        const std::vector<std::string>& call_words, const std::vector<std::string>& urls) const;

private:
    MediaInfo run_single(const std::vector<std::string>& call_words, const std::string& url,
                         const std::string& subject, bool download) const;
    [[nodiscard]] std::vector<ProgressHook> hooks() const;
    [[nodiscard]] std::string program() const;
    // The words of a child started ahead for a download of such a link,
    // which reads the link from its standard input.
    [[nodiscard]] std::vector<std::string> waiting_download_words(std::string_view url) const;

    MediaExtractorOptions options_;
    std::vector<std::string> base_words_;
    std::vector<std::string> user_words_;
    ExtractorLogger logger_;
    mutable std::mutex hooks_mutex_;
    std::vector<ProgressHook> hooks_;
    std::shared_ptr<ExtractionReserve> reserve_;
};

}  // namespace tunara
