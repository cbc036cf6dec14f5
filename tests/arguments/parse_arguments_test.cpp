/*
 * Feeds word lists to parse_arguments inside the test process and checks what comes back, what is
 * printed and how the parser ends. An end of the process arrives as a ProcessExit exception, which
 * run turns into a status, so accepted, refused and help cases can all be read from the same
 * record. The cases are tables, one for each kind of ending. For refusals and help the expected
 * text is built by create_parser from the same words, since usage and help depend on them.
 */
#include "tunara/errors.hpp"
#include "tunara/config/arguments.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace tunara {
namespace {

using Words = std::vector<std::string>;
using Values = std::vector<std::pair<std::string, SettingValue>>;

// Holds either a parse result or an exit status. After an exit, parsed is still its default,
// because the assignment in run never took place.
struct Outcome {
    std::optional<int> status;  // set when the parser ended the process
    ParsedArguments parsed;
    std::string out;
    std::string err;
};

Outcome run(const Words& args, bool frozen = false) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    try {
        outcome.parsed = parse_arguments(args, frozen, out, err);
    } catch (const ProcessExit& exit) {
        // Only ProcessExit is caught. Another exception leaves run and fails the test.
        outcome.status = exit.status;
    }
    // Read after the try block, so that text printed before an exit is kept as well.
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// Brackets around each word keep blanks and word borders visible: the words q and " 1_0 " read
// "args: [q] [ 1_0 ]".
std::string describe(const Words& args) {
    std::string text = "args:";
    for (const auto& arg : args) {
        text += " [" + arg + "]";
    }
    return text;
}

// One command line and what it must give. The values listed must be present and equal, and the
// absent keys must be missing. Other keys may exist without failing the case, so a default that
// matters has to be listed.
struct Accepted {
    Words args;
    std::optional<std::string> operation;
    // Unset means the command line has no query at all, as with web, which is not the same as an
    // empty list.
    std::optional<Words> query;
    Values values;
    Words absent = {};
    bool frozen = false;
};

TEST(ParseArguments, AcceptedCommandLines) {
    // Named so that the table can say "an empty list" for an option written without words.
    const Words no_words;
    // A single word is the query and the operation falls back to download, except for web. With
    // two words side by side the first is the operation, so "--format flac sync a b" syncs a and
    // b. Values are converted before they are compared: "320K" becomes "320k" and " 1_0 " becomes
    // 10, as Python's int reads it. "--thr=3" is cut at the "=" and the part before it is
    // completed to --threads.
    const std::vector<Accepted> cases = {
        // One positional word is a query word, whatever it is.
        {{"sync"}, "download", Words{"sync"}, {}},
        {{"download", "a", "b"}, "download", Words{"a", "b"}, {}},
        {{"url", "q", "--threads", "2"}, "url", Words{"q"}, {{"threads", std::int64_t{2}}}},
        // An operation word followed by an option is the single query word.
        {{"meta", "--format", "flac"}, "download", Words{"meta"}, {{"format", "flac"}}},
        {{"--format", "flac", "sync", "a", "b"}, "sync", Words{"a", "b"}, {}},
        {{"web"}, "web", std::nullopt, {}},
        {{"web", "--port", "9000", "--keep-alive"},
         "web",
         std::nullopt,
         {{"port", std::int64_t{9000}}, {"keep_alive", true}}},
        // Lists run up to the next option; alone they are empty.
        {{"q", "--audio"}, "download", Words{"q"}, {{"audio_providers", no_words}}},
        {{"q", "--audio", "piped", "youtube-music", "--threads", "1"},
         "download",
         Words{"q"},
         {{"audio_providers", Words{"piped", "youtube-music"}}, {"threads", std::int64_t{1}}}},
        {{"q", "--ignore-albums", "A B", "C"}, "download", Words{"q"},
         {{"ignore_albums", Words{"A B", "C"}}}},
        // Optional values: the constant alone, the word otherwise.
        {{"q", "--m3u"}, "download", Words{"q"}, {{"m3u", "{list[0]}.m3u8"}}},
        {{"--m3u", "{list}.m3u", "q"}, "download", Words{"q"}, {{"m3u", "{list}.m3u"}}},
        {{"q", "--restrict"}, "download", Words{"q"}, {{"restrict", "strict"}}},
        {{"--restrict", "ascii", "q"}, "download", Words{"q"}, {{"restrict", "ascii"}}},
        {{"q", "--bitrate", "320K"}, "download", Words{"q"}, {{"bitrate", "320k"}}},
        {{"q", "--bitrate", "AUTO"}, "download", Words{"q"}, {{"bitrate", "auto"}}},
        // Kinds: flag, off-flag, switch, untyped text.
        {{"q", "--dont-filter-results", "--user-auth", "--config"},
         "download",
         Words{"q"},
         {{"filter_results", false}, {"user_auth", true}, {"config", true}}},
        {{"q", "--proxy", "not even a url"}, "download", Words{"q"},
         {{"proxy", "not even a url"}}},
        // Not written: switches false, everything else absent.
        {{"q"},
         "download",
         Words{"q"},
         {{"force_update_gui", false},
          {"config", false},
          {"version", false},
          {"profile", false},
          {"download_ffmpeg", false},
          {"generate_config", false},
          {"check_for_updates", false}},
         {"threads", "filter_results", "user_auth", "audio_providers", "m3u", "restrict",
          "help", "operation", "query"}},
        // Unique prefixes, with and without "=".
        {{"q", "--lyr", "genius", "synced", "--thr=3", "--force-update-g"},
         "download",
         Words{"q"},
         {{"lyrics_providers", Words{"genius", "synced"}},
          {"threads", std::int64_t{3}},
          {"force_update_gui", true}}},
        // The exact name wins over longer names that share it.
        {{"q", "--ffmpeg", "/usr/bin/ffmpeg"}, "download", Words{"q"},
         {{"ffmpeg", "/usr/bin/ffmpeg"}}, {"ffmpeg_args"}},
        // "-" alone is a word; negative numbers are values.
        {{"save", "q", "--save-file", "-"}, "save", Words{"q"}, {{"save_file", "-"}}},
        {{"q", "--max-retries", "-5"}, "download", Words{"q"}, {{"max_retries", std::int64_t{-5}}}},
        {{"q", "--threads", " 1_0 "}, "download", Words{"q"}, {{"threads", std::int64_t{10}}}},
        // save later on the line does not require --save-file.
        {{"download", "q", "save"}, "download", Words{"q", "save"}, {}, {"save_file"}},
        // Words after "--" and dash words with blanks are positional.
        {{"--threads", "2", "--", "-x"}, "download", Words{"-x"}, {{"threads", std::int64_t{2}}}},
        {{"-not an option"}, "download", Words{"-not an option"}, {}},
        {{"q", "--output", "{artists} - {title}.{output-ext}"},
         "download",
         Words{"q"},
         {{"output", "{artists} - {title}.{output-ext}"}}},
        // A later occurrence replaces an earlier one.
        {{"q", "--format", "mp3", "--format", "ogg"}, "download", Words{"q"}, {{"format", "ogg"}}},
        // The stand-alone executable started bare has no positionals at all.
        {{}, std::nullopt, std::nullopt, {{"config", false}}, {}, true},
        {{"q"}, "download", Words{"q"}, {}, {}, true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const Outcome outcome = run(c.args, c.frozen);
        // An assertion, because parsed means nothing after an exit. It ends the whole test, so
        // later cases do not run.
        ASSERT_FALSE(outcome.status.has_value()) << outcome.err;
        // An accepted command line prints nothing on either stream.
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.parsed.operation, c.operation);
        EXPECT_EQ(outcome.parsed.query, c.query);
        for (const auto& [key, value] : c.values) {
            const auto found = outcome.parsed.values.find(key);
            // The iterator is read on the next line, so a missing key has to stop here.
            ASSERT_NE(found, outcome.parsed.values.end()) << key;
            EXPECT_EQ(found->second, value) << key;
        }
        for (const auto& key : c.absent) {
            // The bare "q" case also lists operation and query, since these arrive in fields of
            // their own and not among the values.
            EXPECT_EQ(outcome.parsed.values.count(key), 0U) << key;
        }
    }
}

// A command line that must fail with status 2, and its message without the closing line break.
struct Refused {
    Words args;
    std::string error;  // the last line of the error output
};

TEST(ParseArguments, UsageErrorsPrintUsageAndOneErrorLine) {
    // Several messages depend on the order of the steps. "999K" is lowered before the choices are
    // checked, so the message says '999k'. "--audio q" takes q into its list, where it fails as a
    // choice instead of becoming the query. In "sync --threads 2 q2" the lone sync is already the
    // query, which leaves q2 over. "--sync=1" is matched by the part before "=", but the message
    // quotes the whole word. A word with an apostrophe is quoted in double quotes, as Python does.
    const std::vector<Refused> cases = {
        {{}, "tunara: error: the following arguments are required: query"},
        {{"--threads", "2"}, "tunara: error: the following arguments are required: query"},
        {{"save", "q"}, "tunara: error: the following arguments are required: --save-file"},
        // The lone word is the query; --save-file is still required.
        {{"save"}, "tunara: error: the following arguments are required: --save-file"},
        {{"--audio", "q"},
         "tunara: error: argument --audio: invalid choice: 'q' (choose from 'youtube', "
         "'youtube-music', 'soundcloud', 'bandcamp', 'piped')"},
        {{"sync", "--threads", "2", "q2"}, "tunara: error: unrecognized arguments: q2"},
        {{"q", "--format", "xyz"},
         "tunara: error: argument --format: invalid choice: 'xyz' (choose from 'mp3', 'flac', "
         "'ogg', 'opus', 'm4a', 'wav')"},
        {{"q", "--bitrate", "999K"},
         "tunara: error: argument --bitrate: invalid choice: '999k' (choose from 'auto', "
         "'disable', '8k', '16k', '24k', '32k', '40k', '48k', '64k', '80k', '96k', '112k', "
         "'128k', '160k', '192k', '224k', '256k', '320k', '0', '1', '2', '3', '4', '5', '6', "
         "'7', '8', '9')"},
        {{"q", "--log-level", "debug"},
         "tunara: error: argument --log-level: invalid choice: 'debug' (choose from 'CRITICAL', "
         "'FATAL', 'ERROR', 'WARN', 'WARNING', 'INFO', 'MATCH', 'DEBUG', 'NOTSET')"},
        {{"--restrict", "q"},
         "tunara: error: argument --restrict: invalid choice: 'q' (choose from 'strict', 'ascii', "
         "'none')"},
        {{"q", "--threads", "x"}, "tunara: error: argument --threads: invalid int value: 'x'"},
        {{"q", "--port", "1.5"}, "tunara: error: argument --port: invalid int value: '1.5'"},
        {{"q", "--threads"}, "tunara: error: argument --threads: expected one argument"},
        {{"q", "--threads", "--format", "mp3"},
         "tunara: error: argument --threads: expected one argument"},
        {{"q", "--proxy", "-x"}, "tunara: error: argument --proxy: expected one argument"},
        {{"q", "--keep"},
         "tunara: error: ambiguous option: --keep could match --keep-alive, --keep-sessions"},
        {{"q", "--sync=1"},
         "tunara: error: ambiguous option: --sync=1 could match --sync-without-deleting, "
         "--sync-remove-lrc"},
        {{"--he"}, "tunara: error: ambiguous option: --he could match --help, --headless"},
        {{"bogus", "q"},
         "tunara: error: argument operation: invalid choice: 'bogus' (choose from 'download', "
         "'save', 'web', 'sync', 'meta', 'url')"},
        {{"web", "q"}, "tunara: error: unrecognized arguments: q"},
        {{"q", "--nope"}, "tunara: error: unrecognized arguments: --nope"},
        {{"q", "--user-auth=yes"},
         "tunara: error: argument --user-auth: ignored explicit argument 'yes'"},
        {{"q", "-vx"}, "tunara: error: argument --version/-v: ignored explicit argument 'x'"},
        {{"q", "--format", "it's"},
         "tunara: error: argument --format: invalid choice: \"it's\" (choose from 'mp3', "
         "'flac', 'ogg', 'opus', 'm4a', 'wav')"},
        // A usage error met before --help wins; an ambiguous option anywhere too.
        {{"bogus", "q", "--help"},
         "tunara: error: argument operation: invalid choice: 'bogus' (choose from 'download', "
         "'save', 'web', 'sync', 'meta', 'url')"},
        {{"--help", "--keep"},
         "tunara: error: ambiguous option: --keep could match --keep-alive, --keep-sessions"},
        {{"q", "--threads", "x", "--version"},
         "tunara: error: argument --threads: invalid int value: 'x'"},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const Outcome outcome = run(c.args);
        // An empty status does not equal 2, so a command line that was accepted by mistake fails
        // here too.
        ASSERT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // The usage has to come first, with nothing printed before it.
        ASSERT_EQ(outcome.err.rfind("usage: tunara [-h] ", 0), 0U) << outcome.err;
        ASSERT_FALSE(outcome.err.empty());
        ASSERT_EQ(outcome.err.back(), '\n');
        // The last line break is cut off, so that rfind finds the one before the error line and
        // not the one that closes it.
        const std::string body = outcome.err.substr(0, outcome.err.size() - 1);
        const std::string last_line = body.substr(body.rfind('\n') + 1);
        EXPECT_EQ(last_line, c.error);
        // Exactly one error line, right after the usage.
        const std::string usage = create_parser(c.args).format_usage();
        // Comparing the full text rules out a second error line and anything between usage and
        // error.
        EXPECT_EQ(outcome.err, usage + c.error + "\n");
    }
}

TEST(ParseArguments, HelpAndVersionEndWithStatusZeroWhereTheParserMeetsThem) {
    // Where help is true the help screen is expected, otherwise the version.
    struct Case {
        Words args;
        bool help;
    };
    // The words are worked through from left to right, and the first that ends the run decides. So
    // "-hv" gives the help, "-vh" the version, and in "-v --threads x" the bad number is never
    // reached. "--vers" is enough, as no other option starts that way.
    const std::vector<Case> cases = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"-v"}, false},
        {{"--version"}, false},
        {{"--vers"}, false},
        {{"q", "-v", "--threads", "x"}, false},  // version acts before the later error
        {{"-hv"}, true},
        {{"-vh"}, false},
        {{"save", "--help"}, true},  // help needs no query and no save file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.args));
        const Outcome outcome = run(c.args);
        // Zero has to be present: a normal return leaves the status empty and fails.
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        if (c.help) {
            // The help is built from the case's own words too, since its usage for save differs
            // from the general one.
            EXPECT_EQ(outcome.out, create_parser(c.args).format_help());
        } else {
            EXPECT_EQ(outcome.out, "4.2.10\n");
        }
    }
}

}  // namespace
}  // namespace tunara
