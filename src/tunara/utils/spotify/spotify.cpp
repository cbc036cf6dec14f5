/*
 * Answers Spotify Web API queries through one process-wide client. The operations turn IDs or page
 * links into a path and hand it to Impl::get, which looks in the response cache, joins a request
 * already under way for the same key, or calls Impl::fetch. fetch loops over token, HTTP request
 * and status until it has a JSON answer or throws. Threads share the cache, the table of running
 * requests and the rate gate. init must succeed before instance is called, and a changed retry
 * policy takes effect with the next fetch, since a running one keeps its copy.
 */
#include "tunara/utils/spotify/spotify.hpp"
#include "tunara/utils/spotify/detail/spotify_answers.hpp"

#include "tunara/net/endpoints.hpp"
#include "tunara/types/options.hpp"
#include "tunara/net/http.hpp"
#include "tunara/net/url.hpp"
#include "tunara/utils/config/config.hpp"
#include "tunara/utils/logging/logging.hpp"
#include "tunara/utils/spotify/spotify_auth.hpp"
#include "tunara/utils/spotify/spotify_cache.hpp"
#include "tunara/utils/spotify/spotify_links.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/base/stop.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <charconv>
#include <cmath>
#include <exception>

namespace tunara {
namespace {

using json = nlohmann::ordered_json;

Logger& log() {
    static Logger& logger = get_logger("tunara.utils.spotify");
    return logger;
}

std::mutex& policy_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Must be touched only with policy_mutex held; the function-local static is built on first use, so
// it does not depend on the initialization order of other files.
SpotifyRetryPolicy& policy_storage() {
    static SpotifyRetryPolicy policy;
    return policy;
}

std::mutex& instance_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<SpotifyClient>& instance_storage() {
    static std::unique_ptr<SpotifyClient> client;
    return client;
}

// Lets instance() find the client without taking instance_mutex. instance_storage() owns the
// object; this pointer is set after construction and cleared before destruction.
std::atomic<SpotifyClient*> current_instance{nullptr};

// 404 is listed because it may be retried too, but fetch counts it apart from the others and with
// its own limit.
bool is_retried_status(long status) {
    return status == 429 || status == 500 || status == 502 || status == 503 || status == 504 ||
           status == 404;
}

// Returns an empty string for statuses without advice, such as 418, and fail then leaves the
// sentence out. Server errors from 500 up share one text.
std::string status_advice(long status) {
    switch (status) {
        case 400: return "The link or ID may be malformed.";
        case 401:
            return "The access token was refused; check client_id and client_secret in the settings "
                   "(or the auth token given).";
        case 403:
            return "This app or user is not allowed to read it (Spotify limits what some apps may "
                   "read, such as playlists the user does not own).";
        case 404: return "It does not exist or is not available to this app.";
        case 429: return "Spotify is limiting this app's requests; try again later.";
        default:
            return status >= 500 ? "Spotify is having trouble; try again later." : std::string();
    }
}

using detail::api_error;
using detail::ApiError;

}  // namespace

// Reads both shapes an error body can have: {"error": "text"} fills only the message, {"error":
// {"message": ..., "reason": ...}} fills what it holds as strings. A body that is not a JSON
// object leaves both fields empty, so callers can use the result without checking the body first.
ApiError detail::api_error(const std::string& body) {
    ApiError out;
    const json parsed = parse_outside_json_or_discarded<json>(body);
    if (!parsed.is_object()) return out;
    const auto error = parsed.find("error");
    if (error == parsed.end()) return out;
    if (error->is_string()) {
        out.message = error->get<std::string>();
    } else if (error->is_object()) {
        if (auto m = error->find("message"); m != error->end() && m->is_string()) out.message = m->get<std::string>();
        if (auto r = error->find("reason"); r != error->end() && r->is_string()) out.reason = r->get<std::string>();
    }
    return out;
}

namespace {

// Retry-After in seconds; a fraction is accepted, dates are not.
std::optional<std::chrono::milliseconds> retry_after(const HttpResponse& response) {
    const auto header = response.header("Retry-After");
    if (!header) return std::nullopt;
    double seconds = 0;
    const char* first = header->data();
    const char* last = first + header->size();
    const auto [end, ec] = std::from_chars(first, last, seconds);
    // The whole header must be a number: "12abc" stops before the end and is refused. from_chars
    // also accepts "inf" and "nan", which could not be turned into milliseconds, hence the
    // isfinite test.
    if (ec != std::errc{} || end != last || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
    // Rounded up so that the wait is never shorter than asked: 0.0004 seconds is 0.4 ms and
    // becomes 1 ms, not 0.
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
}

std::string seconds_text(std::chrono::milliseconds wait) {
    // Dividing by 1000.0 keeps the fraction, so 1500 ms reads as 1.5 seconds and not as 1.
    const double seconds = static_cast<double>(wait.count()) / 1000.0;
    return percent_format("%s", {LogArg(seconds)});
}

// The scheme, host and port of a link ("https://api.spotify.com").
std::optional<std::string> origin_of(std::string_view link) {
    const auto parts = parse_url(link);
    if (!parts) return std::nullopt;
    std::string origin = parts->scheme + "://" + parts->host;
    if (parts->port) origin += ":" + std::to_string(*parts->port);
    return origin;
}

// The window in which a client sends nothing, shared by every thread that
// calls the Web API through it: once Spotify has refused one request with a
// Retry-After, every other request would be refused too, and each refusal
// costs an attempt of the request and lengthens the service's limit.
class RateGate {
public:
    // Nothing is sent before `until` (or a later moment already set).
    void close_until(std::chrono::steady_clock::time_point until) {
        std::lock_guard lock(mutex_);
        // The later moment wins: if one thread was told to wait 30 seconds and another 5, the gate
        // stays closed for the 30.
        open_at_ = std::max(open_at_, until);
    }

    // Waits until the gate is open, also when it closes again meanwhile;
    // false when `stop` is requested first.
    bool wait_open(const std::stop_token& stop) {
        while (true) {
            std::chrono::steady_clock::time_point until;
            {
                // Held only while the time is copied. Sleeping under the lock would block
                // close_until and every other waiter.
                std::lock_guard lock(mutex_);
                until = open_at_;
            }
            if (std::chrono::steady_clock::now() >= until) return !stop.stop_requested();
            // After a full wait the loop reads the time again, because another thread may have
            // moved it further out in the meantime.
            if (!wait_unless_stopped(until, stop)) return false;
        }
    }

private:
    std::mutex mutex_;
    // Starts at the clock's epoch, which has passed, so a new client's gate is open.
    std::chrono::steady_clock::time_point open_at_{};
};

}  // namespace

void set_spotify_retry_policy(const SpotifyRetryPolicy& policy) {
    std::lock_guard lock(policy_mutex());
    policy_storage() = policy;
}

// Hands out a copy made under the lock, so a caller keeps one consistent set of limits even if the
// policy is replaced while it works.
SpotifyRetryPolicy spotify_retry_policy() {
    std::lock_guard lock(policy_mutex());
    return policy_storage();
}

// settings and auth are filled in by the constructor and settings is only read afterwards, without
// a lock. cache and in_flight belong together under cache_mutex, while the gate has a mutex of its
// own.
struct SpotifyClient::Impl {
    SpotifyClientSettings settings;
    std::unique_ptr<SpotifyAuth> auth;
    RateGate gate;

