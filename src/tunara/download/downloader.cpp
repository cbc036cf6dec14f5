#include "tunara/download/downloader.hpp"

#include "tunara/base/child_process.hpp"
#include "tunara/base/regex.hpp"
#include "tunara/download/detail/worker_pool.hpp"
#include "tunara/providers/audio/piped.hpp"
#include "tunara/config/config.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/media/metadata/metadata.hpp"
#include "tunara/search/known_songs.hpp"

#include <algorithm>

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.download.downloader");
    return logger;
}

constexpr std::string_view MASK = "********";

// Scheme, optional user and password of word characters, a dotted IPv4
// address and an optional port; host names are refused.
const Regex& proxy_pattern() {
    static const Regex pattern(
        R"(^(http|https):\/\/(?:(\w+)(?::(\w+))?@)?((?:\d{1,3})(?:\.\d{1,3}){3})(?::(\d{1,5}))?$)");
    return pattern;
}

// The proxy with its password replaced by the mask, for messages and logs.
std::string mask_proxy_password(const std::string& proxy) {
    static const Regex password(R"(^([A-Za-z][A-Za-z0-9+.-]*://[^:@/]*:)([^@/]*)(@))");
    return password.replace(proxy, [](const RegexMatch& m) {
        return m.group(1) + std::string(MASK) + m.group(3);
    });
}

std::string settings_line(const DownloaderOptions& settings) {
    SettingMap shown = to_setting_map(settings);
    for (auto& [key, value] : shown) {
        if (key == "genius_token" && is_truthy(value)) {
            value = std::string(MASK);
        } else if (key == "proxy") {
            if (const auto* proxy = std::get_if<std::string>(&value)) {
                value = mask_proxy_password(*proxy);
            }
        }
    }
    return settings_repr(shown);
}

AudioProviderArgs provider_args(const DownloaderOptions& settings) {
    return AudioProviderArgs{.output_format = settings.format,
                             .cookie_file = settings.cookie_file,
                             .search_query = settings.search_query,
                             .filter_results = settings.filter_results,
                             .extraction_args = settings.extraction_args};
}

DownloaderOptions merge_over_defaults(const DownloaderOptionalOptions& given) {
    // Keys the defaults do not have are dropped, none takes the default.
    return create_settings_type(given, SettingMap{}, DOWNLOADER_OPTIONS());
}

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& SPONSOR_BLOCK_CATEGORIES() {
    static const std::vector<std::pair<std::string_view, std::string_view>> categories = {
        {"sponsor", "Sponsor"},
        {"intro", "Intermission/Intro Animation"},
        {"outro", "Endcards/Credits"},
        {"selfpromo", "Unpaid/Self Promotion"},
        {"preview", "Preview/Recap"},
        {"filler", "Filler Tangent"},
        {"interaction", "Interaction Reminder"},
        {"music_offtopic", "Non-Music Section"},
    };
    return categories;
}

Downloader::Downloader(DownloaderOptions settings, std::shared_ptr<boost::asio::io_context> loop)
    : Downloader(to_setting_map(settings), std::move(loop)) {}

Downloader::Downloader(const DownloaderOptionalOptions& settings,
                       std::shared_ptr<boost::asio::io_context> loop)
    : settings_(merge_over_defaults(settings)), loop_(std::move(loop)) {
    initialise();
}

