// Part of the logging unit (logging.hpp).
// printf-style message formatting and the record formats of log lines.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "tunara/log/logging.hpp"
#include "tunara/base/text.hpp"
#include "tunara/log/detail/local_time.hpp"

namespace tunara {
namespace {

// When logging became available; %(relativeCreated)d counts from here.
const double START_TIME =
    std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();

// One conversion as parse_conversion reads it. An absent width or precision means none was
// written; a `*` only sets the matching flag, and percent_format fills in the number from the
// arguments before convert sees it.
struct Conversion {
    std::optional<std::string> key;  // %(key)s
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool width_from_arg = false;
    bool precision_from_arg = false;
    std::optional<int> width;
    std::optional<int> precision;
    char type = 0;
};

// Parses the conversion that starts at format[pos] == '%'. Returns the
// position after it, or npos when it is malformed.
std::size_t parse_conversion(std::string_view format, std::size_t pos, Conversion& conv) {
    std::size_t i = pos + 1;
    auto at_end = [&] { return i >= format.size(); };
    if (!at_end() && format[i] == '(') {
        // Parentheses inside the key are counted, so "%(a(b))s" has the key "a(b)".
        int depth = 1;
        const std::size_t start = ++i;
        while (!at_end() && depth > 0) {
            if (format[i] == '(') ++depth;
            if (format[i] == ')') --depth;
            ++i;
        }
        if (depth != 0) {
            return std::string_view::npos;
        }
        // i stands one past the closing parenthesis. For "%(msg)s" at position 0, start is 2 and i
        // is 6, so the key is the 3 characters from 2.
        conv.key = std::string(format.substr(start, i - 1 - start));
    }
    // Flags may come in any order and repeat. A leading 0 is taken here and never reaches the
    // width: "%08d" is the zero flag with width 8.
    for (; !at_end(); ++i) {
        const char c = format[i];
        if (c == '-') conv.left = true;
        else if (c == '0') conv.zero = true;
        else if (c == '+') conv.plus = true;
        else if (c == ' ') conv.space = true;
        else if (c == '#') conv.alternate = true;
        else break;
    }
    // The digits as a number, 0 when there are none, so "%.f" has precision 0. The cap of 1048576
    // keeps the multiplication from overflowing on a long run of digits and bounds the padding a
    // format can ask for.
    auto number = [&]() -> int {
        int value = 0;
        while (!at_end() && format[i] >= '0' && format[i] <= '9') {
            value = std::min(value * 10 + (format[i] - '0'), 1 << 20);
            ++i;
        }
        return value;
    };
    if (!at_end() && format[i] == '*') {
        conv.width_from_arg = true;
        ++i;
    } else if (!at_end() && format[i] >= '0' && format[i] <= '9') {
        conv.width = number();
    }
    if (!at_end() && format[i] == '.') {
        ++i;
        if (!at_end() && format[i] == '*') {
            conv.precision_from_arg = true;
            ++i;
        } else {
            conv.precision = number();
        }
    }
    // Length modifiers are accepted and dropped, since an argument carries its own type.
    while (!at_end() && (format[i] == 'h' || format[i] == 'l' || format[i] == 'L')) {
        ++i;
    }
    if (at_end()) {
        return std::string_view::npos;
    }
    conv.type = format[i];
    // '%' is in the set but has no case in convert, so both callers must deal with it before they
    // call convert.
    if (std::string_view("sradiuxXoeEfFgGc%").find(conv.type) == std::string_view::npos) {
        return std::string_view::npos;
    }
    return i + 1;
}

// Counts the bytes that start a UTF-8 sequence: continuation bytes have the form 10xxxxxx and are
// passed over, so a two-byte "é" counts 1.
std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// The first `count` code points of the text.
std::string_view first_code_points(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // The cut falls at the start of the first code point too many, so no sequence is
            // split: 2 code points of "aéb" are the 3 bytes of "aé".
            if (seen == count) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

// For a finite value, the shortest decimal text that reads back as the same double, with a point
// or an exponent so that it differs from an integer: 3.0 gives "3.0", 1e16 gives "1e+16". Digits
// and exponent are taken from the scientific form and laid out again by hand.
std::string repr_double(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    // from_chars takes a minus sign but stops at a plus.
    if (exp_text.front() == '+') {
        exp_text.remove_prefix(1);
    }
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            // Digits before the point. 1500.0 has digits "15" and exponent 3, so int_len is 4 and
            // two zeros are filled in for "1500.0"; 123.45 has more digits than its int_len of 3
            // and is split there.
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= int_len) {
                out += digits + std::string(int_len - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, int_len) + "." + digits.substr(int_len);
            }
        } else {
            // 0.00025 has digits "25" and exponent -4, so three zeros follow the point.
            out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) {
        out += "." + digits.substr(1);
    }
    // The exponent gets at least two digits: 1.5e-7 is written "1.5e-07".
    const int magnitude = std::abs(exponent);
    out += exponent < 0 ? "e-" : "e+";
    out += (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
    return out;
}

// The text of an argument for %s and for the fallback that appends arguments. bool needs its own
// branch, as the last one would write 1 or 0.
std::string str_of(const LogArg& arg) {
    return std::visit(
        [](const auto& value) -> std::string {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, std::string>) {
                return value;
            } else if constexpr (std::is_same_v<V, bool>) {
                return value ? "True" : "False";
            } else if constexpr (std::is_same_v<V, double>) {
                return repr_double(value);
            } else {
                return std::to_string(value);
            }
        },
        arg);
}

std::string repr_of(const LogArg& arg) {
    if (const auto* text = std::get_if<std::string>(&arg)) {
        return quote_repr(*text);
    }
    return str_of(arg);
}

// The sign is held apart from the digits because precision zeros, base prefixes and zero padding
// all go between the two.
struct Integer {
    bool negative = false;
    std::string digits;
};

// The integer value of an argument in the base; doubles only in base 10,
// where their fraction is dropped.
std::optional<Integer> integer_of(const LogArg& arg, int base, bool upper) {
    auto digits_of = [&](std::uint64_t magnitude) {
        char buffer[72];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude, base);
        std::string out(buffer, result.ptr);
        if (upper) {
            for (char& c : out) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
        }
        return out;
    };
    if (const auto* b = std::get_if<bool>(&arg)) {
        return Integer{false, *b ? "1" : "0"};
    }
    if (const auto* i = std::get_if<std::int64_t>(&arg)) {
        const bool negative = *i < 0;
        // Negating the smallest 64-bit value directly would overflow. Adding 1 first keeps it in
        // range, and the 1 is given back after the cast: -5 becomes 4, then 5.
        const std::uint64_t magnitude =
            negative ? static_cast<std::uint64_t>(-(*i + 1)) + 1 : static_cast<std::uint64_t>(*i);
        return Integer{negative, digits_of(magnitude)};
    }
    if (const auto* u = std::get_if<std::uint64_t>(&arg)) {
        return Integer{false, digits_of(*u)};
    }
    if (const auto* d = std::get_if<double>(&arg)) {
        if (base != 10 || !std::isfinite(*d)) {
            return std::nullopt;
        }
        const double whole = std::trunc(*d);
        // The largest double has 309 digits before the point, so 400 bytes are enough. -3.9 gives
        // a negative 3, while -0.5 gives plain 0, as its whole part does not compare below zero.
        char buffer[400];
        std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(whole));
        return Integer{whole < 0, buffer};
    }
    return std::nullopt;
}

