#include "tunara/config/config.hpp"

#include "tunara/config/arguments.hpp"
#include "tunara/base/concurrency.hpp"
#include "tunara/config/detail/credentials.hpp"
#include "tunara/base/files.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/config/setting_json.hpp"
#include "tunara/log/logging.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace tunara {
namespace {

// The token cache's name inside the program directory.
constexpr const char* TOKEN_CACHE_NAME = ".spotify_token_cache";

fs::path home_directory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
        return entry->pw_dir;
    }
    throw ConfigError("Cannot find your home folder. Set the HOME environment variable.");
}

fs::path ensure_folder(const fs::path& path) {
    if (!fs::is_directory(path)) {
        fs::create_directory(path);
    }
    return path;
}

// The program directory holds the client secret and the tokens, so one the
// program creates is its owner's alone. One that exists keeps its mode.
fs::path ensure_private_folder(const fs::path& path) {
    if (!fs::is_directory(path) && fs::create_directory(path)) {
        fs::permissions(path, fs::perms::owner_all);
    }
    return path;
}

// Where a write to `path` lands: the end of the chain of symbolic links it
// may be, so that users who keep config.json elsewhere keep their link.
fs::path link_end(fs::path path) {
    for (int links = 0; links < 40; ++links) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        const fs::path next = fs::read_symlink(path, error);
        if (error) return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    throw ConfigError("Cannot write " + path.string() + ": " + std::strerror(ELOOP));
}

// The settings hold secrets: owner only, or stricter where the user made
// the file stricter.
unsigned config_file_mode(const fs::path& path) {
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 0600;
    return 0600;
}

bool is_settings_key(std::string_view key) {
    const auto& fields = tunara_option_fields();
    return std::any_of(fields.begin(), fields.end(),
                       [key](const auto& f) { return f.name == key; });
}

ConfigError unreadable_config(const fs::path& path, int error) {
    return ConfigError("The config file " + path.string() + " cannot be read (" +
                       std::strerror(error) + "). Make it a file you can read.");
}

// Only a missing file gets the advice to generate one: for any other fault a
// new file would replace the user's settings.
std::string read_config_text(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            throw ConfigError(
                "Config file not found.Please run `tunara --generate-config` to create a config "
                "file.");
        }
        throw unreadable_config(path, errno);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw unreadable_config(path, error);
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::string_view json_kind(const ordered_json& value) {
    if (value.is_array()) return "a list";
    if (value.is_string()) return "a text";
    if (value.is_null()) return "null";
    if (value.is_boolean()) return "a truth value";
    return "a number";
}

// The file's content, always an object.
ordered_json read_config_json() {
    const fs::path path = get_config_file();
    const std::string text = read_config_text(path);
    const std::string advice = "Fix it, or run `tunara --generate-config` to write a new one.";
    ordered_json document;
    try {
        document = parse_outside_json<ordered_json>(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw ConfigError("The config file " + path.string() + " is not valid JSON (" +
                          error.what() + "). " + advice);
    }
    if (!document.is_object()) {
        throw ConfigError("The config file " + path.string() + " does not hold a JSON object but " +
                          std::string(json_kind(document)) + ". " + advice);
    }
    return document;
}

// Python-style truthiness of a raw JSON value.
bool json_truthy(const ordered_json& value) {
    if (value.is_null()) return false;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) return !value.get<std::string>().empty();
    if (value.is_array() || value.is_object()) return !value.empty();
    return false;
}

template <class Record>
Record merge(const SettingMap& arguments, const SettingMap& config, const Record& defaults,
             const std::vector<SettingField<Record>>& fields) {
    Record result = defaults;
    for (const auto& field : fields) {
        const SettingValue* chosen = find_setting(arguments, field.name);
        if (chosen == nullptr || std::holds_alternative<std::monostate>(*chosen)) {
            chosen = find_setting(config, field.name);
        }
        if (chosen != nullptr && !std::holds_alternative<std::monostate>(*chosen)) {
            field.set(result, *chosen);
        }
    }
    return result;
}

SettingMap arguments_to_settings(const ParsedArguments& arguments) {
    SettingMap out;
    for (const auto& [key, value] : arguments.values) {
        out.emplace_back(key, value);
    }
    return out;
}

// Each downloader sets the proxies while provider requests on other threads
// read them.
Guarded<std::map<std::string, GlobalConfig::Value>>& global_parameters() {
    static Guarded<std::map<std::string, GlobalConfig::Value>> parameters;
    return parameters;
}

}  // namespace

fs::path get_tunara_path() {
    const fs::path home = home_directory();
#ifdef __linux__
    fs::path data_home;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        data_home = xdg;
    } else {
        data_home = home / ".local" / "share";
    }
    if (fs::is_directory(data_home / "tunara")) {
        return data_home / "tunara";
    }
#endif
    return ensure_private_folder(home / ".tunara");
}

fs::path get_config_file() { return get_tunara_path() / "config.json"; }
fs::path get_cache_path() { return get_tunara_path() / TOKEN_CACHE_NAME; }
fs::path get_spotify_cache_path() { return get_tunara_path() / ".spotify_cache"; }
fs::path get_temp_path() { return ensure_folder(get_tunara_path() / "temp"); }
fs::path get_errors_path() { return ensure_folder(get_tunara_path() / "errors"); }
fs::path get_web_ui_path() { return ensure_folder(get_tunara_path() / "web-ui"); }

std::string_view default_client_id() { return detail::BUILT_IN_SPOTIFY_CLIENT_ID; }
std::string_view default_client_secret() { return detail::BUILT_IN_SPOTIFY_CLIENT_SECRET; }
std::string_view default_genius_token() { return detail::BUILT_IN_GENIUS_TOKEN; }

