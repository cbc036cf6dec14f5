// Part of the arguments unit (arguments.hpp).
// The help screen and the usage lines, laid out the way argparse does it so
// that the screen looks familiar: usage wrapped behind "usage: tunara ",
// invocations in a column of at most 24 characters, help texts beside them.

#include "tunara/config/arguments.hpp"
#include "tunara/base/text.hpp"
#include "tunara/version.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tunara {

namespace {

constexpr int INDENT = 2;             // of the entries inside a section
constexpr int MAX_HELP_POSITION = 24;
// Where "N|" help lines go when they are too wide to stand beside the
// invocation column: under it, a little indented.
constexpr int RAW_HELP_INDENT = INDENT + 4;
constexpr std::string_view USAGE_PREFIX = "usage: ";

bool is_positional(const OptionSpec& action) { return action.flags.empty(); }

// Column widths count code points, not bytes.
int text_width(std::string_view text) {
    int width = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++width;
        }
    }
    return width;
}

std::string spaces(int count) {
    return std::string(static_cast<std::size_t>(std::max(count, 0)), ' ');
}

std::string metavar(const OptionSpec& action) {
    if (!action.metavar.empty()) {
        return action.metavar;
    }
    if (!action.choices.empty()) {
        return "{" + join(action.choices, ",") + "}";
    }
    if (is_positional(action)) {
        return action.dest;
    }
    std::string upper = action.dest;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return upper;
}

// The words an option takes, as usage and help show them.
std::string format_args(const OptionSpec& action) {
    const std::string name = metavar(action);
    switch (action.kind) {
        case OptionKind::Value: return name;
        case OptionKind::OptionalValue:
        case OptionKind::OptionalPositional: return "[" + name + "]";
        case OptionKind::List: return "[" + name + " ...]";
        case OptionKind::Positionals: return name + " [" + name + " ...]";
        default: return "";
    }
}

std::string invocation(const OptionSpec& action) {
    if (is_positional(action)) {
        return metavar(action);
    }
    const std::string args = format_args(action);
    if (args.empty()) {
        return join(action.flags, ", ");
    }
    std::vector<std::string> forms;
    for (const auto& flag : action.flags) {
        forms.push_back(flag + " " + args);
    }
    return join(forms, ", ");
}

// Greedy filling of the parts into lines of at most `width` columns.
std::vector<std::string> usage_lines(const std::vector<std::string>& parts, int indent,
                                     int width, bool has_prefix) {
    std::vector<std::string> lines;
    std::vector<std::string> line;
    int line_length = (has_prefix ? static_cast<int>(USAGE_PREFIX.size()) : indent) - 1;
    for (const auto& part : parts) {
        if (line_length + 1 + text_width(part) > width && !line.empty()) {
            lines.push_back(spaces(indent) + join(line, " "));
            line.clear();
            line_length = indent - 1;
        }
        line.push_back(part);
        line_length += text_width(part) + 1;
    }
    if (!line.empty()) {
        lines.push_back(spaces(indent) + join(line, " "));
    }
    if (has_prefix && !lines.empty()) {
        lines.front().erase(0, static_cast<std::size_t>(indent));
    }
    return lines;
}

}  // namespace

SmartFormatter::SmartFormatter(int columns)
    : width_(columns - 2),
      max_help_position_(std::min(MAX_HELP_POSITION, std::max(width_ - 20, 2 * INDENT))) {}

