/*
 * Supplies Spotify access tokens from one of three sources: a fixed token, the application's own
 * credentials, or a user's login in a browser. The last two hold one token behind a lock, look in
 * the token store at first use, fetch a new token when the held one nears its expiry, and save it.
 * A user's login prints a consent address, waits for the redirect on a loopback socket or for a
 * pasted address, and trades the code it carries for a token. renew only marks a refused token as
 * expired; the next access_token call does the fetching.
 */
#include "tunara/services/spotify/spotify_auth.hpp"
#include "tunara/services/spotify/detail/spotify_answers.hpp"
#include "tunara/base/browser.hpp"
#include "tunara/base/text.hpp"
#include "tunara/base/json_access.hpp"

#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/net/url.hpp"
#include "tunara/base/json_text.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/base/stop.hpp"
#include "tunara/config/config.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "tunara/services/spotify/spotify_cache.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// These two texts are the keys of the logins' records in the token store, so changing one would
// leave the tokens saved under it unfound.
constexpr std::string_view CLIENT_CREDENTIALS = "client_credentials";
constexpr std::string_view AUTHORIZATION_CODE = "authorization_code";
// Tokens are renewed this long before they run out, so that a request never
// leaves with a token that expires on the way.
constexpr std::int64_t RENEW_MARGIN_SECONDS = 60;

Logger& log() {
    static Logger& logger = get_logger("tunara.utils.spotify");
    return logger;
}

// Expiry times are saved to a file and compared in later runs, so they need the wall clock; a
// steady clock has no meaning outside its own boot.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Expiry times come from answers and files, as far as the ends of 64 bits:
// they are compared, never moved.
bool expiring(const SpotifyToken& token) {
    return token.expires_at <= now_seconds() + RENEW_MARGIN_SECONDS;
}

// Now plus a lifetime, held at the ends of the range.
std::int64_t seconds_from_now(std::int64_t lifetime) {
    std::int64_t at = 0;
    // A plain signed sum that overflows is undefined behaviour. With a lifetime of the 64-bit
    // maximum and a clock at 1000, the sum does not fit and the maximum itself is returned.
    if (__builtin_add_overflow(now_seconds(), lifetime, &at)) {
        return lifetime > 0 ? std::numeric_limits<std::int64_t>::max()
                            : std::numeric_limits<std::int64_t>::min();
    }
    return at;
}

std::string base64(std::string_view bytes) {
    // Base64 writes 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
    // NUL, hence the extra 1. For 5 bytes the buffer is 4 * 2 + 1 = 9 long; the call returns 8,
    // and the resize cuts the NUL off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string random_state() {
    std::array<unsigned char, 16> bytes{};
    // RAND_bytes reports success with exactly 1. Going on after a failure would leave the zeroed
    // array as a state that anyone can predict.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw SpotifyError("Cannot make a random value for the Spotify login");
    }
    constexpr char hex[] = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high half first, so 0xA7 becomes "a7" and the whole state is 32
    // characters that need no escaping in a URL.
    for (unsigned char byte : bytes) {
        out += hex[byte >> 4];
        out += hex[byte & 0x0F];
    }
    return out;
}

// ------------------------------------------------------------ token requests

using detail::TokenAnswer;