std::optional<double> double_of(const LogArg& arg) {
    if (const auto* d = std::get_if<double>(&arg)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&arg)) return static_cast<double>(*i);
    if (const auto* u = std::get_if<std::uint64_t>(&arg)) return static_cast<double>(*u);
    if (const auto* b = std::get_if<bool>(&arg)) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

// Stricter than integer_of: a double is refused even when whole, and so is an unsigned value above
// the signed 64-bit maximum. Used for `*` widths and precisions and for %c codes.
std::optional<std::int64_t> int_of(const LogArg& arg) {
    if (const auto* i = std::get_if<std::int64_t>(&arg)) return *i;
    if (const auto* u = std::get_if<std::uint64_t>(&arg)) {
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*u);
        }
    }
    if (const auto* b = std::get_if<bool>(&arg)) return *b ? 1 : 0;
    return std::nullopt;
}

// Width counts code points, not bytes, so "é" in width 3 gets two blanks. The zero flag has no
// effect on text.
void pad_text(std::string& out, std::string_view text, const Conversion& conv) {
    const std::size_t width = static_cast<std::size_t>(std::max(conv.width.value_or(0), 0));
    const std::size_t length = code_points(text);
    const std::size_t fill = width > length ? width - length : 0;
    if (conv.left) {
        out.append(text);
        out.append(fill, ' ');
    } else {
        out.append(fill, ' ');
        out.append(text);
    }
}

