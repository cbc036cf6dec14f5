/*
 * Finds over-deep nesting in one pass over the raw bytes, with a counter instead of recursion, and
 * words the finding as the JSON library's own parse error.
 */
#include "tunara/base/json_parse.hpp"

namespace tunara {

std::optional<std::size_t> json_too_deep_at(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // whatever is escaped, also a quote, stays in the string
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                // Exactly max_depth levels pass: with a limit of 2, "[[[" reaches depth 3 at index
                // 2 and returns 2.
                if (++depth > max_depth) return i;
                break;
            case ']':
            case '}':
                // The depth is unsigned, so an unmatched closing bracket at zero would wrap it to
                // a huge value.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return std::nullopt;
}

namespace detail {

nlohmann::json::parse_error json_too_deep_error(std::size_t offset, std::size_t max_depth) {
    // An offset of 2 is reported as byte 3.
    return nlohmann::json::parse_error::create(
        101, offset + 1,
        "arrays and objects nested more than " + std::to_string(max_depth) + " levels deep",
        nullptr);
}

}  // namespace detail
}  // namespace tunara
