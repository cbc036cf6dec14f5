/*
 * Serializes a JSON tree by recursion: objects and arrays are written by hand, because the
 * library's one-line dump puts no blanks after its separators, while keys and scalars go through
 * dump for quoting and escaping.
 */
#include "tunara/base/json_text.hpp"

#include <nlohmann/json.hpp>

namespace tunara {

void append_json_text(const nlohmann::ordered_json& value, std::string& out, bool ensure_ascii) {
    using json = nlohmann::ordered_json;
    // Web data may hold invalid UTF-8; it becomes U+FFFD rather than an error.
    constexpr auto on_bad_utf8 = json::error_handler_t::replace;
    if (value.is_object()) {
        out += '{';
        // Empty before the first member and ", " from then on, so there is no trailing separator
        // and an empty object gives "{}".
        const char* separator = "";
        for (auto it = value.begin(); it != value.end(); ++it) {
            out += separator;
            separator = ", ";
            out += json(it.key()).dump(-1, ' ', ensure_ascii, on_bad_utf8);
            out += ": ";
            append_json_text(it.value(), out, ensure_ascii);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        const char* separator = "";
        for (const auto& element : value) {
            out += separator;
            separator = ", ";
            append_json_text(element, out, ensure_ascii);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', ensure_ascii, on_bad_utf8);
    }
}

std::string json_text(const nlohmann::ordered_json& value, bool ensure_ascii) {
    std::string out;
    append_json_text(value, out, ensure_ascii);
    return out;
}

}  // namespace tunara
