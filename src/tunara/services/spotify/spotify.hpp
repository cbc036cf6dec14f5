#pragma once
// The process-wide Spotify Web API client and its response cache.
//
// Responses are shared, read-only JSON documents: a cached response is handed
// to every caller that asks for the same request, and nobody may change it.
// A null pointer stands for a missing answer; callers treat it as failure
// with their own message.

#include "tunara/base/json_ptr.hpp"
#include "tunara/errors.hpp"
#include "tunara/services/spotify/spotify_error.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tunara {

struct SpotifyClientSettings {
    std::string client_id;
    std::string client_secret;
    bool user_auth = false;
    bool no_cache = false;
    bool headless = false;
    int max_retries = 3;
    bool use_cache_file = false;
    std::optional<std::string> auth_token{};
    std::optional<std::string> cache_path{};  // token cache; empty: the default one
};

struct SpotifyOptions;
// The client settings that a settings record asks for, all nine of them: what
// the entry point, the web start-up and the library facade pass to init.
SpotifyClientSettings client_settings(const SpotifyOptions& options);

// How the client's transport waits and repeats. The defaults suit the real
// service; tests shorten the waits.
struct SpotifyRetryPolicy {
    // Repeats of an answer with status 429, 500, 502, 503 or 504.
    int status_retries = 3;
    // Repeats of a 404 answer: it is rarely passing, so it gets one.
    int not_found_retries = 1;
    // The first wait between attempts, doubled for each further one.
    std::chrono::milliseconds backoff{500};
    // The longest wait a 429 answer's Retry-After may ask for; a longer one
    // fails the call at once instead of stalling the run.
    std::chrono::milliseconds max_retry_after{60000};
    // Repeats of a success answer that has no JSON body.
    int empty_body_retries = 5;
    // The limit of one request.
    std::chrono::milliseconds timeout{15000};
};

// The policy of every call from now on (process-wide).
void set_spotify_retry_policy(const SpotifyRetryPolicy& policy);
[[nodiscard]] SpotifyRetryPolicy spotify_retry_policy();

class SpotifyClient {
public:
    // Creates the one instance; a second call fails with SpotifyError.
    static SpotifyClient& init(const SpotifyClientSettings& settings);
    // The one instance; before init fails with SpotifyError.
    static SpotifyClient& instance();
    // Drops the instance, so that a test or an embedding program can create
    // another. No call of the old instance may still be running.
    static void reset_for_testing();

    [[nodiscard]] bool user_auth() const;
    [[nodiscard]] bool no_cache() const;
    [[nodiscard]] int max_retries() const;
    [[nodiscard]] bool use_cache_file() const;

    // The Web API operations. Each takes a web-player link, a URI or a bare ID
    // where it takes an item. HTTP errors left after the retries raise
    // SpotifyError with a message a user can act on.
    //
    // A 429 answer with a Retry-After closes the client for that long: every
    // thread's request, the refused one's repeat and those that start
    // meanwhile, waits until then before it is sent. The waits (that one and
    // the pauses between repeats) end as soon as the calling thread's stop
    // request (base/stop.hpp) is made, and the call raises StopRequested.
    JsonPtr track(std::string_view track);
    JsonPtr artist(std::string_view artist);
    JsonPtr album(std::string_view album);
    JsonPtr album_tracks(std::string_view album);
    JsonPtr artist_albums(std::string_view artist, std::string_view album_type = "album,single");
    JsonPtr playlist(std::string_view playlist);
    JsonPtr playlist_items(std::string_view playlist);
    JsonPtr current_user_saved_tracks();
    // Item type "track", "album", "playlist" or "artist".
    JsonPtr search(std::string_view query, std::string_view type = "track");
    JsonPtr user_playlists(std::string_view user);
    JsonPtr current_user_playlists();
    JsonPtr me();
    JsonPtr current_user_saved_albums();
    JsonPtr current_user_followed_artists();
    // The page after a page object (its "next" link); null when there is none.
    // Followed-artist pages keep their "artists" wrapper.
    JsonPtr next(const nlohmann::ordered_json& page);

    // Whether album(album) would answer without a request of its own: its
    // answer is in the response cache or on its way. Never without the cache.
    [[nodiscard]] bool album_at_hand(std::string_view album) const;

    // A copy of the response cache: cache key to response.
    [[nodiscard]] std::map<std::string, JsonPtr> cache() const;

    ~SpotifyClient();
    SpotifyClient(const SpotifyClient&) = delete;
    SpotifyClient& operator=(const SpotifyClient&) = delete;

    struct Impl;

private:
    explicit SpotifyClient(const SpotifyClientSettings& settings);
    std::unique_ptr<Impl> impl_;
};

// Writes the track entries of a response cache to the cache file.
void save_spotify_cache(const std::map<std::string, JsonPtr>& cache);

}  // namespace tunara
