// The console writer: colour and width detection, themes and rendering to
// terminal escape codes.

#include "tunara/term/console.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tunara {
namespace {

// Writes styled text to a stream or into a memory buffer, with or without terminal escape codes.
// Printing runs through render, which resolves style names against the stack of themes, and then
// through write, which erases and redraws a live region around the new output. Whether the stream
// is a terminal and takes colour is found out at construction, while the width is worked out on
// each call. state_mutex_ guards overrides, themes and the style cache; write_mutex_ guards the
// output, the capture buffer and the live region.
bool stream_is_terminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

std::optional<int> terminal_width(std::FILE* stream) {
#if defined(_WIN32)
    (void)stream;
    // No query is made on this platform, so Console::width goes on to its default.
    return std::nullopt;
#else
    winsize size{};
    // A terminal may report 0 columns when it does not know its size; that counts as unknown.
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return static_cast<int>(size.ws_col);
    }
    return std::nullopt;
#endif
}

// A variable set to an empty text counts as unset, while any other value counts as set, even "0".
bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// The order decides conflicts: FORCE_COLOR wins over NO_COLOR, over a "dumb" terminal and over
// output that goes to a file.
bool detect_color(bool terminal) {
    if (env_set("FORCE_COLOR")) {
        return true;
    }
    if (env_set("NO_COLOR")) {
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string_view(term) == "dumb") {
        return false;
    }
    return terminal;
}

// Drops control characters (C0 except tab and line break, DEL and C1), which
// could otherwise move the cursor or rewrite the screen from a song title.
void append_sanitized(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Escape (0x1b) and carriage return are dropped here too, so render has to add its own
        // escape codes outside this function. Bytes from 0x80 up pass, as they belong to UTF-8
        // characters.
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            continue;
        }
        // UTF-8 writes C1 controls as 0xC2 followed by 0x80 to 0x9F. The pair C2 9B is dropped
        // whole, while C2 A0, a no-break space, is kept.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
}

}  // namespace

// These styles apply only to a console they were pushed onto with push_theme; get_style does not
// consult them by itself.
const Theme& THEME() {
    static const Theme theme = {
        {"bar.back", "grey23"},
        {"bar.complete", "rgb(165,66,129)"},
        {"bar.finished", "rgb(114,156,31)"},
        {"bar.pulse", "rgb(165,66,129)"},
        {"general", "green"},
        {"nonimportant", "rgb(40,100,40)"},
        {"progress.data.speed", "red"},
        {"progress.description", "none"},
        {"progress.download", "green"},
        {"progress.filesize", "green"},
        {"progress.filesize.total", "green"},
        {"progress.percentage", "green"},
        {"progress.remaining", "rgb(40,100,40)"},
        {"logging.level.debug", "blue"},
        {"logging.level.info", "green"},
        {"logging.level.warning", "yellow"},
        {"logging.level.error", "red"},
        {"logging.level.critical", "bold red"},
    };
    return theme;
}

// The last table get_style asks, below every pushed theme, so a theme can override single names.
const Theme& DEFAULT_STYLES() {
    static const Theme styles = {
        {"highlight.number", "bold cyan"},
        {"highlight.string", "green"},
        {"highlight.path", "magenta"},
        {"highlight.filename", "bright_magenta"},
        {"highlight.url", "underline bright_blue"},
        {"highlight.true", "italic bright_green"},
        {"highlight.false", "italic bright_red"},
        {"highlight.none", "italic magenta"},
        {"logging.keyword", "bold yellow"},
        {"logging.time", "dim cyan"},
        {"logging.path", "dim"},
        {"error.title", "bold red"},
        {"error.type", "bold red"},
        {"error.message", "red"},
    };
    return styles;
}

// Standard error keeps this output apart from data written to standard output.
Console::Console() : Console(stderr) {}

// detected_color_ is computed from is_terminal_, so the class must declare is_terminal_ first:
// members are initialised in order of declaration.
Console::Console(std::FILE* stream)
    : stream_(stream), is_terminal_(stream_is_terminal(stream)),
      detected_color_(detect_color(is_terminal_)) {}

// Width and colour start out forced, so the environment does not affect captured output until an
// override is lifted.
Console::Console(CaptureTag, bool color, int width, bool terminal)
    : capture_(true), is_terminal_(terminal), forced_color_(color), forced_width_(width) {}

std::shared_ptr<Console> Console::capturing(bool color, int width, bool terminal) {
    return std::shared_ptr<Console>(new Console(CaptureTag{}, color, width, terminal));
}

// Takes the first that applies: the forced width, COLUMNS, the terminal's own size, then 80.
int Console::width() const {
    {
        std::lock_guard lock(state_mutex_);
        if (forced_width_) {
            return *forced_width_;
        }
    }
    if (const char* columns = std::getenv("COLUMNS")) {
        int value = 0;
        const std::string_view text(columns);
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be a positive number: "120" is taken, while "120x", "0" and "-5"
        // fall through to the terminal.
        if (ec == std::errc() && ptr == text.data() + text.size() && value > 0) {
            return value;
        }
    }
    if (stream_ != nullptr && is_terminal_) {
        if (auto columns = terminal_width(stream_)) {
            return *columns;
        }
    }
    return 80;
}

// nullopt lifts the override and brings back detection.
void Console::set_width(std::optional<int> width) {
    std::lock_guard lock(state_mutex_);
    forced_width_ = width;
}

bool Console::color_enabled() const {
    std::lock_guard lock(state_mutex_);
    return forced_color_.value_or(detected_color_);
}

void Console::set_color(std::optional<bool> enabled) {
    std::lock_guard lock(state_mutex_);
    forced_color_ = enabled;
}