// Gives nothing for a missing member, one of another type, or a value that is no object at all.
// The last case lets callers pass a body that failed to parse without testing it first.
std::optional<std::string> string_member(const json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Sends one form to the token endpoint, with the client's id and secret in the Basic header. A
// refusal by status comes back as a TokenAnswer without a token, and the caller turns it into an
// error; only a failure of the transport or a stop request is thrown.
TokenAnswer request_token(const SpotifyAuthSettings& settings, const HttpFields& form) {
    HttpRequest request;
    request.method = "POST";
    request.url = endpoint_url(Endpoint::spotify_accounts, "/api/token");
    request.headers = {
        {"Authorization", "Basic " + base64(settings.client_id + ":" + settings.client_secret)}};
    request.timeout = settings.timeout;
    set_form_body(request, form);

    // max_retries counts attempts here, not repeats, and at least one is made even for zero or a
    // negative setting.
    const int attempts = std::max(1, settings.max_retries);
    HttpResponse response;
    for (int failed = 0;;) {
        try {
            response = http_request(request);
            break;
        } catch (const HttpError& error) {
            const bool transient = error.kind() == HttpErrorKind::timeout ||
                                   error.kind() == HttpErrorKind::connection;
            // Only transient failures are counted, because the || skips the increment for the
            // others. With 3 attempts, the first failure waits 250 ms, the second 500 ms, and the
            // third is rethrown.
            if (!transient || ++failed >= attempts) throw;
            // The pause ends early when the calling thread is asked to stop. That becomes
            // StopRequested rather than a network error, so the two can be told apart.
            if (!wait_unless_stopped(std::chrono::milliseconds(250) * failed,
                                     current_stop_token())) {
                throw StopRequested(
                    "Asking Spotify for an access token was given up: the work it "
                    "was for was stopped.");
            }
        }
    }
    return detail::read_token_answer(response);
}

}  // namespace

detail::TokenAnswer detail::read_token_answer(const HttpResponse& response) {
    TokenAnswer answer;
    answer.status = response.status;
    const json body = parse_outside_json_or_discarded<json>(response.body);
    const auto access_token = string_member(body, "access_token");
    // Both conditions are needed: an error status with a token in its body is still a refusal, and
    // a success without a token falls through to the error fields, which may then be empty.
    if (response.ok() && access_token) {
        SpotifyToken token;
        token.access_token = *access_token;
        token.token_type = string_member(body, "token_type").value_or("Bearer");
        token.refresh_token = string_member(body, "refresh_token");
        token.scope = string_member(body, "scope");
        // A lifetime beyond 64-bit seconds (3e60) lasts as long as can be held.
        const std::int64_t lifetime =
            json_integer<std::int64_t>(json_member(body, "expires_in"), OutOfRange::clamp)
                .value_or(3600);
        // The answer gives a duration, which is worth nothing once saved, so it is turned into a
        // point in time here. An answer without a usable expires_in counts as one hour, 3600
        // seconds.
        token.expires_at = seconds_from_now(lifetime);
        answer.token = std::move(token);
        return answer;
    }
    answer.error = string_member(body, "error").value_or("");
    answer.description = string_member(body, "error_description").value_or("");
    return answer;
}

namespace {

// Picks the message for an answer without a token, the most specific case first. The placeholder
// test has to precede invalid_client, since a refused placeholder may carry that code too and
// would then lead the user to check settings they never made.
std::string token_failure(const SpotifyAuthSettings& settings, const TokenAnswer& answer) {
    std::string detail = answer.error;
    if (!answer.description.empty()) {
        // Joins code and words: "invalid_scope" and "not allowed" give "invalid_scope: not
        // allowed". With no code, the words stand alone without the colon.
        detail += detail.empty() ? answer.description : ": " + answer.description;
    }
    const bool refused = answer.status < 200 || answer.status >= 300;
    if (refused && (is_placeholder_credential(settings.client_id) ||
                    is_placeholder_credential(settings.client_secret))) {
        // The build's placeholders are refused by design; what the user
        // needs is the way to give their own application.
        return "Spotify refused the built-in placeholder client credentials" +
               (detail.empty() ? std::string() : " (" + detail + ")") +
               ". Use your own Spotify application: set client_id and client_secret in config.json, "
               "or pass --client-id and --client-secret.";
    }
    if (answer.error == "invalid_client") {
        return "Spotify did not accept the client credentials (" + detail +
               "). Check client_id and client_secret in the settings.";
    }
    if (answer.error.empty() && answer.status >= 200 && answer.status < 300) {
        return "Spotify's accounts service answered without an access token.";
    }
    return "Spotify's accounts service refused an access token (" + std::to_string(answer.status) +
           (detail.empty() ? "" : " " + detail) + ").";
}

// ------------------------------------------------------------ token store

json token_record(std::string_view client_id, const SpotifyToken& token) {
    json record = json::object();
    record["client_id"] = std::string(client_id);
    record["access_token"] = token.access_token;
    record["token_type"] = token.token_type;
    const std::int64_t now = now_seconds();
    // What is left of the lifetime at the moment of saving, held at 0 for a token already expired.
    // load goes by expires_at and does not read this member.
    record["expires_in"] = token.expires_at > now ? token.expires_at - now : 0;
    record["expires_at"] = token.expires_at;
    if (token.scope) record["scope"] = *token.scope;
    if (token.refresh_token) record["refresh_token"] = *token.refresh_token;
    return record;
}

// A missing, unreadable or damaged file reads as an empty object, so load finds no token and the
// next save starts a fresh file instead of failing.
json read_token_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return json::object();
    std::ostringstream text;
    text << in.rdbuf();
    json content = parse_outside_json_or_discarded<json>(text.str());
    return content.is_object() ? content : json::object();
}

