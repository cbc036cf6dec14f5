#pragma once
// Who may drive the server. A browser applies the cross-origin policy to
// reads by scripts, but not to WebSockets and not to a plain POST that any
// page can send, and a name that some site re-points at 127.0.0.1 (DNS
// rebinding) makes that site's pages same-origin with the server. So every
// request passes check_request before any route sees it:
//
//   RequestGuard guard{.scheme = "http", .host = "localhost",
//                      .admitted = admitted_origins(settings.allowed_origins)};
//   if (auto refusal = check_request(guard, request)) respond(*refusal);  // 401/403
//
// Clients that send no Origin (scripts, tests) are served as before. When
// the server listens beyond this machine, a key made at start must come
// with every request below /api/ (the WebSocket included), as the query
// parameter `key` or the header `X-Tunara-Key`; the interface's own files
// are served without it, as a browser loads them from the page's address
// without the key.

#include "tunara/web/server/web_types.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// The origins the cross-origin policy always admits (port 8800 whatever
// port the server runs on).
const std::vector<std::string>& ALLOWED_ORIGINS();

// ALLOWED_ORIGINS followed by the setting's origins when it has any.
std::vector<std::string> admitted_origins(const std::optional<std::vector<std::string>>& extra);

struct RequestGuard {
    std::string scheme = "http";
    std::string host;  // the `host` setting
    std::vector<std::string> admitted;
    // Required of every request when not empty.
    std::string key{};
};

// A refusal (401 or 403 with `detail`) for a request that may not be
// served, none for one that may.
std::optional<WebResponse> check_request(const RequestGuard& guard, const WebRequest& request);

// Whether the origin is one of the admitted ones (its answers then carry
// the cross-origin headers).
bool is_admitted_origin(const RequestGuard& guard, std::string_view origin);

// Whether the host name or address stays on this machine ("localhost",
// 127.0.0.0/8, ::1).
bool is_loopback_host(std::string_view host);

// 32 random hexadecimal digits.
std::string make_access_key();

}  // namespace tunara
