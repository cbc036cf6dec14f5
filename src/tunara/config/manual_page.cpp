#include "tunara/config/manual_page.hpp"

#include "tunara/base/text.hpp"
#include "tunara/base/utf8.hpp"
#include "tunara/config/arguments.hpp"
#include "tunara/config/config.hpp"
#include "tunara/config/detail/option_reference.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/version.hpp"

#include <cstdio>
#include <map>

namespace tunara {

namespace {

using detail::documented_actions;
using detail::help_lines;
using detail::takes_value;
using detail::value_name;

// Variables read outside the endpoints table, with what they change.
struct Variable {
    std::string_view name;
    std::string_view meaning;
};
constexpr Variable OTHER_VARIABLES[] = {
    {"TUNARA_YT_DLP", "The media-extraction program to run (default: yt-dlp from the PATH)."},
    {"TUNARA_FFMPEG_BUILDS",
     "A JSON table of ffmpeg builds (location and SHA-256 checksum per system and machine) for "
     "--download-ffmpeg, in place of the one built in."},
    {"TUNARA_NO_BROWSER", "When set and not empty, the web operation opens no web browser."},
    {"XDG_DATA_HOME",
     "When the folder tunara exists in it, that folder is the program directory instead of "
     "~/.tunara."},
    {"COLUMNS", "The width of the help screen."},
};

// Defaults that depend on the user or the build are described, not printed:
// a path in the builder's home means nothing to a reader, and a built-in
// credential is nobody's business.
const std::map<std::string, std::string, std::less<>>& described_defaults() {
    static const std::map<std::string, std::string, std::less<>> defaults = {
        {"cache_path", ".spotify_token_cache in the program directory"},
        {"client_id", "the one built into this program"},
        {"client_secret", "the one built into this program"},
        {"genius_token", "the one built into this program"},
    };
    return defaults;
}

std::string setting_text(const SettingValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) return join(*list, ", ");
    return "";
}

// The built-in default of each settings key that has one worth showing:
// truth values are the absence or presence of a flag and say nothing more.
std::map<std::string, std::string, std::less<>> built_in_defaults() {
    SettingMap settings = to_setting_map(SpotifyOptions{});
    for (auto& entry : to_setting_map(DOWNLOADER_OPTIONS())) settings.push_back(std::move(entry));
    for (auto& entry : to_setting_map(WEB_OPTIONS())) settings.push_back(std::move(entry));
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& [key, value] : settings) {
        if (const std::string text = setting_text(value); !text.empty()) out[key] = text;
    }
    for (const auto& [key, text] : described_defaults()) out[key] = text;
    return out;
}

std::string bold(std::string_view text) {
    return "\\fB" + roff_text(text) + "\\fR";
}
std::string italic(std::string_view text) {
    return "\\fI" + roff_text(text) + "\\fR";
}

std::string invocation(const OptionSpec& option) {
    std::vector<std::string> forms;
    for (const auto& flag : option.flags) forms.push_back(bold(flag));
    std::string out = join(forms, ", ");
    if (!takes_value(option)) return out;
    const std::string value = italic(value_name(option));
    switch (option.kind) {
        case OptionKind::OptionalValue:
            return out + " [" + value + "]";
        case OptionKind::List:
            return out + " [" + value + " ...]";
        default:
            return out + " " + value;
    }
}

// Hand-broken help lines stay lines; an empty one starts a new paragraph.
void append_help(std::string& page, const OptionSpec& option) {
    const std::vector<std::string> lines = help_lines(option);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            page += ".sp\n";
            continue;
        }
        page += roff_text(lines[i]) + "\n";
        if (i + 1 < lines.size() && !lines[i + 1].empty()) page += ".br\n";
    }
}

void append_option(std::string& page, const OptionSpec& option,
                   const std::map<std::string, std::string, std::less<>>& defaults) {
    page += ".TP\n" + invocation(option) + "\n";
    append_help(page, option);
    if (!option.choices.empty()) {
        std::vector<std::string> choices;
        for (const auto& choice : option.choices) choices.push_back(bold(choice));
        page += ".br\nChoices: " + join(choices, ", ") + ".\n";
    }
    if (option.constant) {
        page += ".br\nWritten alone: " + bold(*option.constant) + ".\n";
    }
    if (const auto found = defaults.find(option.dest); found != defaults.end()) {
        page += ".br\nDefault: " + roff_text(found->second) + ".\n";
    }
}

}  // namespace

