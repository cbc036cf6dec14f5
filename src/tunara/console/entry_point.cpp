#include "tunara/console/entry_point.hpp"

#include "tunara/base/child_process.hpp"
#include "tunara/base/stop.hpp"
#include "tunara/console/actions.hpp"
#include "tunara/console/meta.hpp"
#include "tunara/console/operations.hpp"
#include "tunara/console/profiler.hpp"
#include "tunara/console/signals.hpp"
#include "tunara/console/sync.hpp"
#include "tunara/download/live_progress_view.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/providers/audio/ytmusic.hpp"
#include "tunara/config/arguments.hpp"
#include "tunara/config/config.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "tunara/web/server/server.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <utility>

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.console.entry_point");
    return logger;
}

const Operation* find_operation(std::string_view name) {
    for (const auto& [operation_name, operation] : OPERATIONS()) {
        if (operation_name == name) {
            return &operation;
        }
    }
    return nullptr;
}

// The blocked probe is an earlier start-up step than any check after it:
// when both fail, its error is the one reported. Rethrows the probe's
// failure, if there is one, else returns.
void settle_probe_first(const std::shared_future<void>& ytmusic_check) {
    if (ytmusic_check.valid()) ytmusic_check.get();
}

// Waits for the probe, if there is one; whether it failed.
bool probe_failed(const std::shared_future<void>& ytmusic_check) {
    try {
        settle_probe_first(ytmusic_check);
        return false;
    } catch (...) {
        return true;
    }
}

// Starts the probe on a thread of its own: nothing needs its answer until
// the first search, so it runs while the operation lists its songs.
std::shared_future<void> start_ytmusic_check() {
    const auto probe = [] {
        set_thread_name("YouTubeMusicProbe");
        if (!check_ytmusic_connection()) {
            throw DownloaderError(
                "You are blocked by YouTube Music. Please use a VPN, change youtube-music to "
                "piped, or use other audio providers");
        }
    };
    return std::async(std::launch::async, probe).share();
}

}  // namespace

bool may_search_audio(std::string_view operation, const DownloaderOptions& settings) {
    if (operation == "meta") return settings.redownload;
    if (operation == "save") return settings.preload;
    return true;
}

const std::vector<std::pair<std::string_view, Operation>>& OPERATIONS() {
    static const std::vector<std::pair<std::string_view, Operation>> table = {
        {"download", download}, {"sync", sync}, {"save", save}, {"meta", meta}, {"url", url},
    };
    return table;
}

bool is_frozen() {
#ifdef TUNARA_FROZEN
    return true;
#else
    return false;
#endif
}

bool is_executable(const std::vector<std::string>& args) { return is_frozen() && args.empty(); }

void check_ffmpeg(bool executable, const std::string& ffmpeg) {
    // Started from the desktop, there is nobody to ask.
    if (executable && !is_ffmpeg_installed()) {
        download_ffmpeg();
    }
    // Every song would fail without it; better to stop before any work.
    if (!is_ffmpeg_installed(ffmpeg)) {
        throw FFmpegError(
            "FFmpeg is not installed. Please run `tunara --download-ffmpeg` to install it, or "
            "`tunara --ffmpeg /path/to/ffmpeg` to specify the path to ffmpeg.");
    }
}

void generate_initial_config() {
    const std::filesystem::path path = get_config_file();
    if (!std::filesystem::is_regular_file(path)) {
        write_config_file(path, DEFAULT_CONFIG());
    }
}

void append_failure_record(const std::string& path, const std::exception& error) {
    std::string record;
    const std::vector<std::string> args = error_args(error);
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) {
            record += '\n';
        }
        record += args[i];
        record += '\n';
    }
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << record;
}