void Console::push_theme(const Theme& theme) {
    std::lock_guard lock(state_mutex_);
    themes_.push_back(theme);
    // Cached names may resolve differently under the new theme.
    style_cache_.clear();
}

// Undoes the latest push; with no theme pushed it does nothing.
void Console::pop_theme() {
    std::lock_guard lock(state_mutex_);
    if (!themes_.empty()) {
        themes_.pop_back();
        style_cache_.clear();
    }
}

Style Console::get_style(std::string_view name) const {
    std::lock_guard lock(state_mutex_);
    if (auto cached = style_cache_.find(name); cached != style_cache_.end()) {
        return cached->second;
    }
    // A view into a theme's entry. It stays valid because the lock held here keeps other threads
    // from popping that theme.
    std::optional<std::string_view> definition;
    // Runs from the newest theme to the oldest and stops at the first that knows the name.
    for (auto theme = themes_.rbegin(); theme != themes_.rend() && !definition; ++theme) {
        if (auto found = theme->find(name); found != theme->end()) {
            definition = found->second;
        }
    }
    if (!definition) {
        if (auto found = DEFAULT_STYLES().find(name); found != DEFAULT_STYLES().end()) {
            definition = found->second;
        }
    }
    // A name without a definition is parsed as a style itself, so "bold red" works directly. What
    // cannot be parsed becomes an empty style, and that result is cached as well.
    Style style = parse_style(definition.value_or(name)).value_or(Style{});
    style_cache_.emplace(std::string(name), style);
    return style;
}

// Cuts the text at each span edge and styles every piece once. Spans 0-5 and 3-8 over 10 bytes
// give the cuts 0, 3, 5, 8, 10; the piece 3-5 combines both styles and 8-10 has none.
std::string Console::render(const Text& text) const {
    std::string out;
    if (text.spans.empty() || !color_enabled()) {
        append_sanitized(out, text.plain);
        return out;
    }
    std::vector<Style> styles;
    styles.reserve(text.spans.size());
    std::vector<std::size_t> cuts = {0, text.plain.size()};
    for (const Span& span : text.spans) {
        styles.push_back(get_style(span.style));
        // Offsets past the end are clamped so that the substr calls below stay within the text.
        cuts.push_back(std::min(span.start, text.plain.size()));
        cuts.push_back(std::min(span.end, text.plain.size()));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const std::size_t a = cuts[c];
        const std::size_t b = cuts[c + 1];
        Style style;
        for (std::size_t s = 0; s < text.spans.size(); ++s) {
            // No span edge lies inside a piece, so a span covers it fully or not at all. Styles
            // combine in span order.
            if (text.spans[s].start <= a && text.spans[s].end >= b) {
                style = style.combine(styles[s]);
            }
        }
        const std::string sgr = style.sgr();
        if (sgr.empty()) {
            append_sanitized(out, std::string_view(text.plain).substr(a, b - a));
        } else {
            out += "\x1b[" + sgr + "m";
            append_sanitized(out, std::string_view(text.plain).substr(a, b - a));
            // Each piece resets after itself, so no style runs on into the next piece or line.
            out += "\x1b[0m";
        }
    }
    return out;
}

void Console::print(const Text& text) { print_lines({text}); }

// Builds all lines first and writes them in one call, so other threads cannot print between them
// and a live region is redrawn just once.
void Console::print_lines(const std::vector<Text>& lines) {
    std::string out;
    for (const Text& line : lines) {
        out += render(line);
        out += '\n';
    }
    write(out);
}

void Console::print_markup(std::string_view markup) { print(parse_markup(markup)); }

// Bytes go out as given; control characters are filtered in render, not here.
void Console::write(std::string_view bytes) {
    std::lock_guard lock(write_mutex_);
    if (!live_region_ || bytes.empty()) {
        write_locked(bytes);
        return;
    }
    // Erase, new output and redraw form one string, so they reach the stream in a single write.
    // Both callbacks run while write_mutex_ is held.
    std::string out = live_region_->erase();
    out.append(bytes);
    out += live_region_->redraw();
    write_locked(out);
}

// Only stores or removes the callbacks; nothing is drawn or erased here.
void Console::set_live_region(std::optional<LiveRegion> region) {
    std::lock_guard lock(write_mutex_);
    live_region_ = std::move(region);
}

// Leaves out the erase and redraw that write adds while a live region is set.
void Console::write_region(std::string_view bytes) {
    std::lock_guard lock(write_mutex_);
    write_locked(bytes);
}

// The caller must hold write_mutex_. Capturing ends here, before any stream is touched.
void Console::write_locked(std::string_view bytes) {
    if (capture_) {
        captured_.append(bytes);
        return;
    }
    if (stream_ != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream_);
        std::fflush(stream_);
    }
}

// write_locked flushes after every write, so this matters for bytes that reached the stream by
// another way.
void Console::flush() {
    std::lock_guard lock(write_mutex_);
    if (stream_ != nullptr) {
        std::fflush(stream_);
    }
}

// Lets a caller keep several writes together. The mutex is recursive, so the holder can go on
// printing without blocking itself.
std::unique_lock<std::recursive_mutex> Console::lock() const {
    return std::unique_lock<std::recursive_mutex>(write_mutex_);
}

std::string Console::captured() const {
    std::lock_guard lock(write_mutex_);
    return captured_;
}

void Console::clear_captured() {
    std::lock_guard lock(write_mutex_);
    captured_.clear();
}

// The static is initialised once even when several threads call first, so all share one console.
std::shared_ptr<Console> shared_console() {
    // Never destroyed: threads may still log while the process exits.
    static auto* console = new std::shared_ptr<Console>(std::make_shared<Console>());
    return *console;
}

}  // namespace tunara