// ------------------------------------------------------------ logins

class GivenTokenAuth final : public SpotifyAuth {
public:
    explicit GivenTokenAuth(std::string token) : token_(std::move(token)) {}
    std::string access_token() override { return token_; }
    // There is no way to get another token here, so false tells the caller that repeating the
    // request cannot help.
    bool renew(const std::string&) override { return false; }

private:
    const std::string token_;
};

// What the two logins share: one token behind a lock (held while a new one
// is fetched, so that many threads needing a token cause one request).
class StoredTokenAuth : public SpotifyAuth {
public:
    StoredTokenAuth(SpotifyAuthSettings settings, std::string_view kind)
        : settings_(std::move(settings)), kind_(kind) {}

    // Loads, renews and saves as needed, all under the lock. If fetch throws, the old token stays
    // in place, so the next call tries again with the same refresh token. The new token is
    // returned even if its lifetime is shorter than the renewal margin, so one call fetches at
    // most once.
    std::string access_token() override {
        std::lock_guard lock(mutex_);
        if (!loaded_) {
            // The store is read only once per object; after that the token in memory counts, and a
            // file changed by another process goes unnoticed.
            token_ = settings_.store->load(kind_, settings_.client_id);
            if (token_ && !usable_from_store(*token_)) token_.reset();
            loaded_ = true;
        }
        if (!token_ || expiring(*token_)) {
            token_ = fetch(token_);
            keep(*token_);
        }
        return token_->access_token;
    }

    // Call this with the token the service refused, then ask access_token again. If another thread
    // has already replaced that token, the texts differ and the fresh one is kept, so several
    // refusals of one token lead to one fetch.
    bool renew(const std::string& refused) override {
        std::lock_guard lock(mutex_);
        // Setting the expiry to 0 makes expiring() true while the refresh token stays available to
        // fetch. Clearing token_ instead would force a user through a new login.
        if (token_ && token_->access_token == refused) token_->expires_at = 0;
        return true;
    }

protected:
    // Lets a login reject a saved token before its first use; a rejected one is treated as if
    // nothing had been saved.
    virtual bool usable_from_store(const SpotifyToken&) const { return true; }
    // A new token; `old` is the expired or refused one, if any.
    virtual SpotifyToken fetch(const std::optional<SpotifyToken>& old) = 0;

    // settings_.store is used without a null test, so whoever builds the settings must supply a
    // store, even one without a file.
    const SpotifyAuthSettings settings_;
    const std::string kind_;

private:
    void keep(const SpotifyToken& token) {
        try {
            settings_.store->save(kind_, settings_.client_id, token);
        } catch (const std::exception& error) {
            // The token still works for this run; only the next run logs in again.
            log().warning("Cannot save the Spotify token cache: %s", error.what());
        }
    }

