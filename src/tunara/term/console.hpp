#pragma once
// The shared terminal console: styled text, console markup ("[green]...",
// "[bold red]", "[rgb(165,66,129)]", "[/]"), the colour theme, the automatic
// highlighter and one writer on standard error that never lets two lines
// interleave.
//
//   tunara::shared_console()->print(tunara::parse_markup("[green]Done[/] 3 files"));

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

// --- Colours and styles -----------------------------------------------------

struct Color {
    enum class Kind : std::uint8_t {
        Default,    // the terminal's own colour
        Standard,   // one of the 16 basic colours (number 0-15)
        Palette,    // one of the 256 palette colours (number 16-255)
        Truecolor,  // 24-bit r, g, b
    };
    Kind kind = Kind::Default;
    std::uint8_t number = 0;
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const Color&) const = default;
};

// Parses "green", "grey23", "bright_red", "color(214)", "#a54281",
// "rgb(165,66,129)" or "default"; nullopt for anything else.
std::optional<Color> parse_color(std::string_view text);

struct Style {
    std::optional<Color> color;
    std::optional<Color> bgcolor;
    std::optional<bool> bold;
    std::optional<bool> dim;
    std::optional<bool> italic;
    std::optional<bool> underline;
    std::optional<bool> blink;
    std::optional<bool> reverse;
    std::optional<bool> strike;

    bool operator==(const Style&) const = default;

    [[nodiscard]] bool empty() const { return *this == Style{}; }
    // This style with everything that `over` sets taken from `over`.
    [[nodiscard]] Style combine(const Style& over) const;
    // The SGR parameters ("1;38;2;165;66;129"); empty for an empty style.
    [[nodiscard]] std::string sgr() const;
};

// Parses a style definition: attribute words ("bold", "dim", "italic",
// "underline", "blink", "reverse", "strike", each also as "not bold"), one
// colour, "on" and a background colour, or "none". nullopt when a word is
// neither.
std::optional<Style> parse_style(std::string_view definition);

// --- Text with styled spans -------------------------------------------------

// A style given by definition ("bold red") or by theme name ("nonimportant"),
// resolved by the console when the text is rendered.
struct Span {
    std::size_t start = 0;  // byte offsets into Text::plain
    std::size_t end = 0;
    std::string style;
};

class Text {
public:
    Text() = default;
    explicit Text(std::string plain, std::string style = {});

    std::string plain;
    std::vector<Span> spans;  // later spans win where they overlap

    void append(std::string_view text, std::string_view style = {});
    void append(const Text& other);
    // Styles bytes [start, end) (clamped to the text).
    void stylize(std::string_view style, std::size_t start, std::size_t end);
    [[nodiscard]] Text slice(std::size_t start, std::size_t end) const;
    // One piece per line; the line breaks themselves are dropped.
    [[nodiscard]] std::vector<Text> split_lines() const;
    // Width on a terminal, in character cells.
    [[nodiscard]] std::size_t cell_length() const;
};

// Terminal cell width of UTF-8 text: wide East Asian characters count 2,
// combining marks 0.
std::size_t cell_len(std::string_view text);

// --- Markup -----------------------------------------------------------------

// Turns console markup into styled text. A tag is "[" followed by a
// lower-case letter, "#", "/" or "@" and running to the next "]" with no "["
// inside; "[/]" closes the last open style, "[/name]" the last one opened as
// "[name]". A backslash before a tag makes it literal; a closing tag that
// closes nothing stays literal as well.
Text parse_markup(std::string_view markup);

// Makes text safe to embed in markup: every "[" that would start a tag gets a
// backslash, and backslashes already before it are doubled, so that
// parse_markup(escape_markup(s)).plain == s.
std::string escape_markup(std::string_view text);

// --- Highlighting -----------------------------------------------------------

using Highlighter = std::function<void(Text&)>;

// Colours numbers, quoted strings, paths, links and True/False/None.
void highlight_auto(Text& text);

