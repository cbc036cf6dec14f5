#pragma once
// Access tokens for the Spotify Web API: the application login (client
// credentials), the user login (authorization code through the loopback
// address http://127.0.0.1:9900/), a token given by the user, and the token
// cache file. Tokens and secrets never reach a log line or a message.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tunara {

// The permissions the user login asks for, as the accounts service wants
// them: separated by spaces.
inline constexpr std::string_view SPOTIFY_USER_SCOPES =
    "user-library-read user-follow-read playlist-read-private";
inline constexpr int SPOTIFY_REDIRECT_PORT = 9900;

struct SpotifyToken {
    std::string access_token;
    std::string token_type = "Bearer";
    std::optional<std::string> refresh_token;
    std::optional<std::string> scope;
    std::int64_t expires_at = 0;  // Unix seconds
};

// Where tokens are kept between runs: a file readable by its owner only, or
// nowhere (memory only). One file holds one token per login kind, so that
// an application token never pushes out the user's refresh token.
class SpotifyTokenStore {
public:
    explicit SpotifyTokenStore(std::optional<std::filesystem::path> file);

    // The stored token of that login kind for that client, if any.
    [[nodiscard]] std::optional<SpotifyToken> load(std::string_view kind,
                                                   std::string_view client_id) const;
    void save(std::string_view kind, std::string_view client_id, const SpotifyToken& token);
    void discard(std::string_view kind);

    [[nodiscard]] const std::optional<std::filesystem::path>& file() const { return file_; }

private:
    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
};

// A source of access tokens, safe to use from several threads.
class SpotifyAuth {
public:
    virtual ~SpotifyAuth() = default;
    // A token that is valid for a while yet, logging in or refreshing first
    // when needed. Login failures raise SpotifyError.
    virtual std::string access_token() = 0;
    // The Web API refused this token: forget it so that the next
    // access_token() gets a fresh one. False when no fresh one can be had.
    virtual bool renew(const std::string& refused) = 0;
};

struct SpotifyAuthSettings {
    std::string client_id;
    std::string client_secret;
    std::shared_ptr<SpotifyTokenStore> store;
    int max_retries = 3;  // attempts of a token request that fails to connect
    std::chrono::milliseconds timeout{15000};
};

std::unique_ptr<SpotifyAuth> make_given_token_auth(std::string token);
std::unique_ptr<SpotifyAuth> make_client_credentials_auth(SpotifyAuthSettings settings);
std::unique_ptr<SpotifyAuth> make_user_auth(SpotifyAuthSettings settings, bool headless);

// What the user login talks to. Tests and embedders replace them; the
// defaults are standard input, standard output, the desktop's opener and
// port 9900.
struct SpotifyLoginHooks {
    std::istream* input = nullptr;    // pasted redirect addresses; null: standard input
    std::ostream* output = nullptr;   // the consent address; null: standard output
    // Shows the consent address in a browser; false when that failed.
    std::function<bool(const std::string& url)> open_browser{};
    int redirect_port = SPOTIFY_REDIRECT_PORT;
    std::chrono::seconds answer_timeout{600};  // how long a login waits for the user
};
void set_spotify_login_hooks(SpotifyLoginHooks hooks);
void reset_spotify_login_hooks();

// The parts of a login answer: a redirected address (or just its query).
struct SpotifyLoginAnswer {
    std::optional<std::string> code;
    std::optional<std::string> error;
    std::optional<std::string> state;
};
std::optional<SpotifyLoginAnswer> parse_login_answer(std::string_view address);

}  // namespace tunara
