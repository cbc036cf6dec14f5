#pragma once
// The plain records that the server's transport hands to the routes and
// back: one HTTP request as it arrived and one answer to send. They keep the
// HTTP library out of everything but the transport's own source files.
//
//   WebRequest request = ...;                       // from the transport
//   if (auto id = request.param("client_id")) ...   // decoded query value
//   respond(WebResponse::detail(404, "client not found"));

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

using WebFields = std::vector<std::pair<std::string, std::string>>;

struct WebRequest {
    std::string method{};  // "GET", "POST", ...
    std::string target{};  // as sent: "/api/url?url=..."
    std::string path{};    // of the target, percent-decoded, without the query
    WebFields query{};     // decoded, in order
    WebFields headers{};   // names in lower case, in arrival order
    std::string body{};

    // The first query value of that key.
    [[nodiscard]] std::optional<std::string> param(std::string_view key) const;
    // The first header of that name (lower case).
    [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

struct WebResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body{};
    WebFields headers{};  // beyond Content-Type and Content-Length

    // A JSON body.
    static WebResponse json(const nlohmann::ordered_json& value, int status = 200);
    // An error answer: {"detail": message}.
    static WebResponse detail(int status, std::string_view message);
    [[nodiscard]] bool has_header(std::string_view name) const;
};

// Hands a route's answer to the transport; callable from any thread, once.
using Respond = std::function<void(WebResponse)>;

// Splits a request target into its decoded path and query fields.
void parse_target(std::string_view target, std::string& path, WebFields& query);

}  // namespace tunara
