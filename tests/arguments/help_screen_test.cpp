/*
 * Checks the option table, the wrapping of help texts and the help and usage screens that the
 * parser prints. The screens are compared as plain text, split into lines where position matters
 * and searched for fragments elsewhere. The option table supplies the expected options, so an
 * option added there must also turn up under its group's heading. The parser is built from the
 * command-line words, because these change what the usage shows as required.
 */
#include "tunara/config/arguments.hpp"
#include "support/temp_home.hpp"
#include "tunara/formatter/formatter.hpp"
#include "tunara/log/logging.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace tunara {
namespace {

using test::lines_of;

// Counts characters, not bytes, by skipping UTF-8 continuation bytes, whose top two bits are 10.
// An "é" is the two bytes C3 A9 and counts once. A character that a terminal draws two columns
// wide counts once too.
std::size_t columns(const std::string& line) {
    std::size_t count = 0;
    for (const char c : line) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

TEST(OptionTable, HoldsTheTwoPositionalsAndSeventyFiveUniqueOptions) {
    const auto& table = option_table();
    ASSERT_GE(table.size(), 2U);
    EXPECT_EQ(table[0].dest, "operation");
    EXPECT_EQ(table[1].dest, "query");

    // Seeded with the help flags, so a table option that claims either of them fails the insert
    // below.
    std::set<std::string> flags = {"-h", "--help"};
    std::set<std::string> dests;
    std::size_t options = 0;
    const std::set<std::string_view> groups(std::begin(OPTION_GROUPS), std::end(OPTION_GROUPS));
    for (const auto& option : table) {
        EXPECT_TRUE(dests.insert(option.dest).second) << option.dest;
        EXPECT_FALSE(option.help.empty()) << option.dest;
        // A positional has no flags. It needs a unique dest and a help text like the others, but
        // stays out of the count and the group check.
        if (option.flags.empty()) {
            continue;
        }
        ++options;
        EXPECT_EQ(groups.count(option.group), 1U) << option.dest;
        for (const auto& flag : option.flags) {
            EXPECT_TRUE(flags.insert(flag).second) << flag;
        }
        // Such an option may be written without a value, and the constant is what it then stores.
        if (option.kind == OptionKind::OptionalValue) {
            ASSERT_TRUE(option.constant.has_value()) << option.dest;
        }
    }
    EXPECT_EQ(options, 75U);

    // The log levels offered are the ones logging knows, in its order.
    const auto level = std::find_if(table.begin(), table.end(), [](const OptionSpec& option) {
        return option.dest == "log_level";
    });
    ASSERT_NE(level, table.end());
    std::vector<std::string> names;
    for (const auto& [name, number] : NAME_TO_LEVEL()) {
        names.push_back(name);
    }
    // Both sides are sequences, so a level in another position fails just as a missing one does.
    EXPECT_EQ(level->choices, names);
}

TEST(SmartFormatter, RawTextsKeepTheirLinesOthersAreCollapsedAndWrapped) {
    // The "N|" prefix marks a raw text and is not part of the result. Both longer lines are
    // exactly ten characters, the full width, and the empty line between them survives.
    EXPECT_EQ(SmartFormatter::split_lines("N|first line\n  indented\n\nlast", 10),
              (std::vector<std::string>{"first line", "  indented", "", "last"}));
    // Without the prefix, line breaks, tabs and runs of blanks all shrink to one blank, and the
    // ends are trimmed.
    EXPECT_EQ(SmartFormatter::split_lines("  one \n two\tthree   four  ", 80),
              (std::vector<std::string>{"one two three four"}));
    // "aaa bbb" takes 7 columns and " ccc" would make it 11, so the line breaks there. "ccc dddd"
    // is exactly 8 and still fits.
    EXPECT_EQ(SmartFormatter::split_lines("aaa bbb ccc dddd", 8),
              (std::vector<std::string>{"aaa bbb", "ccc dddd"}));
    // Only a word wider than the column is ever cut.
    EXPECT_EQ(SmartFormatter::split_lines("ab abcdefghij", 4),
              (std::vector<std::string>{"ab", "abcd", "efgh", "ij"}));
    // An empty text gives no lines at all, not one empty line.
    EXPECT_EQ(SmartFormatter::split_lines("", 10), std::vector<std::string>{});
}

TEST(HelpScreen, FitsEightyColumns) {
    // No words, web and save each give a different usage, so all three layouts are measured.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"web"}, {"save"}}) {
        const std::string help = create_parser(args).format_help(80);
        for (const auto& line : lines_of(help)) {
            EXPECT_LE(columns(line), 80U) << line;
            // The brackets in the message make a trailing blank visible.
            EXPECT_TRUE(line.empty() || line.back() != ' ') << "[" << line << "]";
        }
    }
    // The usage alone keeps argparse's margin of two columns.
    for (const auto& line : lines_of(create_parser().format_usage(80))) {
        // That is 80 less 2, so 78 columns at most.
        EXPECT_LE(columns(line), 78U) << line;
    }
}

TEST(HelpScreen, LayoutSectionsAndRawTexts) {
    const std::string help = create_parser().format_help(80);
    const auto lines = lines_of(help);
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match only at the start, which makes it a prefix test. The same
    // form is used for the option lines below.
    EXPECT_EQ(lines[0].rfind("usage: tunara [-h] [--audio [PROVIDER ...]]", 0), 0U) << lines[0];
    EXPECT_NE(help.find("\n\nDownload your Spotify playlists and songs along with album art and "
                        "metadata\n\n"),
              std::string::npos);

    // Sections in order, each option inside its own group's section.
    std::vector<std::string> titles = {"options"};
    // The order matters: a title and its entry in heading_line share one index, and the section
    // lookup further down relies on that.
    titles.insert(titles.end(), std::begin(OPTION_GROUPS), std::end(OPTION_GROUPS));
    std::vector<std::size_t> heading_line;
    for (const auto& title : titles) {
        // A heading has to be the entire line, so a title that merely occurs in a help text does
        // not count.
        const auto found = std::find(lines.begin(), lines.end(), title + ":");
        ASSERT_NE(found, lines.end()) << title;
        heading_line.push_back(static_cast<std::size_t>(found - lines.begin()));
    }
    EXPECT_TRUE(std::is_sorted(heading_line.begin(), heading_line.end()));
    // The operation and the query open the main options; no section of
    // their own.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "positional arguments:"), 0);
    const auto main_options = std::find(lines.begin(), lines.end(), "Main options:");
    ASSERT_NE(main_options, lines.end());
    // Makes sure there is a line after the heading before it is read.
    ASSERT_GT(lines.end() - main_options, 1);
    EXPECT_EQ(*(main_options + 1), "  {download,save,web,sync,meta,url}");
    const auto query = std::find_if(main_options, lines.end(), [](const std::string& line) {
        // Two blanks are the indent of an option line. The blank after the name keeps longer names
        // that begin the same way from matching.
        return line.rfind("  query ", 0) == 0;
    });
    const auto audio = std::find_if(main_options, lines.end(), [](const std::string& line) {
        return line.rfind("  --audio ", 0) == 0;
    });
    // A query line that was not found would be lines.end() and could not come before audio.
    EXPECT_LT(query, audio);
    for (const auto& option : option_table()) {
        if (option.flags.empty()) {
            EXPECT_EQ(option.group, "Main options") << option.dest;
            continue;
        }
        const auto group = std::find(titles.begin(), titles.end(), option.group) - titles.begin();
        const std::size_t begin = heading_line[static_cast<std::size_t>(group)];
        // A section runs up to the next heading, and the last one to the end of the text.
        const std::size_t end = static_cast<std::size_t>(group) + 1 < heading_line.size()
                                    ? heading_line[static_cast<std::size_t>(group) + 1]
                                    : lines.size();
        bool found = false;
        for (std::size_t i = begin; i < end && !found; ++i) {
            // Only the first flag is looked for, because the option's line opens with it, as in "
            // --version, -v".
            found = lines[i].rfind("  " + option.flags.front(), 0) == 0;
        }
        EXPECT_TRUE(found) << option.flags.front() << " not under " << option.group;
    }

    // The operation list keeps one line per operation, unwrapped.
    std::size_t previous = 0;
    for (const auto& operation : OPERATION_NAMES) {
        const std::string line =
            std::string(operation.name) + ": " + std::string(operation.description);
        const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            // This test must come first: for a line of blanks find_first_not_of gives npos, and
            // substr would throw.
            return l.find_first_not_of(' ') != std::string::npos &&
                   l.substr(l.find_first_not_of(' ')) == line;
        });
        ASSERT_NE(at, lines.end()) << line;
        EXPECT_GT(static_cast<std::size_t>(at - lines.begin()), previous);
        previous = static_cast<std::size_t>(at - lines.begin());
    }
    // The query help keeps its own line breaks beside the invocation column.
    const std::string column(24, ' ');
    // The indent of 2, the 5 letters of query and 17 blanks add up to 24, the column where the
    // following lines start.
    EXPECT_NE(help.find("\n  query" + std::string(17, ' ') +
                        "Spotify or YouTube link to a song, playlist, album\n" + column +
                        "or artist to download.\n\n"),
              std::string::npos);
    EXPECT_NE(help.find("\n" + column + "all-user-followed-artists, all-user-saved-albums\n"),
              std::string::npos);
    // The raw-text marker must not reach the screen.
    EXPECT_EQ(help.find("N|"), std::string::npos);

    // Long choice lists stay out of the invocation column.
    EXPECT_NE(help.find("\n  --bitrate BITRATE "), std::string::npos);
    // With its indent this invocation is 23 columns wide, too close to column 24 for the help to
    // follow, so the line ends here. "  --bitrate BITRATE" is 19 wide and keeps its help beside
    // it.
    EXPECT_NE(help.find("\n  --log-level LOG_LEVEL\n"), std::string::npos);
    EXPECT_NE(help.find("\n  --format {mp3,flac,ogg,opus,m4a,wav}\n"), std::string::npos);
    EXPECT_NE(help.find("\n  --m3u [M3U]  "), std::string::npos);
    EXPECT_NE(help.find("\n  --version, -v  "), std::string::npos);
    EXPECT_NE(help.find("~/.tunara/config.json"), std::string::npos);
    EXPECT_NE(help.find(std::string(DOCS_URL)), std::string::npos);
    EXPECT_NE(help.find(std::string(COMMUNITY_URL)), std::string::npos);
    EXPECT_EQ(help.back(), '\n');
    // Together with the check above: the text ends in one line break, not two.
    EXPECT_NE(help.substr(help.size() - 2), "\n\n");
}