    std::mutex mutex_;
    bool loaded_ = false;
    std::optional<SpotifyToken> token_;
};

class ClientCredentialsAuth final : public StoredTokenAuth {
public:
    explicit ClientCredentialsAuth(SpotifyAuthSettings settings)
        : StoredTokenAuth(std::move(settings), CLIENT_CREDENTIALS) {}

private:
    // The old token is of no use here: the client's id and secret are enough to ask for a new one
    // at any time.
    SpotifyToken fetch(const std::optional<SpotifyToken>&) override {
        TokenAnswer answer = request_token(settings_, {{"grant_type", "client_credentials"}});
        if (!answer.token) throw SpotifyError(token_failure(settings_, answer));
        return *answer.token;
    }
};

// ------------------------------------------------------------ login answer

std::mutex& hooks_mutex() {
    // A function's static is built on first use, so the hooks can be set even while other files'
    // globals are still being initialised.
    static std::mutex mutex;
    return mutex;
}

// Touch this only with hooks_mutex() held; current_hooks and set_spotify_login_hooks both do.
SpotifyLoginHooks& hooks_storage() {
    static SpotifyLoginHooks hooks;
    return hooks;
}

// Returns a copy, so that a login that waits minutes for its user does not hold the lock, and
// hooks changed meanwhile do not affect it.
SpotifyLoginHooks current_hooks() {
    std::lock_guard lock(hooks_mutex());
    return hooks_storage();
}