// Left alignment wins over the zero flag. Zeros go between the prefix and the digits, so 255 under
// "%#06x" becomes "0x00ff" and a minus sign stays in front. Lengths can be counted in bytes
// because prefix and body are ASCII.
void pad_number(std::string& out, const std::string& prefix, const std::string& body,
                const Conversion& conv) {
    const std::size_t width = static_cast<std::size_t>(std::max(conv.width.value_or(0), 0));
    const std::size_t length = prefix.size() + body.size();
    const std::size_t fill = width > length ? width - length : 0;
    if (conv.left) {
        out += prefix + body;
        out.append(fill, ' ');
    } else if (conv.zero) {
        out += prefix;
        out.append(fill, '0');
        out += body;
    } else {
        out.append(fill, ' ');
        out += prefix + body;
    }
}

// Appends one converted argument; false when the argument does not suit
// the conversion.
bool convert(std::string& out, const Conversion& conv, const LogArg& arg) {
    switch (conv.type) {
    case 's':
    case 'r':
    case 'a': {
        std::string text = conv.type == 's' ? str_of(arg) : repr_of(arg);
        std::string_view view(text);
        // Precision cuts the text before the width pads it: "%5.2s" of "abc" is three blanks and
        // "ab".
        if (conv.precision) {
            view = first_code_points(view, static_cast<std::size_t>(*conv.precision));
        }
        pad_text(out, view, conv);
        return true;
    }
    case 'c': {
        std::string text;
        if (const auto* s = std::get_if<std::string>(&arg)) {
            if (code_points(*s) != 1) {
                return false;
            }
            text = *s;
        } else {
            auto code = int_of(arg);
            if (!code || *code < 0 || *code > 0x10FFFF) {
                return false;
            }
            // The code is written out as UTF-8 in one to four bytes, six bits in each continuation
            // byte: 0xE9 becomes 0xC3 0xA9.
            const auto cp = static_cast<std::uint32_t>(*code);
            if (cp < 0x80) {
                text += static_cast<char>(cp);
            } else if (cp < 0x800) {
                text += static_cast<char>(0xC0 | (cp >> 6));
                text += static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                text += static_cast<char>(0xE0 | (cp >> 12));
                text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                text += static_cast<char>(0xF0 | (cp >> 18));
                text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        pad_text(out, text, conv);
        return true;
    }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
        const int base = (conv.type == 'x' || conv.type == 'X') ? 16 : conv.type == 'o' ? 8 : 10;
        auto value = integer_of(arg, base, conv.type == 'X');
        if (!value) {
            return false;
        }
        std::string prefix = value->negative ? "-" : conv.plus ? "+" : conv.space ? " " : "";
        if (conv.alternate && base != 10) {
            prefix += conv.type == 'x' ? "0x" : conv.type == 'X' ? "0X" : "0o";
        }
        std::string body = value->digits;
        // For integers the precision is a minimum count of digits: "%.3d" of 5 is "005". These
        // zeros belong to the body, so the width is filled around them.
        if (conv.precision && body.size() < static_cast<std::size_t>(*conv.precision)) {
            body.insert(0, static_cast<std::size_t>(*conv.precision) - body.size(), '0');
        }
        pad_number(out, prefix, body, conv);
        return true;
    }
    default: {  // e E f F g G
        auto value = double_of(arg);
        if (!value) {
            return false;
        }
        // The conversion is rebuilt for snprintf, which does sign, padding and width itself. The
        // value is a double whatever length modifiers the format had, because parse_conversion
        // dropped them.
        std::string conversion = "%";
        if (conv.left) conversion += '-';
        if (conv.zero) conversion += '0';
        if (conv.plus) conversion += '+';
        if (conv.space) conversion += ' ';
        if (conv.alternate) conversion += '#';
        if (conv.width) conversion += std::to_string(*conv.width);
        conversion += '.' + std::to_string(conv.precision.value_or(6));
        conversion += conv.type;
        // The first call only measures; the second writes into a string of that size, whose
        // terminator takes the extra byte.
        const int size = std::snprintf(nullptr, 0, conversion.c_str(), *value);
        std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
        std::snprintf(text.data(), text.size() + 1, conversion.c_str(), *value);
        out += text;
        return true;
    }
    }
}

// The fallback for a format that does not fit its arguments: both are shown, so a mistaken log
// call still gives its data. "x %d" with "abc" gives "x %d abc".
std::string with_args_appended(std::string_view format, const std::vector<LogArg>& args) {
    std::string out(format);
    for (const LogArg& arg : args) {
        out += ' ';
        out += str_of(arg);
    }
    return out;
}

// Whole milliseconds within the second. Flooring keeps the fraction from going negative before the
// epoch: -0.25 gives 750.
double msecs_of(double created) { return std::floor((created - std::floor(created)) * 1000.0); }

// The value of a %(key) placeholder, or nothing for an unknown key, which format_record then
// leaves as written. `message` caches the formatted message between calls for the same record, so
// it is built at most once and only if the format asks for it.
std::optional<LogArg> record_field(const LogRecord& record, std::string_view key,
                                   std::optional<std::string>& message) {
    if (key == "message") {
        if (!message) {
            message = record.message();
        }
        return LogArg(*message);
    }
    if (key == "name") return LogArg(record.name);
    if (key == "levelname") return LogArg(record.levelname);
    if (key == "levelno") return LogArg(static_cast<std::int64_t>(record.levelno));
    if (key == "msg") return LogArg(record.msg);
    if (key == "pathname") return LogArg(record.pathname);
    if (key == "filename") return LogArg(record.filename);
    if (key == "module") return LogArg(record.module);
    if (key == "funcName") return LogArg(record.funcName);
    if (key == "lineno") return LogArg(static_cast<std::int64_t>(record.lineno));
    if (key == "created") return LogArg(record.created);
    if (key == "msecs") return LogArg(msecs_of(record.created));
    if (key == "relativeCreated") return LogArg((record.created - START_TIME) * 1000.0);
    if (key == "thread") return LogArg(record.thread);
    if (key == "threadName") return LogArg(record.threadName);
    if (key == "process") return LogArg(static_cast<std::int64_t>(record.process));
    if (key == "processName") return LogArg(std::string("MainProcess"));
    if (key == "asctime") {
        char millis[8];
        std::snprintf(millis, sizeof millis, ",%03d", static_cast<int>(msecs_of(record.created)));
        return LogArg(local_time(record.created, "%Y-%m-%d %H:%M:%S") + millis);
    }
    return std::nullopt;
}

}  // namespace