std::optional<StartUp> start_up(const std::vector<std::string>& args) {
    // 1. The configuration file exists after every start.
    generate_initial_config();

    // 2. Maintenance actions, written in full anywhere on the command line.
    for (const auto& [option, action] : ACTIONS()) {
        if (std::find(args.begin(), args.end(), option) != args.end()) {
            action();
            return std::nullopt;
        }
    }

    // 3. to 5. Command line, settings, logging.
    ParsedArguments arguments = parse_arguments(args, is_frozen());
    auto [spotify_settings, downloader_settings, web_settings] = create_settings(arguments);
    init_logging(downloader_settings.log_level, downloader_settings.log_format);

    // 6. and 7.
    check_ffmpeg(is_executable(args), downloader_settings.ffmpeg);

    // 8. Only YouTube Music is probed: it is the one source that blocks whole
    // networks, and failing before any work beats failing every song later.
    // A run that will not search for audio (meta over files on disk) has
    // no use for the answer and makes no probe.
    const auto& providers = downloader_settings.audio_providers;
    const std::string operation =
        is_executable(args) ? "web" : arguments.operation.value_or("download");
    std::shared_future<void> ytmusic_check;
    if (std::find(providers.begin(), providers.end(), "youtube-music") != providers.end() &&
        may_search_audio(operation, downloader_settings)) {
        ytmusic_check = start_ytmusic_check();
    }

    // 9. The one Spotify client of the process.
    try {
        SpotifyClient::init(client_settings(spotify_settings));
    } catch (...) {
        settle_probe_first(ytmusic_check);
        throw;
    }
    return StartUp{.arguments = std::move(arguments),
                   .spotify_settings = std::move(spotify_settings),
                   .downloader_settings = std::move(downloader_settings),
                   .web_settings = std::move(web_settings),
                   .executable = is_executable(args),
                   .ytmusic_check = std::move(ytmusic_check)};
}

