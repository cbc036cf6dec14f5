#pragma once
// The process start: the order of start-up, the dispatch to the web server
// or one console operation, and the end of the process (timing line, errors
// file, exit status, signals, profiling).

#include "tunara/download/downloader.hpp"
#include "tunara/config/options.hpp"
#include "tunara/config/arguments.hpp"

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

// A console operation: the query words and the one downloader of the run.
using Operation = std::function<void(const std::vector<std::string>& query, Downloader&)>;

// Operation name to operation, in table order.
const std::vector<std::pair<std::string_view, Operation>>& OPERATIONS();

// Whether this build is the prebuilt stand-alone executable.
[[nodiscard]] bool is_frozen();
// The stand-alone executable started without any argument (a double click).
[[nodiscard]] bool is_executable(const std::vector<std::string>& args);

// The start-up steps for ffmpeg. The stand-alone executable started from
// the desktop (executable) fetches ffmpeg without asking when none is found;
// then the program that the ffmpeg setting names must be there to run, else
// FFmpegError tells how to get one.
void check_ffmpeg(bool executable, const std::string& ffmpeg);

// Writes the default configuration file when none exists; an existing file
// is never touched.
void generate_initial_config();

// Appends the failure record of an error to the errors file: each argument
// of the error and a line break, joined by one more line break.
void append_failure_record(const std::string& path, const std::exception& error);

// What start-up leaves to the run of an operation, console or web.
struct StartUp {
    ParsedArguments arguments;
    SpotifyOptions spotify_settings;
    DownloaderOptions downloader_settings;
    WebOptions web_settings;
    // The stand-alone executable started from the desktop (is_executable).
    bool executable = false;
    // The YouTube Music probe, running on a thread of its own meanwhile;
    // invalid when the run makes none. Its failure is the blocked
    // DownloaderError.
    std::shared_future<void> ytmusic_check{};
};

// Whether the operation may search for audio with these settings, so that
// the YouTube Music probe concerns it: meta only to download again, save
// only to preload links.
[[nodiscard]] bool may_search_audio(std::string_view operation, const DownloaderOptions& settings);

// The start of every run, for the given process arguments (without the
// program name): the configuration file, the maintenance actions, the
// command line, the settings, logging, the ffmpeg check, the start of the
// YouTube Music probe (when the run may search with it) and the one Spotify
// client of the process. None when a maintenance action ran, which ends the
// run. Throws ProcessExit for usage errors, help and version; start-up
// errors escape as they are. The probe's own failure comes later, from
// run_console_operation before any work of the operation, as a start-up
// error (the web run waits for it before the server starts).
std::optional<StartUp> start_up(const std::vector<std::string>& args);

// The run of the console operation that the command line names: the rules
// of every operation, the one downloader, the handling of signals, the
// operation from OPERATIONS and the end of the run (timing line, errors
// file). Returns after a success; throws ProcessExit for a failed operation
// (1) and a signal (0).
void run_console_operation(const StartUp& started);

// start_up, then the web server or run_console_operation. Returns normally
// after an action, after the web server and after a successful operation;
// throws ProcessExit as those two do.
void entry_point(const std::vector<std::string>& args);

// The program's start: runs entry_point, under the profiler when one argument
// is exactly "--profile", and turns its end into the exit status.
int console_entry_point(int argc, char** argv);

}  // namespace tunara