TEST(HelpScreen, TemplateHelpTextsEndWithTheVariables) {
    std::string vars;
    for (const auto& var : VARS) {
        // The separator goes before each name but the first, so the list has no comma at its end.
        vars += (vars.empty() ? "" : ", ") + std::string(var);
    }
    for (const std::string dest : {"output", "search_query"}) {
        const auto& table = option_table();
        const auto option = std::find_if(table.begin(), table.end(),
                                       [&](const OptionSpec& s) { return s.dest == dest; });
        ASSERT_NE(option, table.end());
        // The sizes are unsigned, so a help text shorter than the list would wrap the subtraction
        // below and make substr throw.
        ASSERT_GE(option->help.size(), vars.size());
        EXPECT_EQ(option->help.substr(option->help.size() - vars.size()), vars) << dest;
    }
}

TEST(HelpScreen, RequiredSaveFileAndMissingQueryShowInTheUsage) {
    const std::string save = create_parser({"save"}).format_usage(200);
    EXPECT_NE(save.find("--save-file SAVE_FILE"), std::string::npos);
    // Square brackets mark what may be left out. Their absence is how the usage says that save
    // needs the file.
    EXPECT_EQ(save.find("[--save-file"), std::string::npos);
    EXPECT_NE(save.find(" [{download,save,web,sync,meta,url}] query [query ...]\n"),
              std::string::npos);
    const std::string web = create_parser({"web"}).format_usage(200);
    EXPECT_NE(web.find("[--save-file SAVE_FILE]"), std::string::npos);
    // The line break right after the operation shows that web lists no query behind it.
    EXPECT_NE(web.find(" [{download,save,web,sync,meta,url}]\n"), std::string::npos);
    EXPECT_EQ(web.find("] query"), std::string::npos);
}

}  // namespace
}  // namespace tunara