std::string roff_text(std::string_view text) {
    std::string out;
    bool line_start = true;
    for (const char32_t c : decode_utf8(text)) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        line_start = c == '\n';
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // Options, choices and template variables are typed as they are
            // read: every dash stays the ASCII one, never a typographic hyphen.
            out += "\\-";
        } else if (c >= 0x80) {
            char escape[16];
            std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string manual_page() {
    const std::string version(VERSION);
    const auto defaults = built_in_defaults();
    const std::vector<const OptionSpec*> actions = documented_actions();

    std::string page;
    page += ".\\\" The manual page of tunara " + version + ", made from its option table.\n";
    page += ".TH TUNARA 1 \"\" \"tunara " + version + "\" \"User Commands\"\n";
    // Template variables and links read badly when hyphenated or stretched.
    page += ".nh\n.ad l\n";
    page += ".SH NAME\ntunara \\- " + roff_text(ascii_lower(PARSER_DESCRIPTION.substr(0, 1))) +
            roff_text(PARSER_DESCRIPTION.substr(1)) + "\n";
    page += ".SH SYNOPSIS\n.B tunara\n[\\fIoptions\\fR] [\\fIoperation\\fR] \\fIquery\\fR ...\n";
    page += ".SH DESCRIPTION\n" +
            roff_text(
                "tunara downloads music. For each song of the query it reads the "
                "metadata from the Spotify Web API, finds the best matching recording "
                "with the audio providers, downloads it with the media-extraction "
                "program (yt-dlp), converts it with ffmpeg and tags the file with the "
                "metadata, the cover art and the lyrics. It can also keep folders in "
                "sync with playlists, retag files already on disk and serve a web "
                "interface.") +
            "\n";

    page += ".SH OPERATIONS\n";
    for (const auto& operation : OPERATION_NAMES) {
        page += ".TP\n" + bold(operation.name) + "\n" + roff_text(operation.description) + "\n";
    }
    page += ".SH QUERY\n";
    for (const OptionSpec* action : actions) {
        if (action->kind == OptionKind::Positionals) append_help(page, *action);
    }

    page += ".SH OPTIONS\n";
    std::vector<std::string_view> groups = {PARSER_GROUP};
    groups.insert(groups.end(), std::begin(OPTION_GROUPS), std::end(OPTION_GROUPS));
    for (const std::string_view group : groups) {
        std::string section;
        for (const OptionSpec* action : actions) {
            if (action->group == group && !action->flags.empty()) {
                append_option(section, *action, defaults);
            }
        }
        if (section.empty()) continue;
        // The parser's own section holds -h alone and needs no title.
        if (group != PARSER_GROUP) page += ".SS \"" + std::string(group) + "\"\n";
        page += section;
    }

    page += ".SH ENVIRONMENT\n";
    for (const EndpointInfo& endpoint : endpoint_table()) {
        page += ".TP\n" + bold(endpoint.variable) + "\n" +
                roff_text("The base address that requests to " + std::string(endpoint.fallback) +
                          " go to instead.") +
                "\n";
    }
    for (const Variable& variable : OTHER_VARIABLES) {
        page += ".TP\n" + bold(variable.name) + "\n" + roff_text(variable.meaning) + "\n";
    }

    page += ".SH FILES\n";
    page += ".TP\n" + italic("~/.tunara/") + "\n" +
            roff_text(
                "The program directory (or $XDG_DATA_HOME/tunara when that folder "
                "exists): settings, login tokens, caches, error reports and the web "
                "interface.") +
            "\n";
    page += ".TP\n" + italic("~/.tunara/config.json") + "\n" +
            roff_text(
                "The settings file, written on the first start and by "
                "--generate-config. Its keys are the settings the options above set.") +
            "\n";
    page += ".SH \"SEE ALSO\"\n.BR ffmpeg (1),\n.BR yt\\-dlp (1)\n.PP\n" +
            roff_text(parser_epilog()) + "\n";
    return page;
}

}  // namespace tunara
