#pragma once
// The command line: one table that describes every option, a parser with the
// argparse rules users know (prefix abbreviation, one run of positional
// words, list options up to the next option, exit status 2 on usage errors)
// and the help screen. The web API builds its options model from the same
// table, so the table stays plain data.

#include "tunara/config/options.hpp"

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// What writing an option does.
enum class OptionKind {
    Flag,                // alone; stores true, absent otherwise
    OffFlag,             // alone; stores false, absent otherwise
    Switch,              // alone; stores true, false otherwise (always present)
    Value,               // one value
    OptionalValue,       // alone (stores the constant) or with one value
    List,                // zero or more values up to the next option
    Version,             // prints the version and ends the process
    Help,                // prints the help screen and ends the process
    OptionalPositional,  // the operation: at most one word
    Positionals,         // the query: one or more words
};

// The declared type of an option's values. None: no declared type; the word
// is kept as written (also for options that take no value).
enum class ValueType { None, Text, Integer };

struct OptionSpec {
    std::vector<std::string> flags;  // "--version", "-v"; empty for positionals
    std::string dest;                // destination key
    OptionKind kind = OptionKind::Flag;
    ValueType type = ValueType::None;
    std::vector<std::string> choices;  // empty: any value
    std::optional<std::string> constant;  // OptionalValue written alone
    std::string help;                // "N|" first: printed with its own line breaks
    std::string group;               // help section title
    std::string metavar;             // empty: the argparse default
    bool lower_case = false;         // the value is lower-cased before the choice test
};

// Help section titles, in help order. The parser's -h/--help goes under the
// first; the operation and the query head "Main options".
inline constexpr std::string_view PARSER_GROUP = "options";
inline constexpr std::string_view OPTION_GROUPS[] = {
    "Main options",    "Spotify options", "FFmpeg options", "Output options",
    "Web options",     "Misc options",    "Other options",
};

struct OperationName {
    std::string_view name;
    std::string_view description;
};
// The operations the command line accepts, in help order. (The console
// dispatch table has its own list, without `web`.)
inline constexpr OperationName OPERATION_NAMES[] = {
    {"download", "Download the songs to the disk and embed metadata."},
    {"save", "Saves the songs metadata to a file for further use."},
    {"web", "Starts a web interface to simplify the download process."},
    {"sync", "Removes songs that are no longer present, downloads new ones"},
    {"meta", "Update your audio files with metadata"},
    {"url", "Get the download URL for songs"},
};

// Deployment addresses named by the help screen.
inline constexpr std::string_view DOCS_URL = "https://tunara.example.org/docs";
inline constexpr std::string_view LOG_FORMAT_DOCS_URL =
    "https://tunara.example.org/docs/usage#log-format";
inline constexpr std::string_view COMMUNITY_URL = "https://tunara.example.org/chat";

inline constexpr std::string_view PARSER_DESCRIPTION =
    "Download your Spotify playlists and songs along with album art and metadata";
std::string parser_epilog();

// The two positionals (operation, query) and then the seventy-five options,
// grouped and in help order. The parser's own -h/--help is help_option().
const std::vector<OptionSpec>& option_table();
const OptionSpec& help_option();

// What the user wrote.
struct ParsedArguments {
    // Absent only when the positionals were left out of the parser.
    std::optional<std::string> operation;
    // Absent when the query positional was left out (web as the first word,
    // the stand-alone executable without arguments).
    std::optional<std::vector<std::string>> query;
    // Destination key -> value. Keys not written are absent; switches are
    // always present (false when not written).
    std::map<std::string, SettingValue> values;
};

class Parser {
public:
    Parser(bool with_operation, bool with_query, bool save_file_required);

    // Parses the words after the program name. Usage errors print the usage
    // and "tunara: error: ..." to err and throw ProcessExit{2}; --help and
    // --version print to out and throw ProcessExit{0}.
    ParsedArguments parse(const std::vector<std::string>& args, std::ostream& out,
                          std::ostream& err) const;

    // For a terminal of that many columns (default: the real terminal).
    [[nodiscard]] std::string format_usage(std::optional<int> columns = std::nullopt) const;
    [[nodiscard]] std::string format_help(std::optional<int> columns = std::nullopt) const;

    // In definition order: help, positionals, then the options.
    [[nodiscard]] const std::vector<const OptionSpec*>& actions() const { return actions_; }
    [[nodiscard]] bool is_required(const OptionSpec& action) const;

private:
    std::vector<const OptionSpec*> actions_;
    std::vector<const OptionSpec*> positionals_;
    bool save_file_required_ = false;
};

// The parser for these process arguments (without the program name): `web`
// as first word leaves the query out; the stand-alone executable started
// without arguments leaves both positionals out; `save` as first word makes
// --save-file required.
Parser create_parser(const std::vector<std::string>& args = {}, bool frozen = false);

ParsedArguments parse_arguments(const std::vector<std::string>& args, bool frozen = false);
ParsedArguments parse_arguments(const std::vector<std::string>& args, bool frozen,
                                std::ostream& out, std::ostream& err);

// Help layout in the argparse manner, with one rule of its own: a help text
// starting with "N|" keeps its line breaks and is never re-wrapped; any other
// text has its white space collapsed and is wrapped to the help column.
class SmartFormatter {
public:
    // columns: the terminal width; the text width is two less.
    explicit SmartFormatter(int columns);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] std::string format_usage(const Parser& parser) const;
    [[nodiscard]] std::string format_help(const Parser& parser) const;

    // The lines of one help text for a column of that width.
    static std::vector<std::string> split_lines(std::string_view text, int width);
    // Collapses white space and wraps to width.
    static std::vector<std::string> wrap(std::string_view text, int width);

private:
    [[nodiscard]] std::string usage_body(const Parser& parser) const;
    [[nodiscard]] std::string format_action(const OptionSpec& action, int help_position) const;

    int width_;
    int max_help_position_;
};

// The terminal width: COLUMNS, else the size of the terminal on standard
// output, else 80.
int terminal_columns();

}  // namespace tunara
