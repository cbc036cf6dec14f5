// The manual page and the shell completions that the build writes from the
// option table, judged by the programs that read them: man renders the page,
// and bash, zsh and fish load the completions and answer with them.

#include "support/run_program.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/text.hpp"
#include "tunara/config/arguments.hpp"
#include "tunara/config/manual_page.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace tunara::test {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

const fs::path REFERENCE = TUNARA_REFERENCE_DIR;

// The page is long: a failure names what is missing, not the whole page.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The page as a reader sees it on an 80-column terminal, with its white
// space collapsed so that line breaks do not hide a phrase.
struct RenderedPage {
    std::string text;
    std::string warnings;
};
RenderedPage render(const fs::path& page) {
    const ProgramResult result =
        run_program("/usr/bin/env", {"MANWIDTH=80", "MAN_KEEP_FORMATTING=", "man", "--warnings",
                                     "-E", "UTF-8", "-l", page.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return {join(split_words(result.out), " "), result.err};
}

TEST(ManualPage, RendersWithoutWarningsAndDescribesEveryOptionOfTheHelpScreen) {
    const RenderedPage page = render(REFERENCE / "tunara.1");
    EXPECT_THAT(page.warnings, IsEmpty());

    const ProgramResult help = run_tunara({"--help"}, {.environment = {{"COLUMNS", "80"}}});
    ASSERT_EQ(help.status, 0) << help.err;
    std::set<std::string> flags;
    const std::regex flag(R"((?:^|[\s,\[])(--?[a-z][a-z0-9-]*))");
    for (std::sregex_iterator it(help.out.begin(), help.out.end(), flag), end; it != end; ++it) {
        flags.insert((*it)[1]);
    }
    ASSERT_GT(flags.size(), 70u) << help.out;
    for (const std::string& option : flags) {
        // An option's entry starts with the option itself.
        EXPECT_TRUE(contains(page.text, " " + option + " ") ||
                    contains(page.text, " " + option + ","))
            << option;
    }
    for (const auto& operation : OPERATION_NAMES) {
        EXPECT_TRUE(contains(
            page.text, std::string(operation.name) + " " + std::string(operation.description)))
            << operation.name;
    }
    for (const OptionSpec& option : option_table()) {
        if (option.choices.empty() || option.flags.empty()) continue;
        EXPECT_TRUE(contains(page.text, "Choices: " + join(option.choices, ", ") + "."))
            << option.flags.front();
    }
}

// Whole entries: the invocation, the help text, the choices, the value
// written alone and the built-in default, in this order.
TEST(ManualPage, EntriesCarryTheirValueChoicesAndDefault) {
    const std::string page = render(REFERENCE / "tunara.1").text;
    for (const std::string entry : {
             "--format FORMAT The audio format of the output files. Choices: mp3, flac, ogg, "
             "opus, m4a, wav. Default: mp3.",
             "--threads THREADS How many songs are downloaded and processed at the same time. "
             "Default: 4.",
             "--lyrics [PROVIDER ...] The lyrics providers",
             "Choices: genius, musixmatch, azlyrics, synced. Default: genius, azlyrics, "
             "musixmatch.",
             "--restrict [RESTRICT] Restrict file names",
             "Choices: strict, ascii, none. Written alone: strict.",
             "--output OUTPUT The output file name template.",
             "Default: {artists} - {title}.{output-ext}.",
             "--version, -v Show the program's version number and exit.",
             "--port PORT The port of the web server. Default: 8800.",
             // Built-in credentials and paths of the builder's home stay out.
             "--client-id CLIENT_ID The client id of your Spotify application. Default: the "
             "one built into this program.",
             "TUNARA_SPOTIFY_API_URL The base address that requests to "
             "https://api.spotify.com/v1 go to instead.",
         }) {
        EXPECT_TRUE(contains(page, entry)) << entry;
    }
}

// Texts from the table must never turn into roff requests or lose their
// characters on the way into the page.
TEST(ManualPage, RoffTextEscapesWhatRoffWouldRead) {
    const struct {
        std::string_view text;
        std::string_view roff;
    } cases[] = {
        {"--format", "\\-\\-format"},
        {"a\\b", "a\\eb"},
        {".m3u8 and 'quoted'", "\\&.m3u8 and 'quoted'"},
        {"one\n.two\n'three", "one\n\\&.two\n\\&'three"},
        {"mid.dot 'mid", "mid.dot 'mid"},
        {"Bj\xc3\xb6rk \xe2\x80\x94 x", "Bj\\[u00F6]rk \\[u2014] x"},
    };
    for (const auto& c : cases) EXPECT_EQ(roff_text(c.text), c.roff) << c.text;
}

// What the bash completion offers for the words typed so far (the last one
// is the word being completed), as bash splits them: "=" is a word break.
std::vector<std::string> bash_offers(const std::vector<std::string>& words) {
    std::string array;
    for (const auto& word : words) array += " '" + word + "'";
    const std::string script = "source '" + (REFERENCE / "tunara.bash").string() +
                               "'\nCOMP_WORDS=(" + array +
                               ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                               "\n_tunara\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    TempDir folder;  // file names are offered from the current folder
    const ProgramResult result =
        run_program("/bin/bash", {"--norc", "-c", script}, {.working_directory = folder.path()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, IsEmpty());
    std::vector<std::string> offers;
    for (const auto line : split(result.out, '\n')) {
        if (!line.empty()) offers.emplace_back(line);
    }
    return offers;
}

TEST(BashCompletion, OffersOperationsOptionsAndChoices) {
    using V = std::vector<std::string>;
    const V formats = {"mp3", "flac", "ogg", "opus", "m4a", "wav"};
    const V operations = {"download", "save", "web", "sync", "meta", "url"};
    const struct {
        V words;
        V offers;
    } cases[] = {
        {{"tunara", "--for"}, {"--format", "--force-update-metadata", "--force-update-gui"}},
        {{"tunara", "--format", ""}, formats},
        {{"tunara", "download", "--format", "f"}, {"flac"}},
        // "--format=" split at the "=" as bash does, and written as one word.
        {{"tunara", "--format", "=", ""}, formats},
        {{"tunara", "--format", "=", "o"}, {"ogg", "opus"}},
        {{"tunara", "--restrict=s"}, {"--restrict=strict"}},
        // An abbreviation the parser accepts names the option too.
        {{"tunara", "--form", "w"}, {"wav"}},
        // A list option takes every word up to the next option.
        {{"tunara", "--audio", "youtube", "p"}, {"piped"}},
        {{"tunara", "--bitrate", "3"}, {"32k", "320k", "3"}},
        {{"tunara", ""}, operations},
        // A value is no operation; the operation is offered after it.
        {{"tunara", "--threads", "4", "s"}, {"save", "sync"}},
        // After the operation come queries, not operations.
        {{"tunara", "sync", "s"}, {}},
        {{"tunara", "-v"}, {"-v"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bash_offers(c.words), c.offers) << join(c.words, " ");
    }
}

// The three shells accept their files; fish also answers a completion
// without a terminal, which shows its choices are wired to the option.
TEST(ShellCompletion, ZshAndFishLoadTheirFiles) {
    const ProgramResult zsh = run_program("/usr/bin/zsh", {"-n", (REFERENCE / "_tunara").string()});
    EXPECT_EQ(zsh.status, 0) << zsh.err << "(is zsh installed? scripts/setup.sh installs it)";
    EXPECT_THAT(zsh.err, IsEmpty());

    const std::string fish_file = (REFERENCE / "tunara.fish").string();
    const ProgramResult parsed = run_program("/usr/bin/fish", {"--no-execute", fish_file});
    EXPECT_EQ(parsed.status, 0) << parsed.err
                                << "(is fish installed? scripts/setup.sh installs it)";

    TempHome home;  // fish keeps its history and variables below it
    const ProgramResult offered = run_program(
        "/usr/bin/fish",
        {"--no-config", "-c",
         "source " + fish_file + "; complete -C 'tunara --format '; complete -C 'tunara --for'"},
        {.environment = {{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", ""}}});
    EXPECT_EQ(offered.status, 0) << offered.err;
    std::set<std::string> words;
    for (const auto line : split(offered.out, '\n')) {
        if (!line.empty()) words.emplace(line.substr(0, line.find('\t')));
    }
    EXPECT_EQ(words, (std::set<std::string>{"mp3", "flac", "ogg", "opus", "m4a", "wav", "--format",
                                            "--force-update-metadata", "--force-update-gui"}));
}

}  // namespace
}  // namespace tunara::test