std::vector<std::string> SmartFormatter::wrap(std::string_view text, int width) {
    std::vector<std::string> words = split_words(text);

    width = std::max(width, 1);
    std::vector<std::string> lines;
    std::string line;
    for (auto& next : words) {
        // A word wider than the column is cut; nothing else ever is.
        while (text_width(next) > width) {
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
            }
            std::size_t cut = 0;
            for (int columns = 0; cut < next.size(); ++cut) {
                if ((static_cast<unsigned char>(next[cut]) & 0xC0) != 0x80 && columns++ == width) {
                    break;
                }
            }
            lines.push_back(next.substr(0, cut));
            next.erase(0, cut);
        }
        if (line.empty()) {
            line = next;
        } else if (text_width(line) + 1 + text_width(next) <= width) {
            line += ' ';
            line += next;
        } else {
            lines.push_back(std::move(line));
            line = next;
        }
    }
    if (!line.empty()) {
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> SmartFormatter::split_lines(std::string_view text, int width) {
    if (text.substr(0, 2) != "N|") {
        return wrap(text, width);
    }
    std::vector<std::string> lines;
    std::string_view rest = text.substr(2);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return lines;
}

std::string SmartFormatter::usage_body(const Parser& parser) const {
    std::vector<std::string> optional_parts;
    std::vector<std::string> positional_parts;
    for (const OptionSpec* action : parser.actions()) {
        if (is_positional(*action)) {
            if (action->kind == OptionKind::Positionals) {
                positional_parts.push_back(metavar(*action));
                positional_parts.push_back("[" + metavar(*action) + " ...]");
            } else {
                positional_parts.push_back(format_args(*action));
            }
            continue;
        }
        std::string part = action->flags.front();
        if (const std::string args = format_args(*action); !args.empty()) {
            part += " " + args;
        }
        optional_parts.push_back(parser.is_required(*action) ? part : "[" + part + "]");
    }

    const std::string prog(PROGRAM_NAME);
    std::vector<std::string> all = {prog};
    all.insert(all.end(), optional_parts.begin(), optional_parts.end());
    all.insert(all.end(), positional_parts.begin(), positional_parts.end());
    const std::string single = join(all, " ");
    if (static_cast<int>(USAGE_PREFIX.size()) + text_width(single) <= width_) {
        return single;
    }

    std::vector<std::string> lines;
    const int prefix_length = static_cast<int>(USAGE_PREFIX.size());
    if (prefix_length + text_width(prog) <= 0.75 * width_) {
        const int indent = prefix_length + text_width(prog) + 1;
        if (!optional_parts.empty()) {
            std::vector<std::string> first = {prog};
            first.insert(first.end(), optional_parts.begin(), optional_parts.end());
            lines = usage_lines(first, indent, width_, true);
            const auto rest = usage_lines(positional_parts, indent, width_, false);
            lines.insert(lines.end(), rest.begin(), rest.end());
        } else {
            std::vector<std::string> first = {prog};
            first.insert(first.end(), positional_parts.begin(), positional_parts.end());
            lines = usage_lines(first, indent, width_, true);
        }
    } else {
        const int indent = prefix_length;
        std::vector<std::string> parts = optional_parts;
        parts.insert(parts.end(), positional_parts.begin(), positional_parts.end());
        lines = usage_lines(parts, indent, width_, false);
        if (lines.size() > 1) {
            lines = usage_lines(optional_parts, indent, width_, false);
            const auto rest = usage_lines(positional_parts, indent, width_, false);
            lines.insert(lines.end(), rest.begin(), rest.end());
        }
        lines.insert(lines.begin(), prog);
    }
    return join(lines, "\n");
}

std::string SmartFormatter::format_usage(const Parser& parser) const {
    return std::string(USAGE_PREFIX) + usage_body(parser) + "\n";
}

std::string SmartFormatter::format_action(const OptionSpec& action, int help_position) const {
    const int help_width = std::max(width_ - help_position, 11);
    const int action_width = help_position - INDENT - 2;
    const std::string header = invocation(action);

    std::vector<std::string> lines = split_lines(action.help, help_width);
    int indent = help_position;
    bool own_line = text_width(header) > action_width;
    // Hand-made line breaks cannot be re-wrapped; when they are too wide
    // for the help column they go under the invocation instead.
    const bool raw = action.help.substr(0, 2) == "N|";
    if (raw && std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return text_width(line) > help_width;
        })) {
        indent = RAW_HELP_INDENT;
        own_line = true;
    }

    std::string out = spaces(INDENT);
    if (lines.empty()) {
        return out + header + "\n";
    }
    std::size_t first = 0;
    if (own_line) {
        out += header + "\n";
    } else {
        out += header + spaces(action_width - text_width(header)) + "  " + lines[0] + "\n";
        first = 1;
    }
    for (std::size_t i = first; i < lines.size(); ++i) {
        out += lines[i].empty() ? "\n" : spaces(indent) + lines[i] + "\n";
    }
    return out;
}

std::string SmartFormatter::format_help(const Parser& parser) const {
    int longest = 0;
    for (const OptionSpec* action : parser.actions()) {
        longest = std::max(longest, text_width(invocation(*action)) + INDENT);
    }
    const int help_position = std::min(longest + 2, max_help_position_);
    const int fill_width = std::max(width_, 11);

    std::vector<std::string> blocks;
    blocks.push_back(format_usage(parser));
    blocks.push_back(join(wrap(PARSER_DESCRIPTION, fill_width), "\n") + "\n");

    std::vector<std::string_view> titles = {PARSER_GROUP};
    titles.insert(titles.end(), std::begin(OPTION_GROUPS), std::end(OPTION_GROUPS));
    for (const std::string_view title : titles) {
        std::string section;
        for (const OptionSpec* action : parser.actions()) {
            if (action->group == title) {
                section += format_action(*action, help_position);
            }
        }
        if (!section.empty()) {
            blocks.push_back(std::string(title) + ":\n" + section);
        }
    }
    blocks.push_back(join(wrap(parser_epilog(), fill_width), "\n") + "\n");
    return join(blocks, "\n");
}

int terminal_columns() {
    if (const char* columns = std::getenv("COLUMNS")) {
        char* end = nullptr;
        const long value = std::strtol(columns, &end, 10);
        if (end != columns && *end == '\0' && value > 0 && value < 100000) {
            return static_cast<int>(value);
        }
    }
#if defined(__unix__) || defined(__APPLE__)
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
#endif
    return 80;
}

}  // namespace tunara
