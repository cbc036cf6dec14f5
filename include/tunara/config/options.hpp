#pragma once
// The three flat settings records and their union. Every key has a built-in
// default (see config/config.hpp); the command line, the configuration file and
// the web API all use these key names.

#include "tunara/export.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tunara {

// One loosely typed settings value, as the command line, the configuration
// file or a web request carries it. monostate stands for absent (null).
using SettingValue =
    std::variant<std::monostate, bool, std::int64_t, std::string, std::vector<std::string>>;

// Settings given by name, where a missing key means "not given".
using SettingMap = std::vector<std::pair<std::string, SettingValue>>;

struct SpotifyOptions {
    std::string client_id;
    std::string client_secret;
    std::optional<std::string> auth_token;
    bool user_auth = false;
    bool headless = false;
    std::string cache_path;
    bool no_cache = false;
    int max_retries = 3;
    bool use_cache_file = false;
};

struct DownloaderOptions {
    std::vector<std::string> audio_providers;
    std::vector<std::string> lyrics_providers;
    std::string genius_token;
    bool playlist_numbering = false;
    bool playlist_retain_track_cover = false;
    bool scan_for_songs = false;
    std::optional<std::string> m3u;
    std::string output;
    std::string m3u_output;
    std::string overwrite;
    std::optional<std::string> search_query;
    std::string ffmpeg;
    // Text ("128k", "auto", "0".."9"), a whole number from older
    // configuration files, or absent.
    SettingValue bitrate;
    std::optional<std::string> ffmpeg_args;
    std::string format;
    std::optional<std::string> save_file;
    bool filter_results = true;
    std::optional<std::string> album_type;
    int threads = 4;
    std::optional<std::string> cookie_file;
    // "strict", "ascii", "none", absent, or the older truth-value form that
    // modernize_settings rewrites.
    SettingValue restrict;
    bool print_errors = false;
    bool sponsor_block = false;
    bool preload = false;
    std::optional<std::string> archive;
    bool load_config = true;
    std::string log_level;
    bool simple_tui = false;
    bool fetch_albums = false;
    std::string id3_separator;
    bool ytm_data = false;
    bool add_unavailable = false;
    bool generate_lrc = false;
    bool force_update_metadata = false;
    bool only_verified_results = false;
    bool sync_without_deleting = false;
    std::optional<int> max_filename_length;
    std::optional<std::string> extraction_args;
    std::optional<std::vector<std::string>> detect_formats;
    std::optional<std::string> save_errors;
    std::optional<std::vector<std::string>> ignore_albums;
    std::optional<std::string> proxy;
    bool skip_explicit = false;
    std::optional<std::string> log_format;
    bool redownload = false;
    bool skip_album_art = false;
    bool create_skip_file = false;
    bool respect_skip_file = false;
    bool sync_remove_lrc = false;
};

struct WebOptions {
    bool web_use_output_dir = false;
    int port = 8800;
    std::string host;
    bool keep_alive = false;
    bool enable_tls = false;
    std::optional<std::string> key_file;
    std::optional<std::string> cert_file;
    std::optional<std::string> ca_file;
    std::optional<std::vector<std::string>> allowed_origins;
    bool keep_sessions = false;
    bool force_update_gui = false;
    std::optional<std::string> web_gui_repo;
    std::optional<std::string> web_gui_location;
};

// The union of the three records: Spotify keys, then downloader keys, then
// web keys.
struct TunaraOptions : SpotifyOptions, DownloaderOptions, WebOptions {};

// The partial records: any key may be missing. They travel as settings
// given by name (the web API's request bodies, the library facade).
using SpotifyOptionalOptions = SettingMap;
using DownloaderOptionalOptions = SettingMap;
using WebOptionalOptions = SettingMap;
using TunaraOptionalOptions = SettingMap;

// One key of a record: its name and how to read and write it as a
// SettingValue. The tables keep the records' key order.
template <class Record>
struct SettingField {
    std::string_view name;
    std::function<SettingValue(const Record&)> get;
    // Fails with a ConfigError when the value has the wrong type for the key.
    std::function<void(Record&, const SettingValue&)> set;
};

TUNARA_API const std::vector<SettingField<SpotifyOptions>>& spotify_option_fields();
TUNARA_API const std::vector<SettingField<DownloaderOptions>>& downloader_option_fields();
TUNARA_API const std::vector<SettingField<WebOptions>>& web_option_fields();
TUNARA_API const std::vector<SettingField<TunaraOptions>>& tunara_option_fields();

// Every key of a record as (name, value) pairs, in record order.
TUNARA_API SettingMap to_setting_map(const SpotifyOptions& record);
TUNARA_API SettingMap to_setting_map(const DownloaderOptions& record);
TUNARA_API SettingMap to_setting_map(const WebOptions& record);
TUNARA_API SettingMap to_setting_map(const TunaraOptions& record);

// Looks a key up in settings given by name; nullptr when missing.
TUNARA_API const SettingValue* find_setting(const SettingMap& settings, std::string_view key);

// Python-style truthiness of a value: false for absent, false, 0, "" and [].
TUNARA_API bool is_truthy(const SettingValue& value);

// The settings as debug lines show them: "{'format': 'mp3', 'threads': 4,
// 'proxy': None, 'detect_formats': ['mp3', 'm4a'], 'scan_for_songs': False}".
TUNARA_API std::string settings_repr(const SettingMap& settings);

}  // namespace tunara
