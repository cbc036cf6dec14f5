/*
 * Decides whether a request may be served, in three steps that stop at the first refusal. The Host
 * name must be known, a request below /api must carry the key when one is set, and a POST or
 * upgrade that names an Origin must come from an admitted origin or from the server's own page.
 * The helpers cut hosts out of headers in lower case, and the other functions build the list of
 * origins and the key that a guard holds.
 */
#include "tunara/web/server/request_guard.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <stdexcept>

namespace tunara {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The host part of a Host header or of an origin's authority ("[::1]:8800"
// gives "::1").
std::string host_of_authority(std::string_view authority) {
    if (authority.starts_with('[')) {
        // For "[::1]:8800" the bracket closes at index 4, so 3 characters from index 1 give "::1";
        // without a closing bracket the rest of the text is taken.
        const std::size_t close = authority.find(']');
        return lower(
            authority.substr(1, close == std::string_view::npos ? authority.size() : close - 1));
    }
    return lower(authority.substr(0, authority.find(':')));
}

std::string host_of_origin(std::string_view origin) {
    const std::size_t scheme_end = origin.find("://");
    if (scheme_end == std::string_view::npos) return {};
    return host_of_authority(origin.substr(scheme_end + 3));
}

bool is_ip_address(const std::string& host) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

bool same_key(const std::string& given, const std::string& key) {
    // The sizes are compared first because CRYPTO_memcmp reads key.size() bytes of both; its time
    // does not depend on where they differ.
    return given.size() == key.size() && CRYPTO_memcmp(given.data(), key.data(), key.size()) == 0;
}

}  // namespace

const std::vector<std::string>& ALLOWED_ORIGINS() {
    static const std::vector<std::string> origins = {
        "http://localhost:8800", "http://127.0.0.1:8800", "https://localhost:8800",
        "https://127.0.0.1:8800"};
    return origins;
}

std::vector<std::string> admitted_origins(const std::optional<std::vector<std::string>>& extra) {
    std::vector<std::string> origins = ALLOWED_ORIGINS();
    if (extra) origins.insert(origins.end(), extra->begin(), extra->end());
    return origins;
}

bool is_admitted_origin(const RequestGuard& guard, std::string_view origin) {
    return std::find(guard.admitted.begin(), guard.admitted.end(), origin) != guard.admitted.end();
}

bool is_loopback_host(std::string_view host) {
    const std::string name = lower(host);
    if (name == "localhost") return true;
    unsigned char v4[4];
    if (::inet_pton(AF_INET, name.c_str(), v4) == 1) return v4[0] == 127;
    return name == "::1";
}

std::string make_access_key() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error("The system gave no random numbers for the server's key");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char byte : bytes) {
        // The high half comes first: the byte 0x3f becomes "3" then "f", and 16 bytes make 32
        // digits.
        key.push_back(digits[byte >> 4]);
        key.push_back(digits[byte & 15]);
    }
    return key;
}

std::optional<WebResponse> check_request(const RequestGuard& guard, const WebRequest& request) {
    // A name other than an address, localhost, our own host or an admitted
    // origin's host is a name someone else controls.
    if (const auto host_header = request.header("host")) {
        const std::string host = host_of_authority(*host_header);
        // Any literal address is accepted because DNS cannot re-point one.
        bool known = is_ip_address(host) || host == "localhost" || host == lower(guard.host);
        for (const auto& origin : guard.admitted) {
            // Only the host counts here, so the port of an admitted origin plays no part.
            known = known || host == host_of_origin(origin);
        }
        if (!known) {
            return WebResponse::detail(403, "The host name " + host +
                                                " is not one this server answers to. Open it "
                                                "by its address or as localhost.");
        }
    }
    // The interface's files are the same for everyone; the key guards what
    // acts (the API and the WebSocket), and the page sends it from there on.
    const bool api = request.path == "/api" || request.path.starts_with("/api/");
    if (!guard.key.empty() && api) {
        // The query parameter wins when both are sent, so a wrong one is refused even beside a
        // right header.
        const auto given =
            request.param("key") ? request.param("key") : request.header("x-tunara-key");
        if (!given || !same_key(*given, guard.key)) {
            return WebResponse::detail(401,
                                       "This server needs its key: open the address with the "
                                       "key that it printed at start.");
        }
    }
    const auto origin = request.header("origin");
    const bool drives = request.method == "POST" || request.header("upgrade").has_value();
    if (drives && origin && !is_admitted_origin(guard, *origin)) {
        const auto host_header = request.header("host");
        const bool own =
            host_header && lower(*origin) == guard.scheme + "://" + lower(*host_header);
        if (!own) {
            return WebResponse::detail(403, "Requests from " + *origin +
                                                " are not allowed. Add the origin with "
                                                "--allowed-origins to admit it.");
        }
    }
    return std::nullopt;
}

}  // namespace tunara