    mutable std::mutex cache_mutex;
    // Finished answers by cache key, possibly preloaded from the cache file. Entries are added or
    // overwritten but not removed, so the map grows for as long as the client lives.
    std::map<std::string, JsonPtr> cache;
    // Requests on their way, by cache key: a second caller that misses the
    // same key waits for the first answer instead of asking again, so a
    // playlist full of one album's tracks fetches that album once.
    std::map<std::string, std::shared_future<JsonPtr>> in_flight;

    // path: relative to the API base ("tracks/ID") or, for next pages, a
    // whole link. params: the query in the order it is sent; null values
    // take part in the cache key only.
    JsonPtr get(const std::string& path, const json& params = json::object());
    // Sends the request with its retries and knows nothing of the cache. `what` names the request
    // in logs and errors; for whole links get passes the redacted form.
    JsonPtr fetch(const std::string& url, const HttpFields& params, const std::string& what);
    [[noreturn]] void fail(const HttpResponse& response, const std::string& what);
};

namespace {

// Shared by the three places where a stop request can end a query: waiting for another caller's
// answer, waiting at the gate and pausing between attempts.
[[noreturn]] void stopped(const std::string& what) {
    throw StopRequested("Asking Spotify for " + what +
                        " was given up: the work it was for was stopped.");
}

// Waits between attempts; the calling thread's stop request ends the call.
void pause(std::chrono::milliseconds wait, const std::stop_token& stop, const std::string& what) {
    if (!wait_unless_stopped(wait, stop)) stopped(what);
}

}  // namespace

// With the cache on, a call takes one of three ways: return the stored answer, wait for the caller
// already asking, or register itself in in_flight and fetch. With no_cache it goes straight to
// fetch, and identical calls made at the same time each send their own request.
JsonPtr SpotifyClient::Impl::get(const std::string& path, const json& params) {
    const bool use_cache = !settings.no_cache;
    std::string key;
    std::promise<JsonPtr> answer;
    if (use_cache) {
        key = spotify_cache_key(params, path);
        std::shared_future<JsonPtr> pending;
        {
            // The cache lookup, the in_flight lookup and the registration share one lock. If it
            // were released between them, two callers could both miss and both send the request.
            std::lock_guard lock(cache_mutex);
            if (auto found = cache.find(key);
                found != cache.end() && found->second && !found->second->is_null()) {
                return found->second;
            }
            if (auto running = in_flight.find(key); running != in_flight.end()) {
                pending = running->second;
            } else {
                // From here on this call owes the others a result: both ways out of the fetch
                // below must settle the promise and erase the key, or later callers would find a
                // request that has already ended.
                in_flight.emplace(key, answer.get_future().share());
            }
        }
        if (pending.valid()) {
            // The lock is not held while waiting; a failure of the first
            // request reaches every caller that waited for it. The first
            // caller may be another job's, waiting out a rate limit its own
            // stop request does not end: this caller's stop ends its wait.
            const std::stop_token stop = current_stop_token();
            // A shared_future cannot be woken by a stop token, so the wait is cut into slices of
            // 20 ms with a look at the token after each. A thread without a possible stop skips
            // the loop and simply blocks in get().
            while (stop.stop_possible() &&
                   pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
                if (stop.stop_requested())
                    stopped(path.find("://") != std::string::npos ? redact_url(path) : path);
            }
            return pending.get();
        }
    }

    const bool whole_link = path.find("://") != std::string::npos;
    HttpFields query;
    for (auto it = params.begin(); it != params.end(); ++it) {
        if (it->is_null()) continue;
        // Strings go out as they are, since dump() would put quotes around them; other values use
        // their JSON text, so 50 becomes "50" and true becomes "true".
        query.emplace_back(it.key(), it->is_string() ? it->get<std::string>() : it->dump());
    }
    const std::string url = whole_link ? path : endpoint_url(Endpoint::spotify_api, "/" + path);
    JsonPtr response;
    try {
        response = fetch(url, query, whole_link ? redact_url(path) : path);
    } catch (...) {
        if (use_cache) {
            // Wakes the waiting callers with the same exception. The key is erased and nothing is
            // cached, so a later call for it asks Spotify again instead of repeating the old
            // failure.
            answer.set_exception(std::current_exception());
            std::lock_guard lock(cache_mutex);
            in_flight.erase(key);
        }
        throw;
    }
    if (use_cache) {
        answer.set_value(response);
        std::lock_guard lock(cache_mutex);
        // Stored and erased under one lock, so another caller finds the key in the cache or in
        // flight and never in neither. A null answer is not stored, and the next call fetches
        // again.
        if (response) cache[key] = response;
        in_flight.erase(key);
    }
    return response;
}

// Each kind of failure has its own counter, so a lost connection does not use up the repeats
// allowed for a server error. Every retry starts the loop afresh, passing the gate and fetching
// the token again, because both may have changed during a wait.
JsonPtr SpotifyClient::Impl::fetch(const std::string& url, const HttpFields& params,
                                   const std::string& what) {
    const SpotifyRetryPolicy policy = spotify_retry_policy();
    // Counts attempts, not repeats: a setting of 3 allows two failures and throws on the third.
    // Zero or a negative value still gives one attempt.
    const int connection_attempts = std::max(1, settings.max_retries);
    int connection_failures = 0;
    int status_repeats = 0;
    int not_found_repeats = 0;
    int empty_bodies = 0;
    bool renewed = false;
    const auto backoff = [&policy](int repeat) -> std::chrono::milliseconds {
        // Doubles with each repeat: 1, 2, 4 and 8 times the base for repeats 1 to 4. The shift is
        // capped at 16, a factor of 65536, to keep it within the range of long.
        return policy.backoff * (1L << std::min(repeat - 1, 16));
    };

    const std::stop_token stop = current_stop_token();
    while (true) {
        if (!gate.wait_open(stop)) stopped(what);
        const std::string token = auth->access_token();
        HttpRequest request;
        request.url = url;
        request.params = params;
        request.headers = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
        request.timeout = policy.timeout;

        HttpResponse response;
        try {
            response = http_request(request);
        } catch (const HttpError& error) {
            const bool transient = error.kind() == HttpErrorKind::timeout ||
                                   error.kind() == HttpErrorKind::connection;
            // Only timeouts and connection errors can pass by themselves; any other transport
            // error is rethrown at once, without being counted.
            if (!transient || ++connection_failures >= connection_attempts) throw;
            log().debug("Asking Spotify for %s failed (%s); trying again", what, error.what());
            pause(backoff(connection_failures), stop, what);
            continue;
        }

        const long status = response.status;
        // The refused token is handed to renew, and the next round picks up whatever
        // access_token() then returns. One renewal is allowed per fetch: a second 401, or a
        // renewal that reports false, falls through to fail.
        if (status == 401 && !renewed && auth->renew(token)) {
            renewed = true;
            continue;
        }
        if (status == 429) {
            const ApiError error = api_error(response.body);
            const auto asked = retry_after(response);
            // Checked before any retry, because waiting a few seconds does not bring back a
            // used-up quota.
            if (error.reason == "QUOTA_EXCEEDED") {
                throw SpotifyError("Spotify's request quota for this app is used up (asking for " +
                                       what + "); try again later.",
                                   429);
            }
            // A wait beyond the policy's limit fails at once rather than holding the thread. With
            // a limit of 60 seconds, a Retry-After of 60 is still waited out and one of 61 throws.
            if (asked && *asked > policy.max_retry_after) {
                throw SpotifyError("Spotify is limiting this app's requests and asks to wait " +
                                       seconds_text(*asked) + " seconds before asking for " + what +
                                       " again; try again later.",
                                   429);
            }
            // This counter is shared with the server errors below: with status_retries at 3, one
            // 503 followed by two 429 answers uses them up.
            if (status_repeats < policy.status_retries) {
                ++status_repeats;
                const std::chrono::milliseconds wait = asked ? *asked : backoff(status_repeats);
                log().warning("Spotify rate limit reached: waiting %s seconds before asking for %s again",
                              seconds_text(wait), what);
                if (asked) {
                    // The wait happens at the gate, with every other request.
                    gate.close_until(std::chrono::steady_clock::now() + wait);
                } else {
                    // Without a Retry-After there is no moment the other threads could be held to,
                    // so only this thread backs off and the gate stays open.
                    pause(wait, stop, what);
                }
                continue;
            }
            fail(response, what);
        }
        if (is_retried_status(status)) {
            // A reference, so the increment below reaches the counter that was chosen. Once the
            // repeats are used up, the status goes on to the general failure check.
            int& repeats = status == 404 ? not_found_repeats : status_repeats;
            const int allowed = status == 404 ? policy.not_found_retries : policy.status_retries;
            if (repeats < allowed) {
                ++repeats;
                log().debug("Spotify answered %d for %s; trying again", status, what);
                pause(backoff(repeats), stop, what);
                continue;
            }
        }
        if (!response.ok()) fail(response, what);

        json body = parse_outside_json_or_discarded<json>(response.body);
        if (body.is_discarded()) {
            // With empty_body_retries at 2, the third unreadable body throws. These repeats follow
            // at once, without a pause.
            if (++empty_bodies > policy.empty_body_retries) {
                throw SpotifyError("Spotify answered without a JSON body when asked for " + what +
                                   ", " + std::to_string(empty_bodies) +
                                   " times in a row; try again later.");
            }
            log().debug("Spotify answered without a JSON body for %s; asking again", what);
            continue;
        }
        // A body holding the JSON value null is a valid answer without content. It becomes a null
        // pointer, which get passes on but does not cache.
        if (body.is_null()) return nullptr;
        return std::make_shared<const json>(std::move(body));
    }
}

// Builds the message from parts that may be missing. Status 404 with the message "No such id" ends
// in "status 404 (No such id). It does not exist or is not available to this app." The status also
// goes into the exception, where playlist_items reads it.
void SpotifyClient::Impl::fail(const HttpResponse& response, const std::string& what) {
    const ApiError error = api_error(response.body);
    std::string message = "Spotify could not answer the request for " + what + ": status " +
                          std::to_string(response.status);
    if (!error.message.empty()) message += " (" + error.message + ")";
    message += ".";
    if (const std::string advice = status_advice(response.status); !advice.empty()) {
        message += " " + advice;
    }
    throw SpotifyError(message, static_cast<int>(response.status));
}

// ------------------------------------------------------------ instance

SpotifyClientSettings client_settings(const SpotifyOptions& options) {
    return SpotifyClientSettings{
        .client_id = options.client_id,
        .client_secret = options.client_secret,
        .user_auth = options.user_auth,
        .no_cache = options.no_cache,
        .headless = options.headless,
        .max_retries = options.max_retries,
        .use_cache_file = options.use_cache_file,
        .auth_token = options.auth_token,
        .cache_path = options.cache_path,
    };
}

SpotifyClient::SpotifyClient(const SpotifyClientSettings& settings)
    : impl_(std::make_unique<Impl>()) {
    impl_->settings = settings;
    const SpotifyRetryPolicy policy = spotify_retry_policy();

    std::optional<std::filesystem::path> token_file;
    // With no_cache the path stays unset, so the token store gets no file. Otherwise an explicit,
    // non-empty cache_path wins over the default location.
    if (!settings.no_cache) {
        token_file = (settings.cache_path && !settings.cache_path->empty())
                         ? std::filesystem::path(*settings.cache_path)
                         : get_cache_path();
    }
    SpotifyAuthSettings auth;
    auth.client_id = settings.client_id;
    auth.client_secret = settings.client_secret;
    auth.store = std::make_shared<SpotifyTokenStore>(token_file);
    auth.max_retries = settings.max_retries;
    auth.timeout = policy.timeout;

    // The order sets the precedence: a given token overrides user_auth, and the app's own
    // credentials are used when neither is set. An empty token counts as not given.
    if (settings.auth_token && !settings.auth_token->empty()) {
        impl_->auth = make_given_token_auth(*settings.auth_token);
    } else if (settings.user_auth) {
        impl_->auth = make_user_auth(std::move(auth), settings.headless);
    } else {
        impl_->auth = make_client_credentials_auth(std::move(auth));
    }

    if (settings.use_cache_file) {
        // Needs no lock, since no other thread can know the object while it is being constructed.
        impl_->cache = load_spotify_cache_file(get_spotify_cache_path());
    }
}

SpotifyClient::~SpotifyClient() = default;

SpotifyClient& SpotifyClient::init(const SpotifyClientSettings& settings) {
    std::lock_guard lock(instance_mutex());
    if (instance_storage()) throw SpotifyError("A spotify client has already been initialized");
    // If the constructor throws, the storage stays empty and init can be called again. After a
    // success, a second call is refused.
    instance_storage().reset(new SpotifyClient(settings));
    // Release here pairs with acquire in instance(): a thread that sees the pointer also sees the
    // finished client behind it.
    current_instance.store(instance_storage().get(), std::memory_order_release);
    return *instance_storage();
}

SpotifyClient& SpotifyClient::instance() {
    SpotifyClient* client = current_instance.load(std::memory_order_acquire);
    if (client == nullptr) {
        throw SpotifyError(
            "Spotify client not created. Call SpotifyClient.init(client_id, client_secret, "
            "user_auth, cache_path, no_cache, open_browser) first.");
    }
    return *client;
}

void SpotifyClient::reset_for_testing() {
    std::lock_guard lock(instance_mutex());
    // Cleared first, so that instance() throws instead of returning a client about to be
    // destroyed. References handed out earlier become invalid, so no thread may still be using the
    // client.
    current_instance.store(nullptr, std::memory_order_release);
    instance_storage().reset();
}

bool SpotifyClient::user_auth() const { return impl_->settings.user_auth; }
bool SpotifyClient::no_cache() const { return impl_->settings.no_cache; }
int SpotifyClient::max_retries() const { return impl_->settings.max_retries; }
bool SpotifyClient::use_cache_file() const { return impl_->settings.use_cache_file; }

// Tells whether album() could be answered without a new request, because the answer is stored or
// on its way. A request still running may yet fail, so true is no promise of a result.
bool SpotifyClient::album_at_hand(std::string_view album) const {
    if (impl_->settings.no_cache) return false;
    // Must match the key get builds for album(): the same path and an empty parameter object,
    // which is get's default.
    const std::string key = spotify_cache_key(json::object(), "albums/" + spotify_id(album, "album"));
    std::lock_guard lock(impl_->cache_mutex);
    const auto found = impl_->cache.find(key);
    return (found != impl_->cache.end() && found->second && !found->second->is_null()) ||
           impl_->in_flight.contains(key);
}

std::map<std::string, JsonPtr> SpotifyClient::cache() const {
    std::lock_guard lock(impl_->cache_mutex);
    // A copy of the map taken under the lock; requests finishing later do not show up in it. The
    // answers themselves are shared, not duplicated.
    return impl_->cache;
}

// ------------------------------------------------------------ operations

JsonPtr SpotifyClient::track(std::string_view track) {
    return impl_->get("tracks/" + spotify_id(track, "track"));
}

JsonPtr SpotifyClient::artist(std::string_view artist) {
    return impl_->get("artists/" + spotify_id(artist, "artist"));
}

JsonPtr SpotifyClient::album(std::string_view album) {
    return impl_->get("albums/" + spotify_id(album, "album"));
}

JsonPtr SpotifyClient::album_tracks(std::string_view album) {
    return impl_->get("albums/" + spotify_id(album, "album") + "/tracks");
}

JsonPtr SpotifyClient::artist_albums(std::string_view artist, std::string_view album_type) {
    json params = json::object();
    params["include_groups"] = std::string(album_type);
    return impl_->get("artists/" + spotify_id(artist, "artist") + "/albums", params);
}

JsonPtr SpotifyClient::playlist(std::string_view playlist) {
    return impl_->get("playlists/" + spotify_id(playlist, "playlist"));
}

JsonPtr SpotifyClient::playlist_items(std::string_view playlist) {
    const std::string path = "playlists/" + spotify_id(playlist, "playlist");
    try {
        return impl_->get(path + "/items");
    } catch (const SpotifyError& error) {
        // Only a refusal or a missing path leads to the older form. For a 404, fetch has already
        // used up its own repeats by then.
        if (error.status() != 403 && error.status() != 404) throw;
        // Services and mirrors that still speak the older form answer at the
        // older path, in the shape the item reader also takes. When that is
        // refused too, the newer path's answer is the one to report.
        const std::exception_ptr refusal = std::current_exception();
        try {
            return impl_->get(path + "/tracks");
        } catch (const SpotifyError&) {
            std::rethrow_exception(refusal);
        }
    }
}

JsonPtr SpotifyClient::current_user_saved_tracks() { return impl_->get("me/tracks"); }

JsonPtr SpotifyClient::search(std::string_view query, std::string_view type) {
    // Refused before anything is sent, so a wrong type costs no request.
    if (type != "track" && type != "album" && type != "playlist" && type != "artist") {
        throw SpotifyError("Cannot search Spotify for items of type '" + std::string(type) + "'");
    }
    json params = json::object();
    params["q"] = std::string(query);
    params["type"] = std::string(type);
    return impl_->get("search", params);
}

JsonPtr SpotifyClient::user_playlists(std::string_view user) {
    // The user ID is escaped because it becomes part of the path, where a "/" or "?" would change
    // its meaning.
    return impl_->get("users/" + url_encode(spotify_id(user, "user")) + "/playlists");
}

JsonPtr SpotifyClient::current_user_playlists() { return impl_->get("me/playlists"); }

JsonPtr SpotifyClient::me() { return impl_->get("me"); }

JsonPtr SpotifyClient::current_user_saved_albums() { return impl_->get("me/albums"); }

JsonPtr SpotifyClient::current_user_followed_artists() {
    json params = json::object();
    params["type"] = "artist";
    return impl_->get("me/following", params);
}

// Returns null when there is no further page: the link is absent or, as on a last page, null.
// Otherwise the link goes whole through get and is cached under its full text.
JsonPtr SpotifyClient::next(const json& page) {
    const json* holder = &page;
    // Followed artists arrive with their page wrapped in an "artists" object, so the link is
    // looked for one level down when the top level has none.
    if (page.is_object() && !page.contains("next") && page.contains("artists")) holder = &page["artists"];
    if (!holder->is_object()) return nullptr;
    const auto link = holder->find("next");
    if (link == holder->end() || !link->is_string()) return nullptr;
    const std::string next_link = link->get<std::string>();

    // The access token goes only where the Web API lives.
    const auto origin = origin_of(next_link);
    const auto api_origin = origin_of(endpoint_url(Endpoint::spotify_api));
    if (!origin || (origin != api_origin && *origin != "https://api.spotify.com")) {
        throw SpotifyError("Spotify gave a next-page link outside its Web API (" +
                           redact_url(next_link) + "); it was not followed.");
    }
    return impl_->get(next_link);
}

}  // namespace tunara