std::string local_time(double created, const char* pattern) {
    // floor, not a plain cast, keeps times before the epoch in the right second and in step with
    // msecs_of.
    const auto seconds = static_cast<std::time_t>(std::floor(created));
    std::tm parts{};
#if defined(_WIN32)
    localtime_s(&parts, &seconds);
#else
    localtime_r(&seconds, &parts);
#endif
    char buffer[128];
    // A text too long for the buffer comes back empty, as strftime then returns 0.
    const std::size_t size = std::strftime(buffer, sizeof buffer, pattern, &parts);
    return std::string(buffer, size);
}

// Fills the format from the arguments in order. A malformed conversion, a %(key), an unsuitable
// value, or too few or too many arguments discard what was built so far and return the raw format
// with the arguments appended.
std::string percent_format(std::string_view format, const std::vector<LogArg>& args) {
    std::string out;
    out.reserve(format.size() + 16);
    std::size_t next_arg = 0;
    auto take = [&]() -> const LogArg* {
        return next_arg < args.size() ? &args[next_arg++] : nullptr;
    };
    for (std::size_t i = 0; i < format.size();) {
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, percent - i));
        Conversion conv;
        const std::size_t after = parse_conversion(format, percent, conv);
        if (after == std::string_view::npos || conv.key) {
            return with_args_appended(format, args);
        }
        i = after;
        if (conv.type == '%') {
            out += '%';
            continue;
        }
        // Width, precision and value are taken in the order they stand in the conversion, so
        // "%*.*f" uses three arguments.
        if (conv.width_from_arg) {
            const LogArg* arg = take();
            auto width = arg ? int_of(*arg) : std::nullopt;
            if (!width) {
                return with_args_appended(format, args);
            }
            // A negative width means left alignment: "%*d" with -5 and 7 gives "7" and four
            // blanks.
            conv.left = conv.left || *width < 0;
            conv.width = static_cast<int>(std::min<std::int64_t>(std::abs(*width), 1 << 20));
        }
        if (conv.precision_from_arg) {
            const LogArg* arg = take();
            auto precision = arg ? int_of(*arg) : std::nullopt;
            if (!precision) {
                return with_args_appended(format, args);
            }
            conv.precision = static_cast<int>(std::clamp<std::int64_t>(*precision, 0, 1 << 20));
        }
        const LogArg* arg = take();
        if (!arg || !convert(out, conv, *arg)) {
            return with_args_appended(format, args);
        }
    }
    if (next_arg != args.size()) {
        return with_args_appended(format, args);
    }
    return out;
}