// Opens the address in the browser; false when no browser came up.
bool open_in_browser(const std::string& url) {
    const auto opener = start_browser(url);
    if (!opener) return false;
    const pid_t pid = *opener;

    // The opener usually returns at once; one that cannot open anything
    // says so with its exit status. One still running has found a browser.
    for (int waited = 0; waited < 40; ++waited) {
        int status = 0;
        // WNOHANG returns 0 while the opener still runs. With 40 rounds of 50 ms, it gets about 2
        // seconds to fail before it counts as a success.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The child outlives this function and must still be waited for, or it would remain as a
    // zombie once it ends.
    reap_in_background(pid);
    return true;
}

// The loopback end of the redirect: a socket on 127.0.0.1 only.
class LoopbackListener {
public:
    // On failure fd_ stays or becomes -1 and nothing is thrown; callers must test fd(), since a
    // login can still go on with a pasted address.
    explicit LoopbackListener(int port) {
        // Close-on-exec keeps the browser process that is started later from inheriting the
        // listening socket and holding the port open.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;
        // Lets a second login bind the same port while connections of the first are still in
        // TIME_WAIT.
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        // For port 0 the kernel picks a free port, and only getsockname tells which. The redirect
        // address has to name that real port.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] int port() const { return port_; }

    // Reads one request; the answer it carries when it is a GET of the
    // redirect path whose state is ours. Every browser gets a page back.
    std::optional<SpotifyLoginAnswer> serve_one(const std::string& state) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return std::nullopt;
        // A browser may open a connection and send nothing. The limit holds for each recv and
        // keeps such a connection from blocking the wait for the real answer for good.
        timeval timeout{3, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string head;
        std::array<char, 2048> buffer{};
        // Reads to the blank line that ends the headers. Since the size is tested before each read
        // of up to 2048 bytes, the text ends below 16384 + 2048. A closed or silent connection
        // ends the loop too, and what has arrived is still examined.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
            const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
            if (got <= 0) break;
            head.append(buffer.data(), static_cast<std::size_t>(got));
        }
        std::optional<SpotifyLoginAnswer> answer;
        const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
        if (line.starts_with("GET /")) {
            // Skipping 4 characters keeps the slash: "GET /?code=abc&state=s1 HTTP/1.1" gives the
            // target "/?code=abc&state=s1" and the path "/". A request for /favicon.ico has
            // another path and gets the 400 page.
            std::string_view target = line.substr(4);
            target = target.substr(0, target.find(' '));
            const std::string_view path = target.substr(0, target.find('?'));
            if (path == "/") answer = parse_login_answer(target);
        }
        // An answer without a state compares unequal as well. The state ties the redirect to this
        // login, so a page that sends the browser here with a code of its own is turned away.
        const bool ours = answer && answer->state == state;
        std::string page;
        int status = 200;
        if (ours && answer->code) {
            page = "<p>Spotify login complete. You can close this window and return to tunara.</p>";
        } else if (ours) {
            page = "<p>The Spotify login was refused. You can close this window.</p>";
        } else {
            status = 400;
            page = "<p>This is not the answer tunara is waiting for.</p>";
        }
        // MSG_NOSIGNAL on the send below matters when the browser has already hung up: without it,
        // SIGPIPE would by default end the whole process.
        const std::string reply = "HTTP/1.1 " + std::to_string(status) +
                                  (status == 200 ? " OK" : " Bad Request") +
                                  "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(client);
        if (!ours) return std::nullopt;
        return answer;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Waits for the login answer from the redirect or from pasted lines, whichever comes first. It
// keeps references to the hooks, the stream and the listener, so all three must outlive it.
class LoginWaiter {
public:
    LoginWaiter(const SpotifyLoginHooks& hooks, std::ostream& out, LoopbackListener& listener,
                std::string state)
        : hooks_(hooks), out_(out), listener_(listener), state_(std::move(state)) {}

    // The authorization code of the first answer that belongs to this login.
    std::string wait() {
        // An input stream from the hooks is read to its end first and replaces standard input.
        // These reads are outside the deadline, which starts only afterwards; if no line fits, the
        // loopback socket is the one source left.
        if (hooks_.input != nullptr) {
            for (std::string line; std::getline(*hooks_.input, line);) {
                if (auto code = take_line(line)) return *code;
            }
        }
        bool stdin_open = hooks_.input == nullptr;
        std::string pending;
        const auto deadline = Clock::now() + hooks_.answer_timeout;
        while (true) {
            // The list is rebuilt each round because standard input drops out once it is closed.
            // With the listener failed as well, nothing could ever wake the poll, hence the error.
            std::vector<pollfd> fds;
            if (listener_.fd() >= 0) fds.push_back({listener_.fd(), POLLIN, 0});
            if (stdin_open) fds.push_back({STDIN_FILENO, POLLIN, 0});
            if (fds.empty()) {
                throw SpotifyError(
                    "No Spotify login answer can arrive: the loopback address could not be opened "
                    "and no address was pasted. Log in again.");
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                throw SpotifyError("No Spotify login answer arrived in time. Log in again.");
            }
            // Waits at most one second at a time, which also keeps a long answer_timeout within
            // poll's int argument. The deadline is tested again each round.
            const int ready = ::poll(fds.data(), fds.size(),
                                     static_cast<int>(std::min<long long>(left.count(), 1000)));
            // Nothing ready and an interrupted call are treated alike: go round and let the
            // deadline decide.
            if (ready <= 0) continue;
            for (const pollfd& entry : fds) {
                if (entry.revents == 0) continue;
                if (entry.fd == listener_.fd()) {
                    // A stray request gives nothing and the wait goes on; only an answer with this
                    // login's state ends it, as a code or as the error finish throws.
                    if (auto answer = listener_.serve_one(state_)) return finish(*answer);
                    continue;
                }
                std::array<char, 4096> buffer{};
                const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
                if (got <= 0) {
                    // A closed input would be reported as ready on every poll and make the loop
                    // spin. The last line may lack its newline, so what is pending is still tried.
                    stdin_open = false;
                    if (auto code = take_line(pending)) return *code;
                    continue;
                }
                pending.append(buffer.data(), static_cast<std::size_t>(got));
                // One read may hold part of a line or several lines. Complete ones are taken off
                // the front, and the rest stays in pending for the next read.
                for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    if (auto code = take_line(line)) return *code;
                }
            }
        }
    }

private:
    // A wrong paste is explained to the user and gives nothing, so they can try again; a refusal
    // that belongs to this login throws through finish. Blank lines are passed over silently.
    std::optional<std::string> take_line(std::string_view line) {
        line = trim(line, blanks::LINE);
        if (line.empty()) return std::nullopt;
        const auto answer = parse_login_answer(line);
        if (!answer) {
            out_ << "That is not the address of a login answer; paste the whole address from the "
                    "browser's address bar.\n"
                 << std::flush;
            return std::nullopt;
        }
        if (answer->state != state_) {
            out_ << "That address belongs to another login; paste the address this login led to.\n"
                 << std::flush;
            return std::nullopt;
        }
        return finish(*answer);
    }

    // Expects an answer whose state has been checked. Without a code it carries an error, as
    // parse_login_answer returns nothing when both are missing.
    static std::string finish(const SpotifyLoginAnswer& answer) {
        if (answer.code) return *answer.code;
        throw SpotifyError("The Spotify login was refused (" + answer.error.value_or("no reason") +
                           "). Log in again and allow access.");
    }

    const SpotifyLoginHooks& hooks_;
    std::ostream& out_;
    LoopbackListener& listener_;
    const std::string state_;
};

// A login on behalf of a user: it refreshes silently as long as a refresh token works and asks the
// user only when it does not.
class UserAuth final : public StoredTokenAuth {
public:
    UserAuth(SpotifyAuthSettings settings, bool headless)
        : StoredTokenAuth(std::move(settings), AUTHORIZATION_CODE), headless_(headless) {}

private:
    bool usable_from_store(const SpotifyToken& token) const override {
        // A token saved for fewer permissions would fail on the library calls.
        const std::string granted = " " + token.scope.value_or("") + " ";
        std::string_view wanted = SPOTIFY_USER_SCOPES;
        while (!wanted.empty()) {
            const auto end = wanted.find(' ');
            // The spaces on both sides make this a whole-word match, so a granted
            // "library-read-all" does not pass for a wanted "library-read". The order of the
            // scopes does not matter, and extra granted ones do no harm.
            if (granted.find(" " + std::string(wanted.substr(0, end)) + " ") == std::string::npos) {
                return false;
            }
            wanted = end == std::string_view::npos ? std::string_view() : wanted.substr(end + 1);
        }
        return true;
    }

    SpotifyToken fetch(const std::optional<SpotifyToken>& old) override {
        // Without an earlier token, or with one that has no refresh token, the only way left is a
        // full login.
        if (old && old->refresh_token) {
            TokenAnswer answer = request_token(
                settings_, {{"grant_type", "refresh_token"}, {"refresh_token", *old->refresh_token}});
            if (answer.token) {
                // The service may keep the refresh token and leave it out.
                if (!answer.token->refresh_token) answer.token->refresh_token = old->refresh_token;
                if (!answer.token->scope) answer.token->scope = old->scope;
                return *answer.token;
            }
            // Only invalid_grant says that the refresh token itself is dead. Any other refusal
            // throws and leaves the saved login alone, so a passing fault at the service does not
            // cost the user a new login.
            if (answer.error != "invalid_grant") throw SpotifyError(token_failure(settings_, answer));
            log().warning("The saved Spotify login is no longer valid; logging in again");
            // Discarded before the login starts, so that an abandoned login does not leave the
            // dead token for the next run to try again.
            settings_.store->discard(kind_);
        }
        return login();
    }

    // Runs the whole authorization code flow and blocks until the user answers, refuses or the
    // time runs out. The caller, access_token, holds the token lock meanwhile, so other threads
    // that need a token wait for this same login.
    SpotifyToken login() {
        const SpotifyLoginHooks hooks = current_hooks();
        LoopbackListener listener(hooks.redirect_port);
        if (listener.fd() < 0) {
            log().warning("Cannot listen on 127.0.0.1:%d for the Spotify login answer; paste it instead",
                          hooks.redirect_port);
        }
        // The listener's real port comes first. If it could not listen, nobody answers at the
        // address, but the browser still shows it with the code for pasting; a configured port of
        // 0 cannot stand in an address, so the default one replaces it.
        const int port = listener.fd() >= 0 ? listener.port()
                         : hooks.redirect_port > 0 ? hooks.redirect_port
                                                   : SPOTIFY_REDIRECT_PORT;
        const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(port) + "/";
        const std::string state = random_state();
        const std::string consent = endpoint_url(Endpoint::spotify_accounts, "/authorize") + "?" +
                                    build_query({{"client_id", settings_.client_id},
                                                 {"response_type", "code"},
                                                 {"redirect_uri", redirect_uri},
                                                 {"scope", std::string(SPOTIFY_USER_SCOPES)},
                                                 {"state", state}});
        std::ostream& out = hooks.output != nullptr ? *hooks.output : std::cout;
        bool opened = false;
        if (!headless_) {
            // A hook takes the place of the real browser. Headless runs skip both and get the
            // instructions for pasting by hand.
            opened = hooks.open_browser ? hooks.open_browser(consent) : open_in_browser(consent);
        }
        if (opened) {
            out << "Opened the Spotify login page in your web browser. If it did not open, visit:\n\n    "
                << consent << "\n\nThe login completes by itself when the browser reaches "
                << redirect_uri << "; otherwise paste here the address the browser was sent to:\n";
        } else {
            out << "To log in to Spotify, open this address in a web browser and allow access:\n\n    "
                << consent << "\n\nThen paste here the address the browser was sent to (it starts with "
                << redirect_uri << "):\n";
        }
        out << std::flush;
        log().info("Waiting for the Spotify login");

        const std::string code = LoginWaiter(hooks, out, listener, state).wait();
        // OAuth requires the redirect address to be repeated exactly as it was in the consent
        // address, which is why both use the one redirect_uri string.
        TokenAnswer answer = request_token(settings_, {{"grant_type", "authorization_code"},
                                                       {"code", code},
                                                       {"redirect_uri", redirect_uri}});
        if (!answer.token) {
            if (answer.error == "invalid_grant") {
                throw SpotifyError("Spotify did not accept the login answer (" + answer.description +
                                   "). Log in again.");
            }
            throw SpotifyError(token_failure(settings_, answer));
        }
        // OAuth lets a service leave the scope out when it granted what was asked. Without this
        // line the saved token would carry no scope, and usable_from_store would reject it in the
        // next run.
        if (!answer.token->scope) answer.token->scope = std::string(SPOTIFY_USER_SCOPES);
        log().info("Logged in to Spotify");
        return *answer.token;
    }

    const bool headless_;
};

}  // namespace

// ------------------------------------------------------------ public

SpotifyTokenStore::SpotifyTokenStore(std::optional<fs::path> file) : file_(std::move(file)) {}

// Gives nothing for a store without a file and for a record that is missing or incomplete. An
// expired token is still returned, because its refresh token may be good.
std::optional<SpotifyToken> SpotifyTokenStore::load(std::string_view kind,
                                                    std::string_view client_id) const {
    if (!file_) return std::nullopt;
    std::lock_guard lock(mutex_);
    const json content = read_token_file(*file_);
    const auto record = content.find(std::string(kind));
    if (record == content.end() || !record->is_object()) return std::nullopt;
    // A token belongs to the application that asked for it, so after a change of client_id the old
    // record is ignored. A record without a client_id fails the comparison too.
    if (string_member(*record, "client_id") != std::string(client_id)) return std::nullopt;
    const auto access_token = string_member(*record, "access_token");
    const auto expires_at = record->find("expires_at");
    if (!access_token || expires_at == record->end() || !expires_at->is_number()) return std::nullopt;
    SpotifyToken token;
    token.access_token = *access_token;
    token.token_type = string_member(*record, "token_type").value_or("Bearer");
    token.refresh_token = string_member(*record, "refresh_token");
    token.scope = string_member(*record, "scope");
    // A number beyond 64 bits is held at the end of the range, and one that cannot be read as an
    // integer becomes 0, which counts as expired.
    token.expires_at = json_integer<std::int64_t>(*expires_at, OutOfRange::clamp).value_or(0);
    return token;
}

// Replaces the record of this kind only. A failure to write is thrown on; StoredTokenAuth::keep
// catches it and logs a warning.
void SpotifyTokenStore::save(std::string_view kind, std::string_view client_id,
                             const SpotifyToken& token) {
    if (!file_) return;
    std::lock_guard lock(mutex_);
    // The file holds one record for each kind of login, so it is read again and written whole;
    // writing only the new record would lose the other login. The lock covers both steps for
    // threads sharing this store, not for other processes.
    json content = read_token_file(*file_);
    content[std::string(kind)] = token_record(client_id, token);
    // Mode 0600 keeps the file to its owner, as it holds access and refresh tokens in plain text.
    write_spotify_file(*file_, json_text(content), 0600);
}

void SpotifyTokenStore::discard(std::string_view kind) {
    if (!file_) return;
    std::lock_guard lock(mutex_);
    json content = read_token_file(*file_);
    // Nothing was saved under this kind, so the file is left untouched, and none is created.
    if (content.erase(std::string(kind)) == 0) return;
    try {
        write_spotify_file(*file_, json_text(content), 0600);
    } catch (const std::exception& error) {
        log().warning("Cannot update the Spotify token cache: %s", error.what());
    }
}

std::unique_ptr<SpotifyAuth> make_given_token_auth(std::string token) {
    return std::make_unique<GivenTokenAuth>(std::move(token));
}

std::unique_ptr<SpotifyAuth> make_client_credentials_auth(SpotifyAuthSettings settings) {
    return std::make_unique<ClientCredentialsAuth>(std::move(settings));
}

std::unique_ptr<SpotifyAuth> make_user_auth(SpotifyAuthSettings settings, bool headless) {
    return std::make_unique<UserAuth>(std::move(settings), headless);
}

// Applies to logins that start afterwards; one already running keeps the copy it took.
void set_spotify_login_hooks(SpotifyLoginHooks hooks) {
    std::lock_guard lock(hooks_mutex());
    hooks_storage() = std::move(hooks);
}

void reset_spotify_login_hooks() { set_spotify_login_hooks(SpotifyLoginHooks{}); }

// Reads a whole redirect address, a request target or a bare query string. It does not judge the
// state, which may be missing; comparing it is left to the callers.
std::optional<SpotifyLoginAnswer> parse_login_answer(std::string_view address) {
    address = trim(address, blanks::LINE);
    // The fragment goes first, or it would stick to the last value: "/?code=abc&state=s1#x" must
    // give the state "s1", not "s1#x".
    address = address.substr(0, address.find('#'));
    const auto question = address.find('?');
    const std::string_view query = question == std::string_view::npos ? address : address.substr(question + 1);
    SpotifyLoginAnswer answer;
    for (const auto& [key, value] : parse_query_string(query)) {
        // The first value of a repeated key wins, so a second code or state appended to the
        // address cannot replace it.
        if (key == "code" && !answer.code) answer.code = value;
        if (key == "error" && !answer.error) answer.error = value;
        if (key == "state" && !answer.state) answer.state = value;
    }
    if (!answer.code && !answer.error) return std::nullopt;
    return answer;
}

}  // namespace tunara