bool is_placeholder_credential(std::string_view value) {
    return !value.empty() && value.find_first_not_of('0') == std::string_view::npos;
}

SpotifyOptions SPOTIFY_OPTIONS() {
    SpotifyOptions o;
    o.client_id = default_client_id();
    o.client_secret = default_client_secret();
    o.cache_path = get_cache_path().string();
    return o;
}

DownloaderOptions DOWNLOADER_OPTIONS() {
    DownloaderOptions o;
    o.audio_providers = {"youtube-music"};
    o.lyrics_providers = {"genius", "azlyrics", "musixmatch"};
    o.genius_token = default_genius_token();
    o.output = "{artists} - {title}.{output-ext}";
    o.m3u_output = "#EXTINF:{duration}, {artists} - {title}.{output-ext}";
    o.overwrite = "skip";
    o.ffmpeg = "ffmpeg";
    o.format = "mp3";
    o.log_level = "INFO";
    o.id3_separator = "/";
    return o;
}

WebOptions WEB_OPTIONS() {
    WebOptions o;
    o.host = "localhost";
    return o;
}

TunaraOptions DEFAULT_CONFIG() {
    TunaraOptions o;
    static_cast<SpotifyOptions&>(o) = SPOTIFY_OPTIONS();
    static_cast<DownloaderOptions&>(o) = DOWNLOADER_OPTIONS();
    static_cast<WebOptions&>(o) = WEB_OPTIONS();
    return o;
}

std::string config_file_text(const TunaraOptions& options) {
    return settings_to_json(to_setting_map(options))
        .dump(4, ' ', true, ordered_json::error_handler_t::replace);
}

void write_config_file(const fs::path& path, const TunaraOptions& options) {
    const fs::path target = link_end(path);
    try {
        write_file_atomically(target, config_file_text(options), config_file_mode(target));
    } catch (const FileError& error) {
        if (target == path) throw ConfigError(error.what());
        throw ConfigError(std::string(error.what()) + " (the config file " + path.string() +
                          " is a link to it)");
    }
}

SettingMap get_config() {
    const ordered_json document = read_config_json();
    SettingMap out;
    for (const auto& [key, value] : document.items()) {
        auto converted = json_to_setting(value);
        if (!converted) {
            if (is_settings_key(key)) {
                throw ConfigError("The setting '" + key + "' in the config file " +
                                  get_config_file().string() + " has a value of the wrong type.");
            }
            continue;
        }
        out.emplace_back(key, std::move(*converted));
    }
    return out;
}

SpotifyOptions create_settings_type(const SettingMap& arguments, const SettingMap& config,
                                    const SpotifyOptions& defaults) {
    return merge(arguments, config, defaults, spotify_option_fields());
}

DownloaderOptions create_settings_type(const SettingMap& arguments, const SettingMap& config,
                                       const DownloaderOptions& defaults) {
    return merge(arguments, config, defaults, downloader_option_fields());
}

WebOptions create_settings_type(const SettingMap& arguments, const SettingMap& config,
                                const WebOptions& defaults) {
    return merge(arguments, config, defaults, web_option_fields());
}

TunaraOptions create_settings_type(const SettingMap& arguments, const SettingMap& config,
                                   const TunaraOptions& defaults) {
    return merge(arguments, config, defaults, tunara_option_fields());
}

std::tuple<SpotifyOptions, DownloaderOptions, WebOptions> create_settings(
    const ParsedArguments& arguments) {
    SettingMap config;
    const auto config_switch = arguments.values.find("config");
    const bool forced =
        config_switch != arguments.values.end() && is_truthy(config_switch->second);
    bool load = forced;
    if (!load && fs::is_regular_file(get_config_file())) {
        const ordered_json document = read_config_json();
        load = document.contains("load_config") && json_truthy(document["load_config"]);
    }
    if (load) {
        config = get_config();
    }
    const SettingMap given = arguments_to_settings(arguments);
    return {create_settings_type(given, config, SPOTIFY_OPTIONS()),
            create_settings_type(given, config, DOWNLOADER_OPTIONS()),
            create_settings_type(given, config, WEB_OPTIONS())};
}

void modernize_settings(DownloaderOptions& options) {
    if (const bool* value = std::get_if<bool>(&options.restrict); value != nullptr && *value) {
        get_logger("tunara.utils.config")
            .warning("Deprecated '%s' value found for '%s' setting in config file. Using '%s' "
                     "instead.",
                     true, "restrict", "strict");
        options.restrict = std::string("strict");
    }
}

void GlobalConfig::set_parameter(const std::string& key, Value value) {
    global_parameters().with([&](auto& parameters) { parameters[key] = std::move(value); });
}

GlobalConfig::Value GlobalConfig::get_parameter(const std::string& key) {
    return global_parameters().with([&](const auto& parameters) {
        const auto it = parameters.find(key);
        return it == parameters.end() ? Value{} : it->second;
    });
}

std::optional<std::string> GlobalConfig::proxy_for(const std::string& url) {
    const Value proxies = get_parameter("proxies");
    const auto* mapping = std::get_if<std::map<std::string, std::string>>(&proxies);
    if (mapping == nullptr) {
        return std::nullopt;
    }
    const std::string scheme = url.rfind("https:", 0) == 0 ? "https" : "http";
    const auto it = mapping->find(scheme);
    return it == mapping->end() ? std::nullopt : std::optional<std::string>(it->second);
}

}  // namespace tunara