std::string LogRecord::message() const {
    // Without arguments the text is not treated as a format, so a message such as "100% done"
    // comes out untouched.
    if (args.empty()) {
        return msg;
    }
    return percent_format(msg, args);
}

// Fills a line format such as "%(levelname)-8s %(message)s" from the record's fields. convert does
// the padding, so flags, width and precision work as in messages; a `*` does not, since there are
// no arguments to take it from.
std::string format_record(std::string_view format, const LogRecord& record) {
    std::string out;
    out.reserve(format.size() + record.msg.size() + 32);
    std::optional<std::string> message;
    for (std::size_t i = 0; i < format.size();) {
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(format.substr(i));
            break;
        }
        out.append(format.substr(i, percent - i));
        Conversion conv;
        const std::size_t after = parse_conversion(format, percent, conv);
        if (after != std::string_view::npos && conv.type == '%' && !conv.key) {
            out += '%';
            i = after;
            continue;
        }
        // Anything but a known %(field) placeholder is kept as written.
        std::optional<LogArg> value;
        if (after != std::string_view::npos && conv.key && !conv.width_from_arg &&
            !conv.precision_from_arg && conv.type != '%') {
            value = record_field(record, *conv.key, message);
        }
        std::string converted;
        if (value && convert(converted, conv, *value)) {
            out += converted;
            i = after;
        } else {
            // Only the percent sign is copied and scanning goes on right behind it, so the rest of
            // "%(nope)s" follows as ordinary text.
            out += '%';
            i = percent + 1;
        }
    }
    return out;
}

}  // namespace tunara
