#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "tunara/term/console.hpp"

namespace tunara {
namespace {

// The substrings of a text that carry exactly this style in some span.
std::vector<std::string> styled(const Text& text, std::string_view style) {
    std::vector<std::string> out;
    for (const Span& span : text.spans) {
        // The whole style string must match: asking for "bold" does not find a span styled "bold
        // red".
        if (span.style == style) {
            // Spans are half-open offsets into plain, so the length is end - start.
            out.push_back(text.plain.substr(span.start, span.end - span.start));
        }
    }
    return out;
}

// Puts one environment variable back as it was when the scope ends, also when a failed ASSERT
// leaves the test early. Without it, values set here would leak into later tests of the same
// process.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) {
            // Copied into a string because the pointer from getenv may not survive a later setenv.
            old_ = value;
        }
    }
    ~EnvGuard() {
        // A variable that was not set at the start is removed again rather than left as an empty
        // string, which programs can tell apart.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    void set(const char* value) { ::setenv(name_, value, 1); }
    void unset() { ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ConsoleMarkup, EscapeKeepsTagLikeTextLiteral) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // Backslashes directly before a tag are doubled and one more is added to escape the bracket,
    // so one becomes three and two become five. Backslashes elsewhere, as in c\d, stay single.
    const std::vector<Case> cases = {
        {"Song [red] title", "Song \\[red] title"},
        {"[/] and [/green]", "\\[/] and \\[/green]"},
        {"[bold red]x", "\\[bold red]x"},
        {"a\\[red]", "a\\\\\\[red]"},
        {"a\\\\[red]", "a\\\\\\\\\\[red]"},
        {"[Official Video] [1] []", "[Official Video] [1] []"},
        {"x[a[b] c\\d", "x[a\\[b] c\\d"},
        {"[unclosed", "[unclosed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escape_markup(c.text), c.escaped) << c.text;
        // The round trip must give back the exact text with no spans, which shows that no part of
        // it was read as a tag.
        const Text parsed = parse_markup(escape_markup(c.text));
        EXPECT_EQ(parsed.plain, c.text);
        EXPECT_TRUE(parsed.spans.empty()) << c.text;
    }
}

TEST(ConsoleMarkup, ParsesOpeningAndClosingTags) {
    Text text = parse_markup("[green]a[bold]b[/bold]c[/] d [/blue]");
    EXPECT_EQ(text.plain, "abc d [/blue]");  // a tag that closes nothing stays
    // The nested bold tag does not split the outer span: green still covers "abc" as one piece.
    EXPECT_EQ(styled(text, "green"), std::vector<std::string>{"abc"});
    EXPECT_EQ(styled(text, "bold"), std::vector<std::string>{"b"});

    // "[/]" closes the innermost; an unclosed tag runs to the end.
    text = parse_markup("[red]x[blue]y[/]z[nonimportant]w");
    EXPECT_EQ(text.plain, "xyzw");
    EXPECT_EQ(styled(text, "red"), std::vector<std::string>{"xyzw"});
    EXPECT_EQ(styled(text, "blue"), std::vector<std::string>{"y"});
    EXPECT_EQ(styled(text, "nonimportant"), std::vector<std::string>{"w"});
}

TEST(ConsoleOutput, RendersStylesAsEscapeCodes) {
    auto console = Console::capturing(true);
    console->push_theme(THEME());
    struct Case {
        const char* markup;
        const char* rendered;
    };
    // Each run ends with a reset, so the next one repeats its full style: green, then bold on
    // green (1;32), then green again. An inner colour replaces the outer one instead of adding to
    // it, and an unknown style leaves the text plain rather than failing.
    const std::vector<Case> cases = {
        {"[green]ok", "\x1b[32mok\x1b[0m"},
        {"[bold red]ok", "\x1b[1;31mok\x1b[0m"},
        {"[grey23]ok", "\x1b[38;5;237mok\x1b[0m"},
        {"[rgb(165,66,129)]ok", "\x1b[38;2;165;66;129mok\x1b[0m"},
        {"[#ff0000 on blue]ok", "\x1b[38;2;255;0;0;44mok\x1b[0m"},
        {"[bright_magenta]ok", "\x1b[95mok\x1b[0m"},
        {"[nonimportant]ok", "\x1b[38;2;40;100;40mok\x1b[0m"},
        {"[logging.level.critical]ok", "\x1b[1;31mok\x1b[0m"},
        {"[bar.back]ok", "\x1b[38;5;237mok\x1b[0m"},
        {"[progress.description]ok", "ok"},
        {"[no-such-style]ok", "ok"},
        {"[green]a[bold]b[/bold]c", "\x1b[32ma\x1b[0m\x1b[1;32mb\x1b[0m\x1b[32mc\x1b[0m"},
        {"[green]a[blue]b", "\x1b[32ma\x1b[0m\x1b[34mb\x1b[0m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console->render(parse_markup(c.markup)), c.rendered) << c.markup;
    }
    console->set_color(false);
    EXPECT_EQ(console->render(parse_markup("[bold red]ok")), "ok");
}

TEST(ConsoleOutput, DropsControlCharactersFromText) {
    auto console = Console::capturing(true);
    // An escape sequence or carriage return inside a title must not reach the terminal.
    const Text text("a\x1b[2Jb\rc\x07\td\xc2\x9b" "e", "green");
    EXPECT_EQ(console->render(text), "\x1b[32ma[2Jbc\tde\x1b[0m");
    console->set_color(false);
    EXPECT_EQ(console->render(text), "a[2Jbc\tde");
}

TEST(ConsoleOutput, PrintsWholeLinesIntoTheCapture) {
    auto console = Console::capturing(false, 40);
    EXPECT_EQ(console->width(), 40);
    EXPECT_FALSE(console->is_terminal());
    console->print_markup("[green]one");
    console->print_lines({Text("two"), Text("three")});
    EXPECT_EQ(console->captured(), "one\ntwo\nthree\n");
    console->clear_captured();
    EXPECT_EQ(console->captured(), "");
}

TEST(ConsoleOutput, DetectsColourAndWidthFromTheEnvironment) {
    EnvGuard force("FORCE_COLOR");
    EnvGuard no_color("NO_COLOR");
    EnvGuard term("TERM");
    EnvGuard columns("COLUMNS");
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);

    // Gives a known starting point, so that the caller's own settings do not decide the results.
    force.unset();
    no_color.unset();
    term.set("xterm-256color");
    columns.unset();
    {
        Console console(file);  // not a terminal
        EXPECT_FALSE(console.is_terminal());
        EXPECT_FALSE(console.color_enabled());
        EXPECT_EQ(console.width(), 80);
        columns.set("123");
        // The width is worked out on each call, so the same console follows a change of COLUMNS; a
        // value that is no number falls back to 80.
        EXPECT_EQ(console.width(), 123);
        columns.set("junk");
        EXPECT_EQ(console.width(), 80);
        console.set_width(50);
        EXPECT_EQ(console.width(), 50);
    }
    force.set("1");
    no_color.set("1");
    // FORCE_COLOR wins over NO_COLOR, and also over the file not being a terminal.
    EXPECT_TRUE(Console(file).color_enabled());
    force.unset();
    EXPECT_FALSE(Console(file).color_enabled());
    // The consoles above do not own the file: it is used again after the first one is gone, and
    // closed here.
    std::fclose(file);
}

TEST(ConsoleHighlight, MarksNumbersStringsPathsLinksAndConstants) {
    Text text("Got 3 of 12.5 in /tmp/music/song.mp3 for 'My Song' from https://example.com/a?b=1 "
              "True False None, it's v2 x3y");
    highlight_auto(text);
    // Digits inside v2, x3y, song.mp3 and the link are not numbers of their own. Likewise the
    // apostrophe in "it's" does not open a string.
    EXPECT_EQ(styled(text, "highlight.number"), (std::vector<std::string>{"3", "12.5"}));
    EXPECT_EQ(styled(text, "highlight.path"), std::vector<std::string>{"/tmp/music/"});
    EXPECT_EQ(styled(text, "highlight.filename"), std::vector<std::string>{"song.mp3"});
    EXPECT_EQ(styled(text, "highlight.string"), std::vector<std::string>{"'My Song'"});
    EXPECT_EQ(styled(text, "highlight.url"), std::vector<std::string>{"https://example.com/a?b=1"});
    EXPECT_EQ(styled(text, "highlight.true"), std::vector<std::string>{"True"});
    EXPECT_EQ(styled(text, "highlight.false"), std::vector<std::string>{"False"});
    EXPECT_EQ(styled(text, "highlight.none"), std::vector<std::string>{"None"});
}

TEST(ConsoleHighlight, MarksKeywordsAsWholeWords) {
    Text text("GET /api/songs then POST, but not GETTING or TARGET");
    highlight_words(text, DEFAULT_KEYWORDS(), "logging.keyword");
    EXPECT_EQ(styled(text, "logging.keyword"), (std::vector<std::string>{"GET", "POST"}));
}

TEST(ConsoleText, CellLengthCountsWideAndCombiningCharacters) {
    // Cells are terminal columns, not bytes or code points: the two CJK characters below take 6
    // bytes but 4 cells, and a combining mark adds none.
    EXPECT_EQ(cell_len("abc"), 3u);
    EXPECT_EQ(cell_len("\xe6\x97\xa5\xe6\x9c\xac"), 4u);  // two CJK characters
    EXPECT_EQ(cell_len("e\xcc\x81"), 1u);                  // e + combining acute
    EXPECT_EQ(cell_len("\xf0\x9f\x8e\xb5"), 2u);           // an emoji
}

}  // namespace
}  // namespace tunara
