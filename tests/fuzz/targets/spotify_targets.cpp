// Spotify: the response cache and token cache files, the Web API's answers
// as the song and collection readers take them from the client, and the
// accounts service's token answers.
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/url.hpp"
#include "tunara/types/album.hpp"
#include "tunara/types/artist.hpp"
#include "tunara/types/playlist.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/types/saved.hpp"
#include "tunara/types/song_json.hpp"
#include "tunara/config/config.hpp"
#include "tunara/search/search.hpp"
#include "tunara/services/spotify/detail/spotify_answers.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "tunara/services/spotify/spotify_auth.hpp"
#include "tunara/services/spotify/spotify_cache.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr std::string_view CLIENT_ID = "fuzzclient0123456789abcdef012345";

// The cache key of a request written as the client sends it: a path below
// the API base with its query ("search?q=x&type=track"), or a whole link.
std::string request_key(const std::string& request) {
    if (request.find("://") != std::string::npos) return spotify_cache_key(json::object(), request);
    const auto question = request.find('?');
    json params = json::object();
    if (question != std::string::npos) {
        for (auto& [name, value] :
             parse_query_string(std::string_view(request).substr(question + 1))) {
            params[name] = value;
        }
    }
    return spotify_cache_key(params, request.substr(0, question));
}

// Every "next" link anywhere in the answers, so that each can be given an
// answer: a link the cache cannot answer would be asked of the real host.
void collect_next_links(const json& root, std::vector<std::string>& links) {
    std::vector<const json*> pending{&root};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        if (value->is_object()) {
            for (auto it = value->begin(); it != value->end(); ++it) {
                if (it.key() == "next" && it->is_string()) links.push_back(it->get<std::string>());
                pending.push_back(&*it);
            }
        } else if (value->is_array()) {
            for (const auto& element : *value) pending.push_back(&element);
        }
    }
}

// The client's start-up and its end, around one lookup.
class FuzzSpotifyClient {
public:
    FuzzSpotifyClient()
        : api_(endpoint_url(Endpoint::spotify_api)), policy_(spotify_retry_policy()) {
        SpotifyClient::reset_for_testing();
        // Requests that miss the cache fail at once, before any connection:
        // the transfer library takes no links of this scheme.
        set_endpoint_url(Endpoint::spotify_api, "fuzz://nowhere/v1");
        SpotifyRetryPolicy policy;
        policy.status_retries = 0;
        policy.not_found_retries = 0;
        policy.backoff = std::chrono::milliseconds(0);
        policy.empty_body_retries = 0;
        set_spotify_retry_policy(policy);
        SpotifyClient::init({.client_id = std::string(CLIENT_ID),
                             .client_secret = std::string(CLIENT_ID),
                             .user_auth = true,
                             .headless = true,
                             .max_retries = 1,
                             .use_cache_file = true,
                             .auth_token = "fuzz-token",
                             .cache_path = (fuzz_folder() / "token-cache").string()});
    }
    ~FuzzSpotifyClient() {
        SpotifyClient::reset_for_testing();
        set_endpoint_url(Endpoint::spotify_api, api_);
        set_spotify_retry_policy(policy_);
    }
    FuzzSpotifyClient(const FuzzSpotifyClient&) = delete;
    FuzzSpotifyClient& operator=(const FuzzSpotifyClient&) = delete;

private:
    const std::string api_;
    const SpotifyRetryPolicy policy_;
};

bool starts_with(const std::string& text, std::string_view prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The songs of the item as the query resolution finds them: a track by a
// full lookup, a collection's songs as its listing gives them.
std::vector<Song> look_up(const std::string& item) {
    for (const std::string_view type : {"album", "playlist", "artist"}) {
        const std::string prefix = std::string(type) + ": ";
        if (!starts_with(item, prefix)) continue;
        const std::string link = find_song_list_url(type, item.substr(prefix.size()));
        if (type == "album") return Album::from_url(link, false).songs;
        if (type == "playlist") return Playlist::from_url(link, false).songs;
        return Artist::from_url(link, false).songs;
    }
    if (item.find("/track/") != std::string::npos) return {Song::from_url(item)};
    if (item.find("/album/") != std::string::npos) {
        const Album album = Album::from_url(item, false);
        (void)album_to_json(album);
        return album.songs;
    }
    if (item.find("/playlist/") != std::string::npos) {
        const Playlist playlist = Playlist::from_url(item, false);
        (void)playlist_to_json(playlist);
        return playlist.songs;
    }
    if (item.find("/artist/") != std::string::npos) {
        const Artist artist = Artist::from_url(item, false);
        (void)artist_to_json(artist);
        return artist.songs;
    }
    if (item == "saved") return Saved::from_url("saved", false).songs;
    return Song::list_from_search_term(item);
}

}  // namespace