// Styles every whole-word occurrence of the words.
void highlight_words(Text& text, const std::vector<std::string>& words, std::string_view style);

// GET, POST, HEAD, PUT, DELETE, OPTIONS, TRACE, PATCH.
const std::vector<std::string>& DEFAULT_KEYWORDS();

// --- Themes -----------------------------------------------------------------

// Style name to style definition.
using Theme = std::map<std::string, std::string, std::less<>>;

// The program's colours: progress bars and columns, general text and the
// level column of log lines.
const Theme& THEME();

// Styles the console knows without any theme (highlighter and log columns).
const Theme& DEFAULT_STYLES();

// --- Console ----------------------------------------------------------------

// Something drawn at the bottom of a terminal that every other line must go
// above (a live progress display). Both functions run under the console's
// lock and return the bytes to write: `erase` takes the region off the
// screen, leaving the cursor where it began; `redraw` puts it back below
// whatever was written in between.
struct LiveRegion {
    std::function<std::string()> erase;
    std::function<std::string()> redraw;
};

class Console {
public:
    // A console on standard error; colours and width are detected.
    Console();
    // A console on another stream (not owned).
    explicit Console(std::FILE* stream);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // A console that collects its output in memory (for tests); `terminal`
    // makes it pass for a terminal, so that live displays draw on it.
    static std::shared_ptr<Console> capturing(bool color, int width = 80, bool terminal = false);

    // Width in character cells: a forced width, else COLUMNS, else the
    // terminal's, else 80.
    [[nodiscard]] int width() const;
    void set_width(std::optional<int> width);

    [[nodiscard]] bool is_terminal() const { return is_terminal_; }

    // Colours are on for a terminal unless NO_COLOR is set or TERM is "dumb";
    // FORCE_COLOR turns them on anywhere.
    [[nodiscard]] bool color_enabled() const;
    void set_color(std::optional<bool> enabled);  // nullopt: detect again

    void push_theme(const Theme& theme);
    void pop_theme();
    // A theme name or a style definition as a style (empty when neither).
    [[nodiscard]] Style get_style(std::string_view name_or_definition) const;

    // The text as it goes to the terminal (with escape codes when colours are
    // on), without a line break. Control characters other than tab are
    // dropped so that remote text cannot drive the terminal.
    [[nodiscard]] std::string render(const Text& text) const;

    // Writes each text as one line; all of them in one piece.
    void print(const Text& text);
    void print_lines(const std::vector<Text>& lines);
    void print_markup(std::string_view markup);
    // Writes pre-rendered bytes as they are. While a live region is set,
    // they go above it: erase, bytes and redraw leave in one piece.
    void write(std::string_view bytes);
    void flush();

    // Sets or (with nullopt) removes the live region. The caller holds
    // lock() when the region's own state is shared with its drawing.
    void set_live_region(std::optional<LiveRegion> region);
    // The live region's own drawing, written as it is (never erased first).
    void write_region(std::string_view bytes);

    // Held by every write; whoever draws across several writes (a live
    // display) takes it too. Recursive so that the holder can still print.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> lock() const;

    // What a capturing console has collected so far.
    [[nodiscard]] std::string captured() const;
    void clear_captured();

private:
    struct CaptureTag {};
    Console(CaptureTag, bool color, int width, bool terminal);
    void write_locked(std::string_view bytes);

    std::FILE* stream_ = nullptr;
    bool capture_ = false;
    bool is_terminal_ = false;
    bool detected_color_ = false;

    mutable std::recursive_mutex write_mutex_;
    std::string captured_;
    std::optional<LiveRegion> live_region_;

    mutable std::mutex state_mutex_;
    std::optional<bool> forced_color_;
    std::optional<int> forced_width_;
    std::vector<Theme> themes_;
    mutable std::map<std::string, Style, std::less<>> style_cache_;
};

// The process-wide console on standard error.
std::shared_ptr<Console> shared_console();

}  // namespace tunara
