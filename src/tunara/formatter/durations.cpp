/*
 * Turns written or split-up times into numbers. Both public functions read text through
 * parse_integer but differ on bad input: parse_duration answers 0.0, whereas to_ms throws a
 * FormatterError. Neither limits a field to 59, so 90 minutes is accepted.
 */
#include "tunara/formatter/formatter.hpp"

#include <limits>

namespace tunara {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A whole number in decimal, with optional surrounding blanks and sign.
std::optional<std::int64_t> parse_integer(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches blank text and a lone sign, which would otherwise count as 0.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    // Tested before each digit is added: a value up to this limit still fits after being
    // multiplied by 10 and increased by 9.
    constexpr std::int64_t LIMIT = std::numeric_limits<std::int64_t>::max() / 10 - 9;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > LIMIT) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// An absent part counts as 0 and a number is used as it is. Text must be a whole number, or the
// error names the part.
std::int64_t time_value(const std::optional<TimeValue>& value, std::string_view name) {
    if (!value) return 0;
    if (const auto* number = std::get_if<std::int64_t>(&*value)) return *number;
    const auto& text = std::get<std::string>(*value);
    const auto parsed = parse_integer(text);
    if (!parsed) {
        throw FormatterError("Invalid " + std::string(name) + " value: '" + text + "'");
    }
    return *parsed;
}

}  // namespace

// Cuts the text at its colons and adds up from the right, so that the last field is always
// seconds. "1:02:03" gives 3 + 2 * 60 + 1 * 3600 = 3723.
double parse_duration(std::optional<std::string_view> duration) {
    if (!duration) return 0.0;
    std::vector<std::string_view> fields;
    std::string_view rest = *duration;
    for (std::size_t colon = rest.find(':'); colon != std::string_view::npos; colon = rest.find(':')) {
        fields.push_back(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }
    fields.push_back(rest);
    double seconds = 0.0;
    double factor = 1.0;
    for (std::size_t i = 0; i < 3 && i < fields.size(); ++i) {
        const auto value = parse_integer(fields[fields.size() - 1 - i]);
        // One unreadable field, such as the "3.5" of "1:3.5", discards the whole sum.
        if (!value) return 0.0;
        seconds += static_cast<double>(*value) * factor;
        factor *= 60.0;
    }
    return seconds;
}

std::int64_t to_ms(const TimeParts& parts) {
    const std::int64_t hour = time_value(parts.hour, "hour");
    const std::int64_t min = time_value(parts.min, "min");
    const std::int64_t sec = time_value(parts.sec, "sec");
    const std::int64_t ms = time_value(parts.ms, "ms");
    // The parts come from lyrics and program output, which may name any
    // number of minutes.
    std::int64_t total = 0;
    // Goes from hours down to milliseconds, checking each step and stopping at the first overflow.
    // For 1 h, 2 min, 3 s and 4 ms the total runs 60, 62, 3720, 3723, 3723000, 3723004.
    if (__builtin_mul_overflow(hour, 60, &total) || __builtin_add_overflow(total, min, &total) ||
        __builtin_mul_overflow(total, 60, &total) || __builtin_add_overflow(total, sec, &total) ||
        __builtin_mul_overflow(total, 1000, &total) || __builtin_add_overflow(total, ms, &total)) {
        throw FormatterError("Invalid time: too long to count in milliseconds");
    }
    return total;
}

}  // namespace tunara