void Downloader::initialise() {
    modernize_settings(settings_);
    log().debug("Downloader settings: %s", settings_line(settings_));

    if (settings_.audio_providers.empty()) {
        throw DownloaderError("No audio providers specified. Please specify at least one.");
    }

    ffmpeg_ = settings_.ffmpeg;
    if (ffmpeg_ == "ffmpeg" && !find_program("ffmpeg")) {
        const auto local = get_ffmpeg_path();
        if (!local) throw DownloaderError("ffmpeg is not installed");
        ffmpeg_ = std::filesystem::absolute(*local).string();
    }
    log().debug("FFmpeg path: %s", ffmpeg_);

    if (!loop_) loop_ = std::make_shared<boost::asio::io_context>();
    pool_ = std::make_unique<Pool>(static_cast<std::size_t>(std::max(1, settings_.threads)));

    progress_handler_ = std::make_unique<ProgressHandler>(settings_.simple_tui);

    if (settings_.detect_formats && !settings_.detect_formats->empty()) {
        scan_formats_ = *settings_.detect_formats;
    } else {
        scan_formats_ = {settings_.format};
    }

    if (settings_.scan_for_songs) {
        log().info("Scanning for known songs, this might take a while...");
        for (const auto& format : scan_formats_) {
            log().debug("Scanning for %s files", format);
            const KnownSongs found = gather_known_songs(settings_.output, format);
            log().debug("Found %s %s files", found.size(), format);
            for (const auto& [url, paths] : found) {
                auto& known = known_songs_[url];
                known.insert(known.end(), paths.begin(), paths.end());
            }
        }
    }
    log().debug("Found %s known songs", known_songs_.size());

    for (const auto& name : settings_.lyrics_providers) {
        const bool registered = std::any_of(LYRICS_PROVIDERS.begin(), LYRICS_PROVIDERS.end(),
                                            [&](const auto& entry) { return entry.key == name; });
        if (!registered) throw DownloaderError("Invalid lyrics provider: " + name);
        if (name == "genius" && settings_.genius_token.empty()) {
            throw DownloaderError("Genius token not found in settings");
        }
        lyrics_providers_.push_back(make_lyrics_provider(name, settings_.genius_token));
    }

    const AudioProviderArgs args = provider_args(settings_);
    for (const auto& name : settings_.audio_providers) {
        auto provider = make_audio_provider(name, args);
        if (!provider) throw DownloaderError("Invalid audio provider: " + name);
        audio_providers_.push_back(std::move(provider));
    }

    if (settings_.proxy && !settings_.proxy->empty()) {
        const std::string& proxy = *settings_.proxy;
        if (!proxy_pattern().fullmatch(proxy)) {
            throw DownloaderError("Invalid proxy server: " + mask_proxy_password(proxy));
        }
        log().info("Setting proxy server: %s", mask_proxy_password(proxy));
        GlobalConfig::set_parameter(
            "proxies", std::map<std::string, std::string>{{"http", proxy}, {"https", proxy}});
    } else {
        GlobalConfig::set_parameter("proxies", GlobalConfig::Value{});
    }

    if (settings_.archive) url_archive_.load(*settings_.archive);
    log().debug("Archive: %d urls", url_archive_.size());

    log().debug("Downloader initialized");
}

Downloader::~Downloader() = default;

void Downloader::set_progress_handler(std::unique_ptr<ProgressHandler> handler) {
    progress_handler_ = std::move(handler);
}

std::vector<std::string> Downloader::errors() const {
    const std::lock_guard lock(errors_mutex_);
    return errors_;
}

void Downloader::add_error(std::string line) {
    const std::lock_guard lock(errors_mutex_);
    errors_.push_back(std::move(line));
}

std::map<std::string, std::vector<std::filesystem::path>> Downloader::known_songs() const {
    const std::lock_guard lock(known_songs_mutex_);
    return known_songs_;
}

std::vector<std::filesystem::path> Downloader::known_files(const std::string& url) const {
    const std::lock_guard lock(known_songs_mutex_);
    const auto it = known_songs_.find(url);
    return it == known_songs_.end() ? std::vector<std::filesystem::path>{} : it->second;
}

void Downloader::add_known_file(const std::string& url, const std::filesystem::path& path) {
    const std::lock_guard lock(known_songs_mutex_);
    if (const auto it = known_songs_.find(url); it != known_songs_.end()) {
        it->second.push_back(path);
    }
}

void Downloader::set_download_provider_factory(DownloadProviderFactory factory) {
    download_provider_factory_ = std::move(factory);
}

std::unique_ptr<AudioProvider> Downloader::make_download_provider() const {
    if (download_provider_factory_) return download_provider_factory_(settings_);
    const AudioProviderArgs args = provider_args(settings_);
    if (!settings_.audio_providers.empty() && settings_.audio_providers.front() == "piped") {
        return std::make_unique<Piped>(args);
    }
    return std::make_unique<AudioProvider>(args);
}

}  // namespace tunara
