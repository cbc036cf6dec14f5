#pragma once
// Reading the Spotify services' error and token answers, apart from the
// requests that fetch them, so that they can be tried on any text without a
// server.

#include "tunara/net/http.hpp"
#include "tunara/services/spotify/spotify_auth.hpp"

#include <optional>
#include <string>

namespace tunara::detail {

// The Web API's error object: {"error": {"status", "message", "reason"}}
// (or {"error": "text"}); empty texts for a body without one.
struct ApiError {
    std::string message;
    std::string reason;
};
ApiError api_error(const std::string& body);

// What the accounts service answered to a token request.
struct TokenAnswer {
    std::optional<SpotifyToken> token;
    long status = 0;
    std::string error;        // the service's error code ("invalid_grant")
    std::string description;  // its words
};
// A token when the answer is a success with an access token, its
// lifetime counted from now; else the error code and words it carries.
TokenAnswer read_token_answer(const HttpResponse& response);

}  // namespace tunara::detail
