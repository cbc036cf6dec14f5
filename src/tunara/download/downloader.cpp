/*
 * Builds a downloader and guards the state its jobs share. Construction merges the given settings
 * over the defaults, checks them and creates the providers and the worker pool; create() then
 * posts the slow set-up (ffmpeg lookup, scan for known songs, archive load) as a first task to
 * that pool. Accessors that need the set-up's results wait on its future, which also carries its
 * error to them. State that changes afterwards sits behind a mutex of its own, and getters mostly
 * hand out copies so that no lock outlives the call.
 */
#include "tunara/download/downloader.hpp"

#include "tunara/base/child_process.hpp"
#include "tunara/base/regex.hpp"
#include "tunara/base/thread_name.hpp"
#include "tunara/download/detail/job.hpp"
#include "tunara/download/detail/worker_pool.hpp"
#include "tunara/download/progress_log.hpp"
#include "tunara/providers/audio/piped.hpp"
#include "tunara/config/config.hpp"
#include "tunara/config/secrets.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/media/metadata/metadata.hpp"
#include "tunara/search/known_songs.hpp"

#include <algorithm>
#include <future>
#include <thread>

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.download.downloader");
    return logger;
}

// Scheme, optional user and password of word characters, a dotted IPv4
// address and an optional port; host names are refused.
const Regex& proxy_pattern() {
    static const Regex pattern(
        R"(^(http|https):\/\/(?:(\w+)(?::(\w+))?@)?((?:\d{1,3})(?:\.\d{1,3}){3})(?::(\d{1,5}))?$)");
    return pattern;
}

