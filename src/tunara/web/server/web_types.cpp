/*
 * Turns a request target into decoded fields, looks values up in them and builds JSON answers. The
 * query list that parse_target fills is what param later scans; headers go through the same scan,
 * so the earliest of several equal names wins. An error answer is an ordinary JSON answer with a
 * fixed shape.
 */
#include "tunara/web/server/web_types.hpp"

#include "tunara/net/url.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace tunara {
namespace {

std::optional<std::string> first_of(const WebFields& fields, std::string_view key) {
    for (const auto& [name, value] : fields) {
        if (name == key) return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> WebRequest::param(std::string_view key) const {
    return first_of(query, key);
}

// The match is exact, so a name with capitals finds nothing among lower-case headers.
std::optional<std::string> WebRequest::header(std::string_view name) const {
    return first_of(headers, name);
}

WebResponse WebResponse::json(const nlohmann::ordered_json& value, int status) {
    return WebResponse{.status = status, .body = value.dump()};
}

WebResponse WebResponse::detail(int status, std::string_view message) {
    nlohmann::ordered_json body = {{"detail", std::string(message)}};
    return json(body, status);
}

bool WebResponse::has_header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // The sizes must agree first, because std::equal reads as many characters from name as key
        // has.
        if (key.size() == name.size() &&
            std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                // tolower is undefined for negative values, hence the casts.
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            return true;
        }
    }
    return false;
}

void parse_target(std::string_view target, std::string& path, WebFields& query) {
    const std::size_t mark = target.find('?');
    // Without a '?' mark is npos, and substr takes the whole target.
    path = url_decode(target.substr(0, mark));
    query.clear();
    if (mark == std::string_view::npos) return;
    std::string_view rest = target.substr(mark + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        if (!item.empty()) {
            const std::size_t eq = item.find('=');
            // Splitting comes before decoding, so an encoded '&' or '=' stays inside its value.
            // "a=1&b&&c=" gives a with "1", then b and c with empty values.
            query.emplace_back(url_decode(item.substr(0, eq), true),
                               eq == std::string_view::npos
                                   ? std::string()
                                   : url_decode(item.substr(eq + 1), true));
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
}

}  // namespace tunara
