#include "tunara/config/options.hpp"

#include "tunara/base/text.hpp"

#include "tunara/config/config.hpp"

#include <algorithm>
#include <limits>

namespace tunara {
namespace {

std::string_view kind_of(const SettingValue& value) {
    switch (value.index()) {
        case 0: return "null";
        case 1: return "a truth value";
        case 2: return "a whole number";
        case 3: return "a text";
        default: return "a list";
    }
}

[[noreturn]] void wrong_type(std::string_view key, std::string_view expected,
                             const SettingValue& value) {
    throw ConfigError("The setting '" + std::string(key) + "' must be " + std::string(expected) +
                      ", not " + std::string(kind_of(value)) + ".");
}

// Converters from a present (non-null) value to each field type. Numbers
// count as truth values the way a JSON reader's truthiness would take them.
void assign(std::string_view key, bool& out, const SettingValue& value) {
    if (const auto* b = std::get_if<bool>(&value)) {
        out = *b;
    } else if (const auto* n = std::get_if<std::int64_t>(&value)) {
        out = *n != 0;
    } else {
        wrong_type(key, "true or false", value);
    }
}

void assign(std::string_view key, int& out, const SettingValue& value) {
    const auto* n = std::get_if<std::int64_t>(&value);
    if (n == nullptr) wrong_type(key, "a whole number", value);
    if (*n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
        throw ConfigError("The setting '" + std::string(key) + "' must be a whole number from " +
                          std::to_string(std::numeric_limits<int>::min()) + " to " +
                          std::to_string(std::numeric_limits<int>::max()) + ", not " +
                          std::to_string(*n) + ".");
    }
    out = static_cast<int>(*n);
}

void assign(std::string_view key, std::string& out, const SettingValue& value) {
    const auto* s = std::get_if<std::string>(&value);
    if (s == nullptr) {
        wrong_type(key, "a text", value);
    }
    out = *s;
}

void assign(std::string_view key, std::vector<std::string>& out, const SettingValue& value) {
    const auto* list = std::get_if<std::vector<std::string>>(&value);
    if (list == nullptr) {
        wrong_type(key, "a list of texts", value);
    }
    out = *list;
}

void assign(std::string_view /*key*/, SettingValue& out, const SettingValue& value) {
    out = value;
}

template <class T>
void assign(std::string_view key, std::optional<T>& out, const SettingValue& value) {
    if (std::holds_alternative<std::monostate>(value)) {
        out.reset();
        return;
    }
    T inner{};
    assign(key, inner, value);
    out = std::move(inner);
}

SettingValue to_value(bool v) { return v; }
SettingValue to_value(int v) { return static_cast<std::int64_t>(v); }
SettingValue to_value(const std::string& v) { return v; }
SettingValue to_value(const std::vector<std::string>& v) { return v; }
SettingValue to_value(const SettingValue& v) { return v; }
template <class T>
SettingValue to_value(const std::optional<T>& v) {
    return v ? to_value(*v) : SettingValue{};
}

template <class Record, class Owner, class T>
SettingField<Record> field(std::string_view name, T Owner::*member) {
    return SettingField<Record>{
        name,
        [member](const Record& record) { return to_value(record.*member); },
        [name, member](Record& record, const SettingValue& value) {
            if (std::holds_alternative<std::monostate>(value)) {
                // Only keys that may be absent accept null; the rest keep their value.
                if constexpr (std::is_same_v<T, SettingValue>) {
                    record.*member = SettingValue{};
                } else if constexpr (requires(T t) { t.reset(); }) {
                    (record.*member).reset();
                }
                return;
            }
            assign(name, record.*member, value);
        }};
}

#define TUNARA_FIELD(Record, Owner, key) field<Record>(#key, &Owner::key)

template <class Record>
std::vector<SettingField<Record>> spotify_fields() {
    using S = SpotifyOptions;
    return {TUNARA_FIELD(Record, S, client_id),  TUNARA_FIELD(Record, S, client_secret),
            TUNARA_FIELD(Record, S, auth_token), TUNARA_FIELD(Record, S, user_auth),
            TUNARA_FIELD(Record, S, headless),   TUNARA_FIELD(Record, S, cache_path),
            TUNARA_FIELD(Record, S, no_cache),   TUNARA_FIELD(Record, S, max_retries),
            TUNARA_FIELD(Record, S, use_cache_file)};
}

template <class Record>
std::vector<SettingField<Record>> downloader_fields() {
    using D = DownloaderOptions;
    return {TUNARA_FIELD(Record, D, audio_providers),
            TUNARA_FIELD(Record, D, lyrics_providers),
            TUNARA_FIELD(Record, D, genius_token),
            TUNARA_FIELD(Record, D, playlist_numbering),
            TUNARA_FIELD(Record, D, playlist_retain_track_cover),
            TUNARA_FIELD(Record, D, scan_for_songs),
            TUNARA_FIELD(Record, D, m3u),
            TUNARA_FIELD(Record, D, output),
            TUNARA_FIELD(Record, D, m3u_output),
            TUNARA_FIELD(Record, D, overwrite),
            TUNARA_FIELD(Record, D, search_query),
            TUNARA_FIELD(Record, D, ffmpeg),
            TUNARA_FIELD(Record, D, bitrate),
            TUNARA_FIELD(Record, D, ffmpeg_args),
            TUNARA_FIELD(Record, D, format),
            TUNARA_FIELD(Record, D, save_file),
            TUNARA_FIELD(Record, D, filter_results),
            TUNARA_FIELD(Record, D, album_type),
            TUNARA_FIELD(Record, D, threads),
            TUNARA_FIELD(Record, D, cookie_file),
            TUNARA_FIELD(Record, D, restrict),
            TUNARA_FIELD(Record, D, print_errors),
            TUNARA_FIELD(Record, D, sponsor_block),
            TUNARA_FIELD(Record, D, preload),
            TUNARA_FIELD(Record, D, archive),
            TUNARA_FIELD(Record, D, load_config),
            TUNARA_FIELD(Record, D, log_level),
            TUNARA_FIELD(Record, D, simple_tui),
            TUNARA_FIELD(Record, D, fetch_albums),
            TUNARA_FIELD(Record, D, id3_separator),
            TUNARA_FIELD(Record, D, ytm_data),
            TUNARA_FIELD(Record, D, add_unavailable),
            TUNARA_FIELD(Record, D, generate_lrc),
            TUNARA_FIELD(Record, D, force_update_metadata),
            TUNARA_FIELD(Record, D, only_verified_results),
            TUNARA_FIELD(Record, D, sync_without_deleting),
            TUNARA_FIELD(Record, D, max_filename_length),
            TUNARA_FIELD(Record, D, extraction_args),
            TUNARA_FIELD(Record, D, detect_formats),
            TUNARA_FIELD(Record, D, save_errors),
            TUNARA_FIELD(Record, D, ignore_albums),
            TUNARA_FIELD(Record, D, proxy),
            TUNARA_FIELD(Record, D, skip_explicit),
            TUNARA_FIELD(Record, D, log_format),
            TUNARA_FIELD(Record, D, redownload),
            TUNARA_FIELD(Record, D, skip_album_art),
            TUNARA_FIELD(Record, D, create_skip_file),
            TUNARA_FIELD(Record, D, respect_skip_file),
            TUNARA_FIELD(Record, D, sync_remove_lrc)};
}

template <class Record>
std::vector<SettingField<Record>> web_fields() {
    using W = WebOptions;
    return {TUNARA_FIELD(Record, W, web_use_output_dir), TUNARA_FIELD(Record, W, port),
            TUNARA_FIELD(Record, W, host),               TUNARA_FIELD(Record, W, keep_alive),
            TUNARA_FIELD(Record, W, enable_tls),         TUNARA_FIELD(Record, W, key_file),
            TUNARA_FIELD(Record, W, cert_file),          TUNARA_FIELD(Record, W, ca_file),
            TUNARA_FIELD(Record, W, allowed_origins),    TUNARA_FIELD(Record, W, keep_sessions),
            TUNARA_FIELD(Record, W, force_update_gui),   TUNARA_FIELD(Record, W, web_gui_repo),
            TUNARA_FIELD(Record, W, web_gui_location)};
}

#undef TUNARA_FIELD

template <class Record>
SettingMap to_map(const Record& record, const std::vector<SettingField<Record>>& fields) {
    SettingMap out;
    out.reserve(fields.size());
    for (const auto& f : fields) {
        out.emplace_back(std::string(f.name), f.get(record));
    }
    return out;
}

}  // namespace

const std::vector<SettingField<SpotifyOptions>>& spotify_option_fields() {
    static const auto fields = spotify_fields<SpotifyOptions>();
    return fields;
}

const std::vector<SettingField<DownloaderOptions>>& downloader_option_fields() {
    static const auto fields = downloader_fields<DownloaderOptions>();
    return fields;
}

const std::vector<SettingField<WebOptions>>& web_option_fields() {
    static const auto fields = web_fields<WebOptions>();
    return fields;
}

const std::vector<SettingField<TunaraOptions>>& tunara_option_fields() {
    static const auto fields = [] {
        auto all = spotify_fields<TunaraOptions>();
        for (auto& f : downloader_fields<TunaraOptions>()) all.push_back(std::move(f));
        for (auto& f : web_fields<TunaraOptions>()) all.push_back(std::move(f));
        return all;
    }();
    return fields;
}

SettingMap to_setting_map(const SpotifyOptions& r) { return to_map(r, spotify_option_fields()); }
SettingMap to_setting_map(const DownloaderOptions& r) {
    return to_map(r, downloader_option_fields());
}
SettingMap to_setting_map(const WebOptions& r) { return to_map(r, web_option_fields()); }
SettingMap to_setting_map(const TunaraOptions& r) { return to_map(r, tunara_option_fields()); }

const SettingValue* find_setting(const SettingMap& settings, std::string_view key) {
    auto it = std::find_if(settings.begin(), settings.end(),
                           [key](const auto& entry) { return entry.first == key; });
    return it == settings.end() ? nullptr : &it->second;
}

bool is_truthy(const SettingValue& value) {
    struct Visitor {
        bool operator()(std::monostate) const { return false; }
        bool operator()(bool b) const { return b; }
        bool operator()(std::int64_t n) const { return n != 0; }
        bool operator()(const std::string& s) const { return !s.empty(); }
        bool operator()(const std::vector<std::string>& l) const { return !l.empty(); }
    };
    return std::visit(Visitor{}, value);
}

std::string settings_repr(const SettingMap& settings) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "None"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(const std::string& s) const { return quote_repr(s); }
        std::string operator()(const std::vector<std::string>& l) const {
            std::string out = "[";
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (i > 0) out += ", ";
                out += quote_repr(l[i]);
            }
            return out + "]";
        }
    };
    std::string out = "{";
    for (std::size_t i = 0; i < settings.size(); ++i) {
        if (i > 0) out += ", ";
        out += quote_repr(settings[i].first);
        out += ": ";
        out += std::visit(Visitor{}, settings[i].second);
    }
    return out + "}";
}

}  // namespace tunara