// The settings can hold tokens and proxy credentials, so they pass through mask_secrets before
// they become text for the log.
std::string settings_line(const DownloaderOptions& settings) {
    return settings_repr(mask_secrets(to_setting_map(settings)));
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

// The slow part of the set-up, on a worker.
void set_up(Downloader::Setup& setup, const DownloaderOptions& settings,
            const std::vector<std::string>& scan_formats) {
    setup.ffmpeg = settings.ffmpeg;
    // Only the bare name "ffmpeg" is looked up; another configured value is taken as it stands.
    // The local fallback is made absolute, so that a later change of working directory does not
    // break it.
    if (setup.ffmpeg == "ffmpeg" && !find_program("ffmpeg")) {
        const auto local = get_ffmpeg_path();
        if (!local) throw DownloaderError("ffmpeg is not installed");
        setup.ffmpeg = std::filesystem::absolute(*local).string();
    }
    log().debug("FFmpeg path: %s", setup.ffmpeg);

    if (settings.scan_for_songs) {
        log().info("Scanning for known songs, this might take a while...");
        for (const auto& format : scan_formats) {
            log().debug("Scanning for %s files", format);
            const KnownSongs found = gather_known_songs(settings.output, format);
            log().debug("Found %s %s files", found.size(), format);
            // Paths are appended, not replaced: a URL found in both an mp3 and a flac file ends
            // with two paths, in the order of scan_formats. The map is filled without its mutex
            // because its readers pass wait_ready() first.
            for (const auto& [url, paths] : found) {
                auto& known = setup.known_songs[url];
                known.insert(known.end(), paths.begin(), paths.end());
            }
        }
    }
    log().debug("Found %s known songs", setup.known_songs.size());

    if (settings.archive) setup.archive.archive.load(*settings.archive);
    log().debug("Archive: %d urls", setup.archive.archive.size());

    log().debug("Downloader initialized");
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

std::shared_ptr<Downloader> Downloader::create(DownloaderOptions settings,
                                               std::shared_ptr<boost::asio::io_context> loop) {
    // Goes through the setting map so that both overloads share one path of merging and checking.
    return create(to_setting_map(settings), std::move(loop));
}

std::shared_ptr<Downloader> Downloader::create(const DownloaderOptionalOptions& settings,
                                               std::shared_ptr<boost::asio::io_context> loop) {
    auto made = std::make_shared<Downloader>(Key{}, settings, std::move(loop));
    // Has to follow make_shared: start_set_up() calls shared_from_this(), which throws while no
    // shared_ptr owns the object, as in the constructor.
    made->start_set_up();
    return made;
}

Downloader::Downloader(Key, const DownloaderOptionalOptions& given,
                       std::shared_ptr<boost::asio::io_context> loop)
    : loop_(std::move(loop)),
      setup_(std::make_shared<Setup>()),
      progress_handler_(std::make_shared<ProgressLog>()) {
    DownloaderOptions settings = merge_over_defaults(given);
    modernize_settings(settings);
    settings_ = std::make_shared<const DownloaderOptions>(std::move(settings));
    // Reads settings_, so it comes after the assignment. It throws on bad settings before the pool
    // exists, so a refused downloader has started no worker threads.
    check_settings();

    if (!loop_) loop_ = std::make_shared<boost::asio::io_context>();
    // A setting of 0 or less gives one worker. The maximum is taken before the cast, since -1 cast
    // to size_t would be a huge count.
    pool_ = std::make_unique<Pool>(static_cast<std::size_t>(std::max(1, settings_->threads)));
    // One waiting child per song that may run at once, within reason: each
    // idle one holds some memory.
    extraction_reserve_ = std::make_shared<ExtractionReserve>(
        std::min<std::size_t>(MAX_EXTRACTIONS_AHEAD, std::max(1, settings_->threads)));
}

void Downloader::start_set_up() {
    // The slow part goes to a worker, so that a server's loop never waits
    // for a disk scan. The worker owns the downloader until the set-up is
    // done: an owner that lets go meanwhile never waits for it (the pool
    // cannot be joined while the set-up runs on it), and the downloader is
    // freed on the worker instead.
    auto done = std::make_shared<std::promise<void>>();
    // The future is in place before the task is posted, so wait_ready() has something to wait on
    // once create() returns. It is shared because many callers wait on it, and each gets the same
    // error.
    setup_->ready = done->get_future().share();
    boost::asio::post(pool_->workers, [self = shared_from_this(), done]() mutable {
        try {
            set_up(*self->setup_, *self->settings_, self->scan_formats_);
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
        // If this is the last owner, the destructor runs right here on a pool thread, after the
        // promise has been fulfilled.
        self.reset();
    });
}

// Turns the settings into scan formats and provider objects, throwing DownloaderError at the first
// bad one. The proxy comes last because it changes the whole process: settings refused earlier
// leave it untouched.
void Downloader::check_settings() {
    const DownloaderOptions& settings = *settings_;
    log().debug("Downloader settings: %s", settings_line(settings));

    if (settings.audio_providers.empty()) {
        throw DownloaderError("No audio providers specified. Please specify at least one.");
    }

    // An empty list counts as unset: with format "mp3" and no formats to detect, only mp3 files
    // are scanned for.
    if (settings.detect_formats && !settings.detect_formats->empty()) {
        scan_formats_ = *settings.detect_formats;
    } else {
        scan_formats_ = {settings.format};
    }

    for (const auto& name : settings.lyrics_providers) {
        const bool registered = std::any_of(LYRICS_PROVIDERS.begin(), LYRICS_PROVIDERS.end(),
                                            [&](const auto& entry) { return entry.key == name; });
        if (!registered) throw DownloaderError("Invalid lyrics provider: " + name);
        if (name == "genius" && settings.genius_token.empty()) {
            throw DownloaderError("Genius token not found in settings");
        }
        lyrics_providers_.push_back(make_lyrics_provider(name, settings.genius_token));
    }

    const AudioProviderArgs args = provider_args(settings);
    for (const auto& name : settings.audio_providers) {
        auto provider = make_audio_provider(name, args);
        // A null provider is how make_audio_provider reports an unknown name. The list keeps the
        // order of the settings.
        if (!provider) throw DownloaderError("Invalid audio provider: " + name);
        audio_providers_.push_back(std::move(provider));
    }

    // The proxy stays a setting of the whole process.
    if (settings.proxy && !settings.proxy->empty()) {
        const std::string& proxy = *settings.proxy;
        if (!proxy_pattern().fullmatch(proxy)) {
            throw DownloaderError("Invalid proxy server: " + mask_proxy_password(proxy));
        }
        log().info("Setting proxy server: %s", mask_proxy_password(proxy));
        GlobalConfig::set_parameter(
            "proxies", std::map<std::string, std::string>{{"http", proxy}, {"https", proxy}});
    } else {
        // Clears what an earlier downloader may have set. As the value is process-wide, the
        // downloader created last decides it for all.
        GlobalConfig::set_parameter("proxies", GlobalConfig::Value{});
    }
}

Downloader::~Downloader() {
    // The last owner may be a job that ends on one of the pool's own
    // threads, which cannot join the pool: another thread does.
    if (pool_ && on_pool_thread(pool_->workers)) {
        // Moving the pool out leaves pool_ empty, so the member's destruction joins nothing on
        // this thread. The new thread owns the pool, waits for its workers and then destroys it.
        std::thread([pool = std::move(pool_)] { pool->workers.join(); }).detach();
    }
}

void Downloader::wait_ready() const {
    // Rethrows the set-up's error on every call, not just the first.
    setup_->ready.get();
}

void Downloader::set_search_check(std::shared_future<void> check) {
    const std::lock_guard lock(search_check_mutex_);
    search_check_ = std::move(check);
}

void Downloader::prepare_searches() {
    // A valid future means the preparation was already started, so later calls do nothing.
    if (prepared_searches_.valid()) return;
    // The future must be kept: one from std::async waits for its thread when destroyed, so
    // dropping it here would block the caller. An error from prepare() ends the loop and stays in
    // the future.
    prepared_searches_ = std::async(std::launch::async, [this] {
        set_thread_name("SearchPrepare");
        for (const auto& provider : audio_providers_) provider->prepare();
    });
}

void Downloader::wait_search_check() const {
    std::shared_future<void> check;
    {
        // Only the copy is made under the lock. Waiting with it held would block
        // set_search_check() until the check ends.
        const std::lock_guard lock(search_check_mutex_);
        check = search_check_;
    }
    // With no check set this returns at once; a failed check throws its error here.
    if (check.valid()) check.get();
}

const std::string& Downloader::ffmpeg() const {
    wait_ready();
    // Needs no lock, since the path is written by the set-up alone and wait_ready() orders that
    // write before this read.
    return setup_->ffmpeg;
}

Archive Downloader::url_archive() const {
    wait_ready();
    const std::lock_guard lock(setup_->archive.mutex);
    return setup_->archive.archive;
}

std::shared_ptr<ProgressSink> Downloader::progress_handler() const {
    const std::lock_guard lock(progress_mutex_);
    // The caller shares ownership, so a sink it is using survives being replaced.
    return progress_handler_;
}

void Downloader::set_progress_handler(std::shared_ptr<ProgressSink> handler) {
    const std::lock_guard lock(progress_mutex_);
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
    wait_ready();
    const std::lock_guard lock(setup_->known_songs_mutex);
    return setup_->known_songs;
}

std::vector<std::filesystem::path> Downloader::known_files(const std::string& url) const {
    wait_ready();
    const std::lock_guard lock(setup_->known_songs_mutex);
    const auto it = setup_->known_songs.find(url);
    // An unknown URL gives an empty list.
    return it == setup_->known_songs.end() ? std::vector<std::filesystem::path>{} : it->second;
}

void Downloader::add_known_file(const std::string& url, const std::filesystem::path& path) {
    wait_ready();
    const std::lock_guard lock(setup_->known_songs_mutex);
    // Extends only URLs the map already holds. After a set-up without a scan the map is empty, so
    // nothing is added. A path given twice is stored twice.
    if (const auto it = setup_->known_songs.find(url); it != setup_->known_songs.end()) {
        it->second.push_back(path);
    }
}

void Downloader::set_download_provider_factory(DownloadProviderFactory factory) {
    download_provider_factory_ = std::move(factory);
}

// A factory takes precedence; otherwise the first audio provider decides. {"piped", "youtube"}
// gives Piped, while {"youtube", "piped"} gives the plain AudioProvider. The settings are the
// caller's, which may differ from settings_.
std::unique_ptr<AudioProvider> Downloader::make_download_provider(
    const DownloaderOptions& settings) const {
    std::unique_ptr<AudioProvider> provider;
    if (download_provider_factory_) {
        provider = download_provider_factory_(settings);
    } else if (!settings.audio_providers.empty() && settings.audio_providers.front() == "piped") {
        provider = std::make_unique<Piped>(provider_args(settings));
    } else {
        provider = std::make_unique<AudioProvider>(provider_args(settings));
    }
    // Every provider made here draws on the same reserve, which the constructor sized for the
    // whole downloader. A factory may return null, which is passed on to the caller.
    if (provider) provider->audio_handler().use_reserve(extraction_reserve_);
    return provider;
}

}  // namespace tunara