void run_console_operation(const StartUp& started) {
    const ParsedArguments& arguments = started.arguments;
    const SpotifyOptions& spotify_settings = started.spotify_settings;
    const DownloaderOptions& downloader_settings = started.downloader_settings;
    const std::string operation = arguments.operation.value_or("download");
    SpotifyClient& spotify = SpotifyClient::instance();
    const bool use_cache_file = spotify_settings.use_cache_file;
    const auto save_cache = [&spotify, use_cache_file] {
        if (use_cache_file) {
            save_spotify_cache(spotify.cache());
        }
    };

    // 11. and 12. Rules that hold for every console operation.
    if (downloader_settings.save_file && !downloader_settings.save_file->ends_with(".tunara") &&
        *downloader_settings.save_file != "-") {
        settle_probe_first(started.ytmusic_check);
        throw DownloaderError("Save file has to end with .tunara");
    }
    const std::vector<std::string> query = arguments.query.value_or(std::vector<std::string>{});
    if (std::find(query.begin(), query.end(), "saved") != query.end() &&
        !spotify_settings.user_auth) {
        settle_probe_first(started.ytmusic_check);
        throw SpotifyError(
            "You must be logged in to use the saved query. Log in by adding the --user-auth flag");
    }

    // 13. and 14.
    std::shared_ptr<Downloader> made;
    try {
        made = Downloader::create(downloader_settings);
        // The set-up runs on a worker; its failure ends the run here, before
        // any work starts, as it always has.
        made->wait_ready();
    } catch (...) {
        settle_probe_first(started.ytmusic_check);
        throw;
    }
    Downloader& downloader = *made;
    downloader.set_search_check(started.ytmusic_check);
    if (may_search_audio(arguments.operation.value_or("download"), downloader.settings())) {
        downloader.prepare_searches();
    }
    if (!downloader.settings().simple_tui) {
        downloader.set_progress_handler(std::make_shared<LiveProgressView>());
    }
    install_signal_handlers();
    downloader.stop_with(interrupt_stop_token());
    // The signal's work: saving the cache and closing the display happen
    // once, on the main thread when it gets there in time, else on the
    // watcher's; the watcher also ends the child processes at once, which
    // is what makes a busy batch return.
    const auto end_of_run = [&save_cache, &downloader] {
        save_cache();
        downloader.progress_handler()->close();
    };
    // The watcher turns the signal into the interrupt's stop request, which
    // the downloader's jobs follow; the process ends, so nothing may start
    // from here on and every child goes.
    InterruptWatcher watcher({.stop = [] { end_all_children(); }, .finish = end_of_run});
    const auto end_on_signal = [&watcher] {
        watcher.finish();
        remove_signal_handlers();
        throw ProcessExit{0};
    };

    // 15. to 18.
    const auto start = std::chrono::steady_clock::now();
    const auto log_elapsed = [&start] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        log().debug("Took %d seconds",
                    std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    };
    try {
        const Operation* run = find_operation(operation);
        if (run == nullptr) {
            throw DownloaderError("The operation '" + operation +
                                  "' is not part of this build yet.");
        }
        // The signal reaches the library as a stop request: a resolution
        // and the Spotify waits on this thread end with an error at once.
        const StopScope interruptible(interrupt_stop_token());
        (*run)(query, downloader);
    } catch (const ProcessExit&) {
        // A signal (or an operation's own request to end the process) is no
        // error: the work the signal asks for is done here, on the main thread.
        if (signal_requested()) {
            end_on_signal();
        }
        throw;
    } catch (const std::exception& error) {
        // Whatever a stopped batch raises (BatchCancelled, a download whose
        // child was ended) is the signal's doing, not a failure to report.
        if (signal_requested()) {
            end_on_signal();
        }
        // A failed probe stopped the first job before it started, and it
        // comes before whatever else failed meanwhile (the listing): it is
        // reported as the start-up error it is, with no errors file.
        if (probe_failed(started.ytmusic_check)) {
            downloader.progress_handler()->close();
            remove_signal_handlers();
            settle_probe_first(started.ytmusic_check);
        }
        if (downloader_settings.save_errors) {
            append_failure_record(*downloader_settings.save_errors, error);
            log().debug("Saved errors to %s", *downloader_settings.save_errors);
        }
        log_elapsed();
        downloader.progress_handler()->close();
        log().exception(std::current_exception(), "An error occurred");
        remove_signal_handlers();
        throw ProcessExit{1};
    }
    log_elapsed();
    if (signal_requested()) {
        // Arrived as the operation was returning: it may not have finished.
        end_on_signal();
    }
    watcher.finish();
    remove_signal_handlers();
}

void entry_point(const std::vector<std::string>& args) {
    std::optional<StartUp> started = start_up(args);
    if (!started) {
        return;
    }

    // 10. The web server.
    const std::string operation = started->arguments.operation.value_or("download");
    if (started->executable || operation == "web") {
        if (started->executable) {
            started->web_settings.web_use_output_dir = true;
        }
        // Every request of the server may search: it starts only once the
        // probe has passed.
        settle_probe_first(started->ytmusic_check);
        web(std::move(started->web_settings), std::move(started->downloader_settings), args);
        return;
    }

    run_console_operation(*started);
}

int console_entry_point(int argc, char** argv) {
    set_thread_name("MainThread");
    http_global_init();
    // Children that check certificates themselves (the extraction program
    // reads SSL_CERT_FILE) trust the extra authority as our requests do. The
    // file takes the place of any file of the user's there; the system's
    // authorities stay trusted through the system's certificate directory.
    // Set before any thread starts.
    if (auto authorities = extra_ca_file()) ::setenv("SSL_CERT_FILE", authorities->c_str(), 1);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const bool profiling = std::find(args.begin(), args.end(), "--profile") != args.end();
    try {
        if (profiling) {
            run_profiled("tunara.profile", [&args] { entry_point(args); });
        } else {
            entry_point(args);
        }
        return 0;
    } catch (const ProcessExit& exit) {
        return exit.status;
    } catch (const std::exception& error) {
        report_uncaught_error(error);
        return 1;
    }
}

}  // namespace tunara
