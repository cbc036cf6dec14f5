#pragma once
// The audio provider framework: the base class every audio source extends,
// the search sequence that turns a song into the URL of one recording, and
// the table by which the downloader builds providers from `audio_providers`.
//
//   AudioProviderArgs args;
//   args.output_format = "m4a";
//   auto provider = make_audio_provider("youtube-music", args);
//   if (auto url = provider->search(song, /*only_verified=*/false)) {
//       MediaInfo info = provider->get_download_metadata(*url, /*download=*/true);
//   }
//
// A provider instance is shared by the downloader's worker threads: every
// operation may run on several threads at once. A concrete provider only has
// to supply get_results, name and its search passes.

#include "tunara/providers/audio/audio_provider_error.hpp"
#include "tunara/providers/audio/media_extractor.hpp"
#include "tunara/types/result.hpp"
#include "tunara/types/song.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

// Two capital letters, three word characters, two digits and five digits,
// with an optional hyphen between neighbouring groups.
inline constexpr std::string_view ISRC_REGEX = R"(^[A-Z]{2}-?\w{3}-?\d{2}-?\d{5}$)";

// Whether a search term is an ISRC (ISRC_REGEX matches it).
bool is_isrc(std::string_view term);

// The construction arguments every provider takes (the settings of the same
// names).
struct AudioProviderArgs {
    std::string output_format = "mp3";
    std::optional<std::string> cookie_file{};
    // Search-query template; empty counts as none.
    std::optional<std::string> search_query{};
    bool filter_results = true;
    // Extra media-extraction arguments, split like a shell command line.
    std::optional<std::string> extraction_args{};
};

// The options of one search pass; absent entries are not passed on.
struct SearchOptions {
    std::optional<std::string> filter{};
    std::optional<bool> ignore_spelling{};
    std::optional<int> limit{};

    bool operator==(const SearchOptions&) const = default;
};

// The options as they appear in log lines: "{'filter': 'songs',
// 'ignore_spelling': True, 'limit': 50}", "{}" when there are none.
std::string to_string(const SearchOptions& options);

class AudioProvider {
public:
    // Builds the media-extraction handler from the format selector of
    // output_format, the cookie file, the temporary folder and the user's
    // extraction_args. An unbalanced quote there fails construction, and so
    // does an argument the program refuses (AudioProviderError with the
    // program's message; checked once per process, MediaExtractor::
    // check_arguments).
    explicit AudioProvider(AudioProviderArgs args = {});
    virtual ~AudioProvider();
    AudioProvider(const AudioProvider&) = delete;
    AudioProvider& operator=(const AudioProvider&) = delete;

    // The results of one search on the source, in the source's order. The
    // base class has no source: it fails with AudioProviderError.
    [[nodiscard]] virtual std::vector<Result> get_results(const std::string& search_term,
                                                          const SearchOptions& options = {});

    // The recording's view count, from its information record. A record
    // without one is an AudioProviderError.
    [[nodiscard]] virtual std::int64_t get_views(const std::string& url);

    // The view counts of several recordings, in order. The base reads them
    // all with one media-extraction child process; a provider whose records
    // come from elsewhere (one that overrides get_download_metadata) must
    // override this too. A URL without a count is an AudioProviderError.
    [[nodiscard]] virtual std::vector<std::int64_t> get_views(const std::vector<std::string>& urls);

    // The URL of the recording chosen for the song, or nothing.
    [[nodiscard]] virtual std::optional<std::string> search(const Song& song,
                                                            bool only_verified = false);

    // Among the results close to the best score, the one the views favour,
    // with its (possibly weighted) score. The map must not be empty.
    [[nodiscard]] virtual std::pair<Result, double> get_best_result(const ResultScores& results);

    // The information record of the URL; with download the audio also lands
    // in the temporary folder as <id>.<ext>.
    [[nodiscard]] virtual MediaInfo get_download_metadata(const std::string& url,
                                                          bool download = false);

    // Makes the requests that the first search would make before its own
    // (a session of the source), so that they are out of its way. Never
    // fails; the base has nothing to prepare.
    virtual void prepare() {}

    // The class name: "AudioProvider", "YouTube", "YouTubeMusic", ...
    [[nodiscard]] virtual std::string name() const;

    // Whether searching for the bare ISRC is meaningful on this source.
    [[nodiscard]] virtual bool supports_isrc() const { return false; }
    // One search pass per entry, in order.
    [[nodiscard]] virtual std::vector<SearchOptions> get_results_opts() const { return {{}}; }

    [[nodiscard]] const std::string& output_format() const { return args_.output_format; }
    [[nodiscard]] const std::optional<std::string>& cookie_file() const { return args_.cookie_file; }
    [[nodiscard]] const std::optional<std::string>& search_query() const {
        return args_.search_query;
    }
    [[nodiscard]] bool filter_results() const { return args_.filter_results; }
    [[nodiscard]] const AudioProviderArgs& args() const { return args_; }

    // The handler downloads go through; the downloader attaches its progress
    // hook here.
    [[nodiscard]] MediaExtractor& audio_handler() const { return *audio_handler_; }

protected:
    // For providers whose handler needs other options than the base's (a
    // different format selector or output template).
    AudioProvider(AudioProviderArgs args, MediaExtractorOptions handler_options);

private:
    AudioProviderArgs args_;
    std::unique_ptr<MediaExtractor> audio_handler_;
};

// The base's handler options for these arguments (before the user's
// extraction_args, which the handler applies itself).
MediaExtractorOptions audio_handler_options(const AudioProviderArgs& args);

// --- The provider table ------------------------------------------------------------

using AudioProviderFactory = std::function<std::unique_ptr<AudioProvider>(const AudioProviderArgs&)>;

struct AudioProviderEntry {
    std::string_view key;  // the setting value / --audio choice
    AudioProviderFactory create;
};

// "youtube", "youtube-music", "soundcloud", "bandcamp", "piped", in this order.
extern const std::vector<AudioProviderEntry> AUDIO_PROVIDERS;

// The provider for a key of the table; nullptr for an unknown key.
std::unique_ptr<AudioProvider> make_audio_provider(std::string_view key,
                                                   const AudioProviderArgs& args = {});

}  // namespace tunara

