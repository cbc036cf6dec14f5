/*
 * Merges a browser's settings into a copy of the client's record and gives the masked views of a
 * record. merge_settings_update writes the accepted fields into the copy, puts masked secrets back
 * and then checks the values that differ from the current ones. A failure at any step returns a
 * 422 and drops the copy, so the caller's record is never half changed.
 */
#include "tunara/web/api/settings_update.hpp"

#include "tunara/base/files.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/base/text.hpp"
#include "tunara/config/config.hpp"
#include "tunara/config/secrets.hpp"
#include "tunara/config/setting_json.hpp"
#include "tunara/web/api/download_file.hpp"
#include "tunara/web/api/options_model.hpp"
#include "tunara/web/api/safe_arguments.hpp"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;

namespace tunara {
namespace {

using ordered_json = nlohmann::ordered_json;

// Keys of the record that an update does not hold (the options model shows
// ignore_albums all the same), and load_config, which no option offers.
constexpr std::string_view NOT_UPDATED_KEYS[] = {"m3u_output", "ignore_albums", "load_config"};

// A key must be on neither list; the merge passes over the others without a message.
bool is_updated(std::string_view key) {
    return !is_withheld_key(key) &&
           std::find(std::begin(NOT_UPDATED_KEYS), std::end(NOT_UPDATED_KEYS), key) ==
               std::end(NOT_UPDATED_KEYS);
}

ApiRefusal unprocessable(std::string detail) {
    return {422, std::move(detail)};
}

// Words for the refusal of a value that json_to_setting could not take, which is why an array is
// described by its contents.
std::string_view json_kind(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::object:
            return "an object";
        case ordered_json::value_t::array:
            return "a list holding other things than texts";
        case ordered_json::value_t::number_float:
            return "a decimal number";
        default:
            return "a value of this kind";
    }
}

// The two settings that hold a value of more than one type check it here;
// the field table takes any value for them.
std::optional<std::string> refuse_loose_type(std::string_view key, const SettingValue& value) {
    const bool is_text = std::holds_alternative<std::string>(value);
    // Both 320 and "320k" pass for bitrate, while true is refused.
    if (key == "bitrate" && !is_text && !std::holds_alternative<std::int64_t>(value)) {
        return "The setting 'bitrate' must be a text or a whole number.";
    }
    if (key == "restrict" && !is_text && !std::holds_alternative<bool>(value)) {
        return "The setting 'restrict' must be a text.";
    }
    return std::nullopt;
}

fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path full = fs::weakly_canonical(path, error);
    return error ? path : full;
}

// Compares folders after links are resolved, so a link inside the root counts by where it leads.
// With the start-up template "/music/{title}" the root is "/music": "/music/new/{title}" passes
// and "/srv/{title}" is refused.
std::optional<std::string> refuse_output(const std::string& output,
                                         const DownloaderOptions& startup) {
    const fs::path root = resolved(template_folder(startup.output));
    const fs::path folder = resolved(template_folder(output));
    const auto parts = split(output, '/');
    // template_folder sees only the text before the first "{", so for "/music/{artist}/../../x" it
    // still gives "/music". The search for ".." therefore covers the whole template, by whole
    // segments: "a..b" is no climb.
    const bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end();
    // The root itself is allowed, so equality is tested apart from lies_inside.
    if (climbs || (folder != root && !lies_inside(root, folder))) {
        return "The output template \"" + output + "\" leaves the folder " + root.string() +
               " of the server's own output template. Choose a template inside that folder, "
               "or start the server with another --output.";
    }
    return std::nullopt;
}

// The safe forms, for the values that this update changes.
std::optional<std::string> refuse_unsafe(const DownloaderOptions& merged,
                                         const DownloaderOptions& current,
                                         const DownloaderOptions& startup,
                                         bool web_use_output_dir) {
    // An unset value has nothing to check, and one equal to the current value passes even if the
    // tables would refuse it.
    if (merged.extraction_args && merged.extraction_args != current.extraction_args) {
        if (auto refusal = refuse_extraction_args(*merged.extraction_args)) return refusal;
    }
    if (merged.ffmpeg_args && merged.ffmpeg_args != current.ffmpeg_args) {
        if (auto refusal = refuse_ffmpeg_args(*merged.ffmpeg_args)) return refusal;
    }
    // Without web_use_output_dir the client's files lie in its session folder, so the template
    // needs no bound.
    if (web_use_output_dir && merged.output != current.output) {
        if (auto refusal = refuse_output(merged.output, startup)) return refusal;
    }
    return std::nullopt;
}

}  // namespace

ApiResult<DownloaderOptions> merge_settings_update(std::string_view body,
                                                   const DownloaderOptions& current,
                                                   const DownloaderOptions& startup,
                                                   bool web_use_output_dir) {
    ordered_json document;
    try {
        document = parse_outside_json(body);
    } catch (const nlohmann::json::parse_error& error) {
        return unprocessable("The settings are not valid JSON: " + std::string(error.what()) +
                             ". Send a JSON object of downloader settings.");
    }
    // Valid JSON can still be a list or a number, which has no keys to merge.
    if (!document.is_object()) {
        return unprocessable("The settings must be a JSON object of downloader settings.");
    }

    const auto& fields = downloader_option_fields();
    // Starting from the current record means that keys missing from the body keep their values.
    DownloaderOptions merged = current;
    for (const auto& item : document.items()) {
        const std::string& key = item.key();
        const ordered_json& json_value = item.value();
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&key](const auto& f) { return f.name == key; });
        // This comes before the conversion, so a skipped key cannot refuse the update, whatever
        // its value. For {"threads": 2, "ffmpeg": "/bin/x"} only threads is set.
        if (field == fields.end() || !is_updated(key)) continue;
        const auto value = json_to_setting(json_value);
        if (!value) {
            return unprocessable("The setting '" + key + "' cannot be " +
                                 std::string(json_kind(json_value)) +
                                 ". Send a value of its type (see /api/options_model).");
        }
        // JSON null arrives as monostate and must not reach set, so the current value stays.
        if (std::holds_alternative<std::monostate>(*value)) continue;
        if (auto refusal = refuse_loose_type(key, *value)) return unprocessable(*refusal);
        // The field's own type check throws; the exception becomes a 422 here like the other
        // refusals.
        try {
            field->set(merged, *value);
        } catch (const ConfigError& error) {
            return unprocessable(error.what());
        }
    }
    // Without this step a form sent back as it was read would store the mask text as the secret.
    restore_secrets(merged, current);
    if (auto refusal = refuse_unsafe(merged, current, startup, web_use_output_dir)) {
        return unprocessable(*refusal);
    }
    return merged;
}

ordered_json settings_answer(const DownloaderOptions& settings) {
    return settings_to_json(mask_secrets(to_setting_map(settings)));
}

// Masks before formatting, so the secrets do not reach the log line in clear.
std::string applying_settings_line(const DownloaderOptions& settings) {
    return "Applying settings: " + settings_repr(mask_secrets(to_setting_map(settings)));
}

}  // namespace tunara
