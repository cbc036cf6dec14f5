// Part of the console unit (console.hpp).
// Colour names, style definitions and their SGR escape parameters.

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "tunara/term/console.hpp"
#include "tunara/base/text.hpp"

namespace tunara {
namespace {

// `number` indexes the 256-colour palette; palette() turns values below 16 into the Standard kind.
struct NamedColor {
    std::string_view name;
    std::uint8_t number;
};

// The basic colours, then the grey ramp of the 256-colour palette.
constexpr NamedColor COLOR_NAMES[] = {
    {"black", 0},         {"red", 1},          {"green", 2},          {"yellow", 3},
    {"blue", 4},          {"magenta", 5},      {"cyan", 6},           {"white", 7},
    {"bright_black", 8},  {"bright_red", 9},   {"bright_green", 10},  {"bright_yellow", 11},
    {"bright_blue", 12},  {"bright_magenta", 13}, {"bright_cyan", 14}, {"bright_white", 15},
    {"grey0", 16},        {"grey3", 232},      {"grey7", 233},        {"grey11", 234},
    {"grey15", 235},      {"grey19", 236},     {"grey23", 237},       {"grey27", 238},
    {"grey30", 239},      {"grey35", 240},     {"grey37", 59},        {"grey39", 241},
    {"grey42", 242},      {"grey46", 243},     {"grey50", 244},       {"grey53", 102},
    {"grey54", 245},      {"grey58", 246},     {"grey62", 247},       {"grey66", 248},
    {"grey69", 145},      {"grey70", 249},     {"grey74", 250},       {"grey78", 251},
    {"grey82", 252},      {"grey84", 188},     {"grey85", 253},       {"grey89", 254},
    {"grey93", 255},      {"grey100", 231},
};

// Succeeds only when the whole text is one number that fits an int, so "12x", an empty text and an
// overflowing value give nullopt. std::from_chars skips no blanks, which is why callers trim
// first, but it does accept a minus sign, so a range check is left to the caller.
std::optional<int> parse_int(std::string_view text, int base = 10) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Expects 0-255, since the cast would silently wrap anything larger. Numbers below 16 get the
// Standard kind, so "color(9)" and "bright_red" compare equal and produce the same escape code.
Color palette(int number) {
    Color color;
    color.kind = number < 16 ? Color::Kind::Standard : Color::Kind::Palette;
    color.number = static_cast<std::uint8_t>(number);
    return color;
}

Color truecolor(int r, int g, int b) {
    Color color;
    color.kind = Color::Kind::Truecolor;
    color.r = static_cast<std::uint8_t>(r);
    color.g = static_cast<std::uint8_t>(g);
    color.b = static_cast<std::uint8_t>(b);
    return color;
}

// "rgb(1,2,3)" -> its three components when each is 0-255.
std::optional<Color> parse_rgb(std::string_view inner) {
    std::array<int, 3> parts{};
    for (int i = 0; i < 3; ++i) {
        auto comma = inner.find(',');
        // The first two components must be followed by a comma and the third must not be. "1,2"
        // therefore fails on its second component and "1,2,3,4" on its third.
        if ((i < 2) != (comma != std::string_view::npos)) {
            return std::nullopt;
        }
        // For the last component `comma` is npos, so substr takes all that is left.
        auto value = parse_int(trim(inner.substr(0, comma)));
        if (!value || *value < 0 || *value > 255) {
            return std::nullopt;
        }
        parts[i] = *value;
        inner = comma == std::string_view::npos ? std::string_view{} : inner.substr(comma + 1);
    }
    return truecolor(parts[0], parts[1], parts[2]);
}

// Adds one colour to a parameter list, putting the separator in only when something is already
// there, so the result never begins with ";".
void append_color(std::string& out, const Color& color, bool background) {
    if (!out.empty()) {
        out += ';';
    }
    switch (color.kind) {
    case Color::Kind::Default:
        out += background ? "49" : "39";
        break;
    case Color::Kind::Standard:
        // The basic colours sit in two separate ranges: 0-7 map to 30-37 (40-47 as background) and
        // 8-15 to 90-97 (100-107). Number 9 gives 90 + 9 - 8 = 91 as foreground and 101 as
        // background.
        if (color.number < 8) {
            out += std::to_string((background ? 40 : 30) + color.number);
        } else {
            out += std::to_string((background ? 100 : 90) + color.number - 8);
        }
        break;
    case Color::Kind::Palette:
        out += background ? "48;5;" : "38;5;";
        out += std::to_string(color.number);
        break;
    case Color::Kind::Truecolor:
        out += background ? "48;2;" : "38;2;";
        out += std::to_string(color.r) + ';' + std::to_string(color.g) + ';' +
               std::to_string(color.b);
        break;
    }
}

}  // namespace

std::optional<Color> parse_color(std::string_view text) {
    std::string name = ascii_lower(trim(text));
    if (name == "default") {
        return Color{};
    }
    // Lets both spellings find the table's "grey" entries. Each pass removes one "gray" and cannot
    // create another, so the loop ends.
    for (std::size_t pos = name.find("gray"); pos != std::string::npos; pos = name.find("gray")) {
        name.replace(pos, 4, "grey");
    }
    for (const auto& entry : COLOR_NAMES) {
        if (entry.name == name) {
            return palette(entry.number);
        }
    }
    std::string_view view(name);
    // Only the six-digit form is taken; a shorter one such as "#abc" matches none of the later
    // forms either and ends as nullopt.
    if (view.size() == 7 && view.front() == '#') {
        auto r = parse_int(view.substr(1, 2), 16);
        auto g = parse_int(view.substr(3, 2), 16);
        auto b = parse_int(view.substr(5, 2), 16);
        if (r && g && b) {
            return truecolor(*r, *g, *b);
        }
        return std::nullopt;
    }
    if (view.starts_with("rgb(") && view.ends_with(")")) {
        // The 5 characters taken off are "rgb(" and the closing bracket.
        return parse_rgb(view.substr(4, view.size() - 5));
    }
    if (view.starts_with("color(") && view.ends_with(")")) {
        auto number = parse_int(trim(view.substr(6, view.size() - 7)));
        if (number && *number >= 0 && *number <= 255) {
            return palette(*number);
        }
    }
    return std::nullopt;
}

// Works field by field on whether `over` has a value, not on what it is. A false from "not bold"
// counts as set and so switches off a bold inherited from this style, while an unset field lets it
// through.
Style Style::combine(const Style& over) const {
    Style out = *this;
    auto take = [](auto& mine, const auto& theirs) {
        if (theirs) {
            mine = theirs;
        }
    };
    take(out.color, over.color);
    take(out.bgcolor, over.bgcolor);
    take(out.bold, over.bold);
    take(out.dim, over.dim);
    take(out.italic, over.italic);
    take(out.underline, over.underline);
    take(out.blink, over.blink);
    take(out.reverse, over.reverse);
    take(out.strike, over.strike);
    return out;
}

// Attributes come first, then foreground, then background: "bold red on blue" gives "1;31;44".
std::string Style::sgr() const {
    std::string out;
    auto flag = [&out](const std::optional<bool>& value, const char* code) {
        // False writes nothing, just like unset, so a style holding only "not bold" yields an
        // empty string although empty() is false for it.
        if (value.value_or(false)) {
            if (!out.empty()) {
                out += ';';
            }
            out += code;
        }
    };
    flag(bold, "1");
    flag(dim, "2");
    flag(italic, "3");
    flag(underline, "4");
    flag(blink, "5");
    flag(reverse, "7");
    flag(strike, "9");
    if (color) {
        append_color(out, *color, false);
    }
    if (bgcolor) {
        append_color(out, *bgcolor, true);
    }
    return out;
}

// Words are read from left to right into one style, and a later word overrides an earlier one for
// the same field: "red green" ends up green. An empty definition is valid and gives an empty
// style, not nullopt.
std::optional<Style> parse_style(std::string_view definition) {
    Style style;
    std::string text = ascii_lower(trim(definition));
    if (text.empty() || text == "none") {
        return style;
    }
    // Split into words, keeping "rgb(1, 2, 3)" in one piece.
    std::vector<std::string> words;
    std::string word;
    int depth = 0;
    for (char c : text) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
        // Blanks split words only outside brackets. An unclosed "(" swallows the rest into one
        // word, which no colour form accepts, so the definition is rejected; a stray ")" takes the
        // depth below zero, where splitting still works.
        if (std::isspace(static_cast<unsigned char>(c)) && depth <= 0) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string has unspecified contents, so it must be cleared before the
                // next word is collected.
                word.clear();
            }
        } else {
            word += c;
        }
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }

    // Returns a pointer to the matching field of `style`, or null for a word that is no attribute,
    // so that the plain and the "not" form share one name table, short forms included.
    auto attribute = [&style](std::string_view name) -> std::optional<bool>* {
        if (name == "bold" || name == "b") return &style.bold;
        if (name == "dim" || name == "d") return &style.dim;
        if (name == "italic" || name == "i") return &style.italic;
        if (name == "underline" || name == "u") return &style.underline;
        if (name == "blink") return &style.blink;
        if (name == "reverse" || name == "r") return &style.reverse;
        if (name == "strike" || name == "s") return &style.strike;
        return nullptr;
    };

    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& current = words[i];
        if (current == "not") {
            if (i + 1 == words.size()) {
                return std::nullopt;
            }
            // Consumes the next word as well. Only attributes can be negated: "not red" makes the
            // whole definition fail.
            auto* attr = attribute(words[++i]);
            if (!attr) {
                return std::nullopt;
            }
            *attr = false;
        } else if (current == "on") {
            if (i + 1 == words.size()) {
                return std::nullopt;
            }
            // The background must be the single word after "on"; "on rgb(1, 2, 3)" works because
            // the splitting above kept the brackets together.
            auto color = parse_color(words[++i]);
            if (!color) {
                return std::nullopt;
            }
            style.bgcolor = color;
        } else if (auto* attr = attribute(current)) {
            *attr = true;
        } else if (auto color = parse_color(current)) {
            style.color = color;
        } else {
            // One unknown word discards everything parsed so far, so callers never receive a
            // half-filled style.
            return std::nullopt;
        }
    }
    return style;
}

}  // namespace tunara
