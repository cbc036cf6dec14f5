#pragma once
// The description of the options from which the browser builds its settings
// form (GET /api/options_model): one entry per command-line option that the
// browser may show, under the option's destination key, in the parser's
// order (help first, then the groups of the help screen).
//
//   "threads": {"type": "int", "choices": null, "default": 4,
//               "help": "The number of threads used when downloading songs."}
//   "format":  {"type": "str", "choices": ["mp3", "flac", ...], "default": "mp3", ...}
//   "audio_providers": {"type": "list", "choices": ["youtube", ...], ...}
//   "max_retries": {"type": "int", "choices": null, "default": null, ...}
//
// type: "bool" for options that store a fixed value (flags and switches),
// "list" for list options with choices, else the value type ("str", "int")
// or "" for options without one. default: the key's value in the start-up
// downloader settings, null for keys that are no downloader setting; the
// Genius token and the proxy's password stand masked. help: the option's
// help text as the table holds it.

#include "tunara/config/arguments.hpp"
#include "tunara/config/options.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace tunara {

// Keys that the browser neither sees nor sets: the actions, the Spotify
// login, the program's own files and the server's own settings.
inline constexpr std::string_view WITHHELD_KEYS[] = {
    "help",
    "operation",
    "version",
    "config",
    "user_auth",
    "client_id",
    "client_secret",
    "auth_token",
    "cache_path",
    "no_cache",
    "cookie_file",
    "ffmpeg",
    "archive",
    "host",
    "port",
    "keep_alive",
    "enable_tls",
    "key_file",
    "cert_file",
    "ca_file",
    "allowed_origins",
    "web_use_output_dir",
    "keep_sessions",
    "log_level",
    "simple_tui",
    "headless",
    "download_ffmpeg",
    "generate_config",
    "check_for_updates",
    "profile",
};

bool is_withheld_key(std::string_view key);

// The model for the parser that the process arguments give (create_parser)
// and the server's start-up downloader settings.
nlohmann::ordered_json options_model(const Parser& parser, const DownloaderOptions& startup);

}  // namespace tunara
