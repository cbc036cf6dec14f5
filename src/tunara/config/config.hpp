#pragma once
// Settings defaults, the per-user program directory, the configuration file
// and the one merge rule that builds a settings record from the command
// line, the configuration file and the defaults.

#include "tunara/config/defaults.hpp"
#include "tunara/config/options.hpp"
#include "tunara/errors.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <variant>

namespace tunara {

struct ParsedArguments;

// The per-user program directory: the XDG data folder "tunara" when it
// exists, else ~/.tunara (created, one level, mode 0700). Decided afresh on
// each call.
std::filesystem::path get_tunara_path();

std::filesystem::path get_config_file();
std::filesystem::path get_cache_path();
std::filesystem::path get_spotify_cache_path();
// These three create their folder (one level) when it is missing.
std::filesystem::path get_temp_path();
std::filesystem::path get_errors_path();
std::filesystem::path get_web_ui_path();

// The deployment's credentials, supplied with the build.
std::string_view default_client_id();
std::string_view default_client_secret();
std::string_view default_genius_token();

// Whether a credential is the placeholder that a build without credentials
// of its own carries (all zeros): the services refuse it, and the user has
// to be told how to give their own.
bool is_placeholder_credential(std::string_view value);

// A settings record as the configuration file holds it: 4-space indent,
// non-ASCII as \u escapes, null for absent values, no final line break.
std::string config_file_text(const TunaraOptions& options);
// Writes the full record to path through a temporary file, so a failed write
// never leaves a half-written configuration behind. A symbolic link at path
// stays: the file it leads to is written (created when missing). The file is
// its owner's alone (0600), or keeps the stricter mode of the file it replaces.
void write_config_file(const std::filesystem::path& path, const TunaraOptions& options);

// The parsed configuration file, as settings given by name. Values that are
// neither null, truth values, whole numbers, texts nor lists of texts are
// left out for unknown keys and refused for settings keys.
// Missing file: ConfigError; a file that cannot be read, invalid JSON or
// JSON that is no object: ConfigError naming the file.
SettingMap get_config();

// The merge rule: for each key of the defaults, in order, the command-line
// value when present and not null, else the configuration value when present
// and not null, else the default.
SpotifyOptions create_settings_type(const SettingMap& arguments, const SettingMap& config,
                                    const SpotifyOptions& defaults);
DownloaderOptions create_settings_type(const SettingMap& arguments, const SettingMap& config,
                                       const DownloaderOptions& defaults);
WebOptions create_settings_type(const SettingMap& arguments, const SettingMap& config,
                                const WebOptions& defaults);
TunaraOptions create_settings_type(const SettingMap& arguments, const SettingMap& config,
                                   const TunaraOptions& defaults);

// The three records for a parsed command line, reading the configuration
// file when --config is given or when the file's own load_config is true.
std::tuple<SpotifyOptions, DownloaderOptions, WebOptions> create_settings(
    const ParsedArguments& arguments);

// Rewrites outdated values in place (restrict: true becomes "strict").
void modernize_settings(DownloaderOptions& options);

// A process-wide store of named parameters. Values are replaced whole,
// never changed in place, so readers on other threads see either value.
class GlobalConfig {
public:
    // Absent, a text, or a mapping (proxies: "http"/"https" to the proxy).
    using Value = std::variant<std::monostate, std::string, std::map<std::string, std::string>>;

    static void set_parameter(const std::string& key, Value value);
    [[nodiscard]] static Value get_parameter(const std::string& key);

    // The proxy for an address's scheme from the "proxies" parameter.
    [[nodiscard]] static std::optional<std::string> proxy_for(const std::string& url);
};

}  // namespace tunara