int fuzz_spotify_cache_file(const std::uint8_t* data, std::size_t size) {
    const fs::path path = fuzz_file("cache/.spotify_cache", fuzz_text(data, size));
    try {
        const auto cache = load_spotify_cache_file(path);
        const std::string text = spotify_cache_file_text(cache);
        const auto again = load_spotify_cache_file(fuzz_file("cache/.spotify_cache", text));
        fuzz_check(spotify_cache_file_text(again) == text,
                   "a cache file written from the entries read reads differently");
    } catch (const SpotifyError&) {}
    return 0;
}

int fuzz_spotify_token_cache(const std::uint8_t* data, std::size_t size) {
    const fs::path path = fuzz_file("token-cache", fuzz_text(data, size));
    try {
        SpotifyTokenStore store(path);
        (void)store.load("authorization_code", CLIENT_ID);
        (void)store.load("client_credentials", CLIENT_ID);
        SpotifyToken token;
        token.access_token = "fresh";
        token.expires_at = 4102444800;
        store.save("client_credentials", CLIENT_ID, token);
        const auto stored = store.load("client_credentials", CLIENT_ID);
        fuzz_check(stored && stored->access_token == "fresh", "a saved token does not load again");
        store.discard("authorization_code");
    } catch (const SpotifyError&) {}
    return 0;
}

// The input: {"item": <link or search text>, "answers": {<request>: <answer>, ...}}.
// The answers are served from the client's response cache; the item is
// looked up as the query resolution would.
int fuzz_spotify_answers(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    // The harness writes the answers out again, which a JSON value nested
    // beyond the limit of every reader would not survive.
    if (json_too_deep_at(text)) return 0;
    const json input = json::parse(text, nullptr, false);
    const json& item = input.is_object() && input.contains("item") ? input["item"] : json();
    const json& answers =
        input.is_object() && input.contains("answers") ? input["answers"] : json();
    if (!item.is_string() || !answers.is_object()) return 0;

    const FuzzHome home;
    json cache = json::object();
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        if (!it->is_null()) cache[request_key(it.key())] = *it;
    }
    std::vector<std::string> links;
    collect_next_links(answers, links);
    for (const auto& link : links) {
        const std::string key = spotify_cache_key(json::object(), link);
        if (!cache.contains(key)) cache[key] = json::object();
    }
    fuzz_file(fs::relative(get_spotify_cache_path(), fuzz_folder()).string(), cache.dump());

    try {
        const FuzzSpotifyClient client;
        std::vector<Song> songs;
        for (const Song& listed : look_up(item.get<std::string>())) {
            // Completed one by one: a song that cannot be is left out.
            try {
                songs.push_back(reinit_song(listed));
            } catch (const TunaraError&) {}
        }
        for (const auto& song : songs) {
            fuzz_check(from_dict(song_to_json(song)) == song,
                       "a song read from Spotify changes in its dictionary form");
        }
        (void)save_file_text(songs, SaveFileEncoding::utf8);
        const std::string cache_text = spotify_cache_file_text(SpotifyClient::instance().cache());
        (void)load_spotify_cache_file(fuzz_file("cache/.spotify_cache", cache_text));
    } catch (const TunaraError&) {}
    return 0;
}

int fuzz_spotify_accounts(const std::uint8_t* data, std::size_t size) {
    const std::string body(fuzz_text(data, size));
    for (const long status : {200L, 400L}) {
        const auto answer = detail::read_token_answer(HttpResponse{.status = status, .body = body});
        fuzz_check(!answer.token || status == 200, "a refusal gave a token");
    }
    (void)detail::api_error(body);
    return 0;
}

}  // namespace tunara
