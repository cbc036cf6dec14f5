#include "support/fake_spotify.hpp"

#include "tunara/services/spotify/spotify.hpp"
#include "support/fixtures.hpp"

#include "tunara/net/endpoints.hpp"
#include "tunara/net/url.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tunara::test {
namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Encodes the Basic credentials that token() compares against the Authorization header.
std::string base64(std::string_view bytes) {
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock also
    // writes a terminating NUL, hence the extra byte. For 5 bytes the buffer is 4 * 2 + 1 = 9.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    // The returned length leaves out the NUL, so this cuts it off; otherwise the header comparison
    // would fail on a trailing zero byte.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// The Web API nests status and message under "error", while the accounts service uses a flat error
// with a description. Keep the two shapes apart, as each route answers in its own.
FakeResponse api_error(int status, const std::string& message) {
    json body = {{"error", {{"status", status}, {"message", message}}}};
    return FakeResponse::json(body.dump(), status);
}

FakeResponse accounts_error(int status, const std::string& error, const std::string& description) {
    json body = {{"error", error}, {"error_description", description}};
    return FakeResponse::json(body.dump(), status);
}

// Gives the key form shared by all per-path maps: "/v1/tracks/x", "v1/tracks/x" and "tracks/x" all
// become "tracks/x". Setters and the GET route both go through it, so a test may write a path in
// whichever form it likes. A query string is not removed.
std::string relative(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    if (path.starts_with("v1/")) path.remove_prefix(3);
    return std::string(path);
}

// Splits on '/', so "albums/x/tracks" gives three pieces. A trailing slash adds no piece, an empty
// path gives none, and a doubled slash leaves an empty piece in the middle.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> out;
    std::stringstream in(path);
    for (std::string piece; std::getline(in, piece, '/');) out.push_back(piece);
    return out;
}

// Checks the alphabet but not the length, so short made-up IDs pass. An empty ID does not.
bool is_base62(const std::string& id) {
    return !id.empty() && id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
                              std::string::npos;
}

// The same object with one member renamed, in place.
json rename_member(const json& object, const std::string& from, const std::string& to) {
    // An object without the member comes back unchanged, so entries that already have the wanted
    // shape pass through.
    if (!object.is_object() || !object.contains(from)) return object;
    // ordered_json keeps insertion order, so the object is rebuilt member by member; erasing and
    // adding would move the renamed member to the end.
    json out = json::object();
    for (auto it = object.begin(); it != object.end(); ++it) out[it.key() == from ? to : it.key()] = it.value();
    return out;
}

// A simplified album: what listings (artist albums, search) carry.
json simplified_album(const json& album) {
    json out = album;
    // Erasing a key the album lacks does nothing, so partial albums are fine here.
    for (const char* key : {"tracks", "copyrights", "external_ids", "genres", "label", "popularity"}) {
        out.erase(key);
    }
    return out;
}

// Which listing a path pages: their page sizes differ.
FakeSpotify::Listing listing_of(const std::string& path) {
    // Works on the path alone, without checking that the ID exists. The third piece of a playlist
    // path is not looked at, so "items" and "tracks" share one page size. Search, library and user
    // listings fall to other.
    const auto parts = segments(path);
    if (parts.size() == 3 && parts[0] == "albums" && parts[2] == "tracks") return FakeSpotify::Listing::album_tracks;
    if (parts.size() == 3 && parts[0] == "artists" && parts[2] == "albums") return FakeSpotify::Listing::artist_albums;
    if (parts.size() == 3 && parts[0] == "playlists") return FakeSpotify::Listing::playlist_items;
    return FakeSpotify::Listing::other;
}

}  // namespace

struct FakeSpotify::State {
    // Guards all the fields below once the routes are in place. The methods of this struct do not
    // lock it, since their callers already hold it and locking twice from one thread would
    // deadlock.
    mutable std::mutex mutex;
    // Set once during construction and not changed afterwards, which is why api_base() can read it
    // without the lock.
    std::string api_base;
    // The endpoint addresses found at construction, kept for the destructor to restore.
    std::string previous_api;
    std::string previous_accounts;

    std::string client_id{CLIENT_ID};
    std::string client_secret{CLIENT_SECRET};
    std::chrono::seconds lifetime{3600};
    // One counter for access tokens, refresh tokens and authorization codes, so no number is
    // handed out twice even across kinds.
    int serial = 0;
    std::map<std::string, Clock::time_point> tokens;  // issued access tokens, until when
    // The subset of issued tokens that came from a login or a refresh. Tokens from the client
    // credentials grant are missing here and so cannot read "me" paths.
    std::set<std::string> user_tokens;
    // Tokens a test declared valid by hand. They have no expiry and count as user tokens.
    std::set<std::string> accepted;
    std::set<std::string> refresh_tokens;
    std::map<std::string, std::string> codes;  // code -> redirect_uri

    std::map<std::string, json> tracks, albums, artists, playlists;
    std::map<std::string, std::vector<json>> album_tracks, artist_albums, playlist_entries;
    struct Search {
        std::string type;
        // Without a value the results serve as the fallback for any query of that type.
        std::optional<std::string> query;
        std::vector<json> items;
    };
    std::vector<Search> searches;
    json me = json::object();
    std::vector<json> saved_tracks, saved_albums, followed_artists, my_playlists;
    std::map<std::string, std::vector<json>> user_playlists;
    std::map<std::string, FakeResponse> answers;
    std::map<Listing, std::size_t> page_sizes = {
        {Listing::album_tracks, 20}, {Listing::artist_albums, 5}, {Listing::playlist_items, 100}, {Listing::other, 20}};
    std::map<std::pair<std::string, std::size_t>, FakeResponse> page_answers;  // (path, offset)
    bool legacy = false;
    bool personal = false;
    std::size_t generated = 0;
    std::map<std::string, std::deque<FakeResponse>> injected;
    std::vector<std::pair<std::string, FakeResponse>> outages;  // path prefix, answer
    std::map<std::string, std::chrono::milliseconds> delays;
    struct Storm {
        std::size_t every = 0;  // 0: no storm
        std::chrono::milliseconds window{0};
        std::size_t let_through = 0;  // since the last window
        Clock::time_point limited_until{};
        std::size_t refused = 0;
    } storm;

    // With the lock held: the refusal of a storm, when this request gets one.
    std::optional<FakeResponse> storm_refusal() {
        if (storm.every == 0) return std::nullopt;
        const auto now = Clock::now();
        if (now >= storm.limited_until && ++storm.let_through <= storm.every) return std::nullopt;
        storm.let_through = 0;
        storm.limited_until = now + storm.window;
        ++storm.refused;
        const double seconds = std::chrono::duration<double>(storm.window).count();
        return error_answer(429).with_header("Retry-After", std::to_string(seconds));
    }

    // Fixes the expiry at the moment of issue, so a later change of lifetime leaves this token
    // alone. The prefix helps when reading a failed test; what decides the token's rights is its
    // presence in user_tokens.
    std::string issue(bool for_user) {
        std::string token = (for_user ? "user-token-" : "app-token-") + std::to_string(++serial);
        tokens[token] = Clock::now() + lifetime;
        if (for_user) user_tokens.insert(token);
        return token;
    }

    // A paging object over `items` for the request, with absolute links
    // under the fake's base that keep the request's other parameters.
    json page(const std::vector<json>& items, const FakeRequest& request, const std::string& path) const {
        std::size_t offset = 0;
        // This default holds unless the request names a limit, which then replaces it as given.
        std::size_t limit = page_sizes.at(listing_of(path));
        // Other parameters must survive into the links. The followed-artists path, for one,
        // refuses a request without type=artist, so following next would fail if the parameter
        // were lost.
        UrlParams kept;
        for (const auto& [key, value] : request.query) {
            if (key == "offset") offset = std::stoul(value);
            else if (key == "limit") limit = std::stoul(value);
            else kept.emplace_back(key, value);
        }
        const auto link = [&](std::size_t at) {
            UrlParams params = kept;
            params.emplace_back("offset", std::to_string(at));
            params.emplace_back("limit", std::to_string(limit));
            return append_query(api_base + "/" + path, params);
        };
        json page = json::object();
        page["href"] = link(offset);
        page["items"] = json::array();
        // An offset at or past the end gives an empty page, not an error.
        for (std::size_t i = offset; i < items.size() && i < offset + limit; ++i) page["items"].push_back(items[i]);
        page["limit"] = limit;
        // With 45 items and a limit of 20, offset 20 links on to 40; at offset 40 the page holds
        // the last 5 items and next is null, since 60 is not below 45.
        page["next"] = offset + limit < items.size() ? json(link(offset + limit)) : json(nullptr);
        page["offset"] = offset;
        // Steps back by one limit but stops at 0, as the subtraction on unsigned numbers would
        // wrap around. Offset 10 with limit 20 links back to 0.
        page["previous"] = offset > 0 ? json(link(offset >= limit ? offset - limit : 0)) : json(nullptr);
        page["total"] = items.size();
        return page;
    }

    std::vector<json> shaped_entries(const std::string& playlist_id) const {
        std::vector<json> out;
        const auto found = playlist_entries.find(playlist_id);
        if (found == playlist_entries.end()) return out;
        for (const json& entry : found->second) {
            // The stored entries may have either shape and are converted on each read, so a test
            // can switch the legacy setting after adding a playlist.
            out.push_back(legacy ? rename_member(entry, "item", "track") : rename_member(entry, "track", "item"));
        }
        return out;
    }

    json simplified_playlist(const json& playlist) const {
        json out = playlist;
        const std::string id = playlist.value("id", "");
        const auto entries = playlist_entries.find(id);
        // Listings carry just a link and a total in place of the contents. The total comes from
        // the entries registered under the same ID, and is 0 for a playlist that was never added
        // with add_playlist.
        out[legacy ? "tracks" : "items"] = {
            {"href", api_base + "/playlists/" + id + (legacy ? "/tracks" : "/items")},
            {"total", entries == playlist_entries.end() ? 0 : entries->second.size()}};
        return out;
    }

    // What a personal-tier app gets for a playlist: nothing when it is
    // Spotify's own, or not the logged-in user's and not collaborative.
    std::optional<FakeResponse> refused_playlist(const json& playlist, bool user_token) const {
        // Returning nothing means the playlist may be served. Outside the personal tier that is
        // the answer for each playlist.
        if (!personal) return std::nullopt;
        // The owner may be absent or not an object; both end as a null owner rather than an
        // exception. Binding the temporary to a const reference keeps it alive for the next line.
        const json& owner_object = playlist.contains("owner") ? playlist["owner"] : json();
        const json owner = owner_object.is_object() ? owner_object.value("id", json()) : json();
        // Comes before the sharing test, so a collaborative playlist owned by "spotify" is still a
        // 404. Other refusals are a 403, which lets a test tell the two cases apart.
        if (owner == "spotify") return api_error(404, "Resource not found");
        const bool shared = playlist.value("collaborative", false);
        // Both ways in need a user token: an app token is refused even for a collaborative
        // playlist.
        if (user_token && (shared || owner == me.value("id", json()))) return std::nullopt;
        return api_error(403, "Forbidden");
    }

    FakeResponse answer(const FakeRequest& request, const std::string& path, bool user_token);
    FakeResponse token(const FakeRequest& request);
};

FakeResponse FakeSpotify::State::answer(const FakeRequest& request, const std::string& path,
                                        bool user_token) {
    const auto parts = segments(path);
    const auto n = parts.size();
    // The returned pointer leads into the map and stays good only while the lock is held and the
    // entry is in place. The responses are dumped to text before the caller lets go.
    const auto found = [](const auto& map, const std::string& id) -> const json* {
        const auto it = map.find(id);
        return it == map.end() ? nullptr : &it->second;
    };
    // Separates a well-formed but unknown ID from a malformed one: "abc123" gives 404, "not-an-id"
    // gives 400 because of its dashes.
    const auto missing = [](const std::string& kind, const std::string& id) {
        return is_base62(id) ? api_error(404, "Non existing id: 'spotify:" + kind + ":" + id + "'")
                             : api_error(400, "Invalid base62 id");
    };
    const auto pages = [&](const std::vector<json>& items) { return FakeResponse::json(page(items, request, path).dump()); };
    // Library listings belong to a user, so an app token gets a 401 although it passed the token
    // check in the route.
    const auto library = [&](const std::vector<json>& items) {
        return user_token ? pages(items) : api_error(401, "Only valid bearer authentication supported");
    };

    if (n == 2 && parts[0] == "tracks") {
        const json* track = found(tracks, parts[1]);
        return track ? FakeResponse::json(track->dump()) : missing("track", parts[1]);
    }
    if (n == 2 && parts[0] == "artists") {
        const json* artist = found(artists, parts[1]);
        return artist ? FakeResponse::json(artist->dump()) : missing("artist", parts[1]);
    }
    if (n == 3 && parts[0] == "artists" && parts[2] == "albums") {
        // The artist must exist before the listing is looked at. A known artist without a listing
        // gets an empty page.
        if (!found(artists, parts[1])) return missing("artist", parts[1]);
        const auto list = artist_albums.find(parts[1]);
        return pages(list == artist_albums.end() ? std::vector<json>{} : list->second);
    }
    if (n == 2 && parts[0] == "albums") {
        const json* album = found(albums, parts[1]);
        return album ? FakeResponse::json(album->dump()) : missing("album", parts[1]);
    }
    if (n == 3 && parts[0] == "albums" && parts[2] == "tracks") {
        const json* album = found(albums, parts[1]);
        if (!album) return missing("album", parts[1]);
        // A listing given through set_album_tracks wins, which lets a test make it differ from
        // what the album itself carries. Without one, the items embedded in the album are paged.
        if (const auto list = album_tracks.find(parts[1]); list != album_tracks.end()) return pages(list->second);
        std::vector<json> items;
        if (album->contains("tracks") && (*album)["tracks"].contains("items")) {
            for (const json& item : (*album)["tracks"]["items"]) items.push_back(item);
        }
        return pages(items);
    }
    if (n == 2 && parts[0] == "playlists") {
        const json* playlist = found(playlists, parts[1]);
        if (!playlist) return missing("playlist", parts[1]);
        if (auto refused = refused_playlist(*playlist, user_token)) return *refused;
        json out = *playlist;
        const std::string items_path = path + (legacy ? "/tracks" : "/items");
        // The embedded first page is built from an empty request, so it starts at offset 0 with
        // the playlist page size, and the query of the playlist request has no effect on it.
        // Passing the contents path makes next lead there and not back to the playlist.
        out[legacy ? "tracks" : "items"] = page(shaped_entries(parts[1]), FakeRequest{}, items_path);
        return FakeResponse::json(out.dump());
    }
    if (n == 3 && parts[0] == "playlists" && (parts[2] == "items" || parts[2] == "tracks")) {
        // These two checks come before the lookup, so the content path of the other shape fails in
        // the same way for known and unknown playlists.
        if (parts[2] == "tracks" && !legacy) return api_error(403, "Forbidden");
        if (parts[2] == "items" && legacy) return api_error(404, "Service not found");
        const json* playlist = found(playlists, parts[1]);
        if (!playlist) return missing("playlist", parts[1]);
        if (auto refused = refused_playlist(*playlist, user_token)) return *refused;
        return pages(shaped_entries(parts[1]));
    }
    if (n == 1 && parts[0] == "me") {
        return user_token ? FakeResponse::json(me.dump()) : api_error(401, "Only valid bearer authentication supported");
    }
    if (n == 2 && parts[0] == "me" && parts[1] == "tracks") return library(saved_tracks);
    if (n == 2 && parts[0] == "me" && parts[1] == "albums") return library(saved_albums);
    if (n == 2 && parts[0] == "me" && parts[1] == "playlists") {
        std::vector<json> items;
        for (const json& playlist : my_playlists) items.push_back(simplified_playlist(playlist));
        return library(items);
    }
    if (n == 2 && parts[0] == "me" && parts[1] == "following") {
        if (request.param("type") != "artist") return api_error(400, "type must be artist");
        if (!user_token) return api_error(401, "Only valid bearer authentication supported");
        json out = page(followed_artists, request, path);
        // Artists are listed in a cursor-style object, so the offset members go and a cursor is
        // added. The next link made by page() still carries an offset, and following it is how a
        // client reaches the rest.
        out.erase("offset");
        out.erase("previous");
        out["cursors"] = {{"after", followed_artists.empty() ? json(nullptr) : json(followed_artists.back().value("id", ""))}};
        return FakeResponse::json(json{{"artists", out}}.dump());
    }
    if (n == 3 && parts[0] == "users" && parts[2] == "playlists") {
        // On the personal tier the refusal comes first, so it does not reveal whether the user is
        // known.
        if (personal) return api_error(403, "Forbidden");
        const auto list = user_playlists.find(parts[1]);
        if (list == user_playlists.end()) return api_error(404, "Resource not found");
        std::vector<json> items;
        for (const json& playlist : list->second) items.push_back(simplified_playlist(playlist));
        return pages(items);
    }
    if (n == 1 && parts[0] == "search") {
        const auto q = request.param("q");
        const auto type = request.param("type");
        if (!q || q->empty()) return api_error(400, "No search query");
        if (!type) return api_error(400, "Missing parameter type");
        std::vector<json> items;
        for (const Search& search : searches) {
            // A result set for exactly this query ends the search. A set without a query is only
            // remembered, and the loop goes on in case a specific one follows, so the order of
            // registration does not matter.
            if (search.type == *type && (!search.query || search.query == *q)) {
                items = search.items;
                if (search.query) break;
            }
        }
        // The reply key is the type plus "s", so "track" answers under "tracks". With no matching
        // result set the page is empty, not an error.
        return FakeResponse::json(json{{*type + "s", page(items, request, path)}}.dump());
    }
    return api_error(404, "Service not found");
}

// Serves the token endpoint for the three grants. The client credentials are checked before the
// form is read, so a wrong secret gives invalid_client whatever the grant is.
FakeResponse FakeSpotify::State::token(const FakeRequest& request) {
    if (request.header("Authorization") != "Basic " + base64(client_id + ":" + client_secret)) {
        return accounts_error(400, "invalid_client", "Invalid client secret");
    }
    FakeFields form = request.form();
    // Returns the first field of that name. A missing field is empty and so matches none of the
    // grants below.
    const auto field = [&form](const std::string& name) -> std::optional<std::string> {
        for (const auto& [key, value] : form) {
            if (key == name) return value;
        }
        return std::nullopt;
    };
    const auto grant = field("grant_type");
    json body = json::object();
    if (grant == "client_credentials") {
        body["access_token"] = issue(false);
        body["token_type"] = "Bearer";
        body["expires_in"] = lifetime.count();
        return FakeResponse::json(body.dump());
    }
    if (grant == "authorization_code") {
        const auto code = codes.find(field("code").value_or(""));
        if (code == codes.end()) return accounts_error(400, "invalid_grant", "Invalid authorization code");
        // The redirect address must be the one from the consent request. The code is not used up
        // by this failure, so a second try with the right address succeeds.
        if (field("redirect_uri") != code->second) return accounts_error(400, "invalid_grant", "Invalid redirect URI");
        // A code works once; using it again gives invalid_grant.
        codes.erase(code);
        const std::string refresh = "refresh-token-" + std::to_string(++serial);
        refresh_tokens.insert(refresh);
        body["access_token"] = issue(true);
        body["token_type"] = "Bearer";
        body["expires_in"] = lifetime.count();
        body["refresh_token"] = refresh;
        body["scope"] = "playlist-read-private user-follow-read user-library-read";
        return FakeResponse::json(body.dump());
    }
    if (grant == "refresh_token") {
        if (!refresh_tokens.contains(field("refresh_token").value_or(""))) {
            return accounts_error(400, "invalid_grant", "Refresh token revoked");
        }
        // The reply has no refresh_token member and the old one stays registered, so a client has
        // to keep using the token it already holds.
        body["access_token"] = issue(true);
        body["token_type"] = "Bearer";
        body["expires_in"] = lifetime.count();
        body["scope"] = "playlist-read-private user-follow-read user-library-read";
        return FakeResponse::json(body.dump());
    }
    return accounts_error(400, "unsupported_grant_type", "grant_type parameter is missing");
}

// ------------------------------------------------------------ construction

FakeSpotify::FakeSpotify(std::optional<FakeTls> tls)
    : FakeHttpServer(std::move(tls)), state_(std::make_unique<State>()) {
    state_->api_base = base_url() + "/v1";
    state_->previous_api = endpoint_url(Endpoint::spotify_api);
    state_->previous_accounts = endpoint_url(Endpoint::spotify_accounts);
    set_endpoint_url(Endpoint::spotify_api, api_base());
    set_endpoint_url(Endpoint::spotify_accounts, accounts_base());

    for (const json& track : spotify_fixture("tracks")) add_track(track);
    for (const json& artist : spotify_fixture("artists")) add_artist(artist);
    std::map<std::string, std::vector<json>> by_artist;
    for (const json& album : spotify_fixture("albums")) {
        add_album(album);
        by_artist[album["artists"][0]["id"].get<std::string>()].push_back(simplified_album(album));
    }
    for (auto& [artist, albums] : by_artist) set_artist_albums(artist, std::move(albums));
    const json playlist = spotify_fixture("playlist");
    std::vector<json> entries;
    for (const json& entry : spotify_fixture("playlist-items")) entries.push_back(entry);
    add_playlist(playlist, entries);
    const json search = spotify_fixture("search-tracks");
    std::vector<json> found(search["tracks"]["items"].begin(), search["tracks"]["items"].end());
    set_search_results("track", found);
    set_me(spotify_fixture("me"));
    {
        std::lock_guard lock(state_->mutex);
        const json& second = state_->tracks.at(std::string(SECOND_TRACK_ID));
        state_->saved_tracks = {json{{"added_at", "2024-03-01T09:00:00Z"}, {"track", second}}};
        state_->saved_albums = {json{{"added_at", "2024-03-02T09:00:00Z"}, {"album", state_->albums.at(std::string(ALBUM_ID))}}};
        for (const auto& [id, artist] : state_->artists) state_->followed_artists.push_back(artist);
        state_->my_playlists = {playlist};
    }

    route("POST", "/api/token", [this](const FakeRequest& request) {
        std::lock_guard lock(state_->mutex);
        return state_->token(request);
    });
    route("GET", "/v1/{path*}", [this](const FakeRequest& request) {
        const std::string path = relative(request.path);
        std::chrono::milliseconds delay{0};
        {
            std::lock_guard lock(state_->mutex);
            if (auto it = state_->delays.find(path); it != state_->delays.end()) delay = it->second;
        }
        if (delay.count() > 0) std::this_thread::sleep_for(delay);

        std::lock_guard lock(state_->mutex);
        if (auto refusal = state_->storm_refusal()) return std::move(*refusal);
        if (auto it = state_->injected.find(path); it != state_->injected.end() && !it->second.empty()) {
            FakeResponse response = std::move(it->second.front());
            it->second.pop_front();
            return response;
        }
        for (const auto& [prefix, response] : state_->outages) {
            if (path.starts_with(prefix)) return response;
        }
        const std::string authorization = request.header("Authorization").value_or("");
        const std::string token = authorization.starts_with("Bearer ") ? authorization.substr(7) : "";
        bool user_token = state_->accepted.contains(token);
        if (!user_token) {
            const auto issued = state_->tokens.find(token);
            if (issued == state_->tokens.end()) {
                return api_error(401, token.empty() ? "No token provided" : "Invalid access token");
            }
            if (issued->second < Clock::now()) return api_error(401, "The access token expired");
            user_token = state_->user_tokens.contains(token);
        }
        if (auto it = state_->answers.find(path); it != state_->answers.end()) return it->second;
        const std::size_t offset = std::stoul(request.param("offset").value_or("0"));
        if (auto it = state_->page_answers.find({path, offset}); it != state_->page_answers.end()) {
            return it->second;
        }
        return state_->answer(request, path, user_token);
    });
}

FakeSpotify::~FakeSpotify() {
    // The handlers reach state_ through this, so the server is stopped before the addresses change
    // and before the members are destroyed.
    stop();
    set_endpoint_url(Endpoint::spotify_api, state_->previous_api);
    set_endpoint_url(Endpoint::spotify_accounts, state_->previous_accounts);
}

std::string FakeSpotify::api_base() const { return state_->api_base; }
std::string FakeSpotify::accounts_base() const { return base_url(); }

std::string FakeSpotify::web_link(std::string_view kind, std::string_view id) {
    return "https://open.spotify.com/" + std::string(kind) + "/" + std::string(id);
}

// ------------------------------------------------------------ data

void FakeSpotify::add_track(const json& track) {
    std::lock_guard lock(state_->mutex);
    // An object with the same ID is replaced. One without an ID makes at() throw, and nothing is
    // stored.
    state_->tracks[track.at("id").get<std::string>()] = track;
}

void FakeSpotify::add_album(const json& album) {
    std::lock_guard lock(state_->mutex);
    state_->albums[album.at("id").get<std::string>()] = album;
}

void FakeSpotify::add_artist(const json& artist) {
    std::lock_guard lock(state_->mutex);
    state_->artists[artist.at("id").get<std::string>()] = artist;
}

void FakeSpotify::set_album_tracks(std::string_view album_id, std::vector<json> tracks) {
    std::lock_guard lock(state_->mutex);
    state_->album_tracks[std::string(album_id)] = std::move(tracks);
}

void FakeSpotify::set_artist_albums(std::string_view artist_id, std::vector<json> albums) {
    std::lock_guard lock(state_->mutex);
    // The albums are served as given, so callers pass them already simplified, as the constructor
    // does.
    state_->artist_albums[std::string(artist_id)] = std::move(albums);
}

void FakeSpotify::add_playlist(const json& playlist, std::vector<json> entries) {
    std::lock_guard lock(state_->mutex);
    const std::string id = playlist.at("id").get<std::string>();
    json stored = playlist;
    // Contents are served from playlist_entries under the name the legacy setting picks. A copy
    // left in the stored object could show up beside it under the other name.
    stored.erase("items");
    stored.erase("tracks");
    state_->playlists[id] = std::move(stored);
    state_->playlist_entries[id] = std::move(entries);
}

void FakeSpotify::set_search_results(std::string_view type, std::vector<json> items,
                                     std::optional<std::string> query) {
    std::lock_guard lock(state_->mutex);
    auto& searches = state_->searches;
    // A set replaces the earlier one with the same type and query; two sets without a query count
    // as the same. This must run before query is moved into the new element.
    std::erase_if(searches, [&](const State::Search& s) { return s.type == type && s.query == query; });
    searches.push_back({std::string(type), std::move(query), std::move(items)});
}

void FakeSpotify::set_me(const json& user) {
    std::lock_guard lock(state_->mutex);
    state_->me = user;
}

void FakeSpotify::set_saved_tracks(std::vector<json> entries) {
    std::lock_guard lock(state_->mutex);
    state_->saved_tracks = std::move(entries);
}

void FakeSpotify::set_saved_albums(std::vector<json> entries) {
    std::lock_guard lock(state_->mutex);
    state_->saved_albums = std::move(entries);
}

void FakeSpotify::set_followed_artists(std::vector<json> artists) {
    std::lock_guard lock(state_->mutex);
    state_->followed_artists = std::move(artists);
}

void FakeSpotify::set_current_user_playlists(std::vector<json> playlists) {
    std::lock_guard lock(state_->mutex);
    state_->my_playlists = std::move(playlists);
}

void FakeSpotify::set_user_playlists(std::string_view user_id, std::vector<json> playlists) {
    std::lock_guard lock(state_->mutex);
    state_->user_playlists[std::string(user_id)] = std::move(playlists);
}

void FakeSpotify::set_answer(std::string_view path, const json& body, int status) {
    std::lock_guard lock(state_->mutex);
    // The path is a bare path without a query, and the answer covers all offsets. Setting it again
    // replaces both body and status.
    state_->answers.insert_or_assign(relative(path), FakeResponse::json(body.dump(), status));
}

void FakeSpotify::set_page_size(std::size_t size) {
    std::lock_guard lock(state_->mutex);
    // Covers all listings, overriding sizes set one by one before. The size should be above 0:
    // with 0, a non-empty listing gives empty pages whose next link repeats the same offset.
    for (auto& [listing, page_size] : state_->page_sizes) page_size = size;
}

void FakeSpotify::set_page_size(Listing listing, std::size_t size) {
    std::lock_guard lock(state_->mutex);
    state_->page_sizes[listing] = size;
}

void FakeSpotify::set_page_answer(std::string_view path, std::size_t offset, const json& body, int status) {
    std::lock_guard lock(state_->mutex);
    // Replaces one page and leaves the others to the stored data, which lets a test break a
    // listing partway through. The offset must equal the one the client asks for, so it depends on
    // the page size in use.
    state_->page_answers.insert_or_assign({relative(path), offset}, FakeResponse::json(body.dump(), status));
}

void FakeSpotify::set_legacy_shapes(bool legacy) {
    std::lock_guard lock(state_->mutex);
    state_->legacy = legacy;
}

void FakeSpotify::set_personal_tier(bool personal) {
    std::lock_guard lock(state_->mutex);
    state_->personal = personal;
}

// ------------------------------------------------------------ generated data

std::vector<std::string> FakeSpotify::add_generated_playlist(std::string_view id, std::size_t n_tracks,
                                                             std::size_t n_albums, std::size_t n_artists,
                                                             TrackOrder order) {
    // The counts are used as divisors below, so zero albums or artists is refused before anything
    // is changed. Zero tracks is allowed and gives an empty playlist.
    if (n_albums == 0 || n_artists == 0) throw std::invalid_argument("a generated playlist needs albums and artists");
    std::size_t serial = 0;
    json owner;
    {
        // Reserves a range of numbers and copies the owner, then lets go of the lock, because
        // add_artist, add_track and the others lock it themselves. With 3 tracks, 2 albums and 1
        // artist the first call takes 1 to 6, and the next call starts at 7.
        std::lock_guard lock(state_->mutex);
        serial = state_->generated;
        state_->generated += n_tracks + n_albums + n_artists;
        owner = state_->me;
    }
    const auto padded = [](std::size_t number, std::size_t width) {
        const std::string digits = std::to_string(number);
        // Longer numbers are kept whole; the guard stops the unsigned subtraction from wrapping.
        return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
    };
    // IDs of 22 base62 characters, unique within this fake.
    const auto new_id = [&](char kind) { return kind + padded(++serial, 21); };

    std::vector<json> artists;
    for (std::size_t k = 0; k < n_artists; ++k) {
        const std::string artist_id = new_id('r');
        artists.push_back({{"external_urls", {{"spotify", web_link("artist", artist_id)}}},
                           {"genres", json::array({"generated pop"})},
                           {"href", api_base() + "/artists/" + artist_id},
                           {"id", artist_id},
                           {"name", "Generated Artist " + std::to_string(k + 1)},
                           {"type", "artist"},
                           {"uri", "spotify:artist:" + artist_id}});
        add_artist(artists.back());
    }
    const auto artist_ref = [&artists](std::size_t k) {
        // The short form used inside albums and tracks is the full artist without its genres.
        json ref = artists[k];
        ref.erase("genres");
        return ref;
    };

    // Albums first without their listings: a track needs its album's
    // summary, the album's listing needs the tracks.
    const auto album_of = [&](std::size_t i) {
        // Round robin deals the tracks out in turn, 0, 1, 2, 0 and so on; the other order keeps
        // each album's tracks together. For 10 tracks on 3 albums the latter puts tracks 0 to 3 on
        // album 0, 4 to 6 on album 1 and 7 to 9 on album 2. It is not called when there are no
        // tracks, so the division is fine.
        return order == TrackOrder::round_robin ? i % n_albums : i * n_albums / n_tracks;
    };
    // Counted ahead because total_tracks is part of the summary copied into each track, before the
    // listings exist.
    std::vector<std::size_t> counts(n_albums);
    for (std::size_t i = 0; i < n_tracks; ++i) ++counts[album_of(i)];
    std::vector<json> albums;
    for (std::size_t k = 0; k < n_albums; ++k) {
        const std::string album_id = new_id('a');
        const std::size_t count = counts[k];
        albums.push_back({{"album_type", "album"},
                          {"total_tracks", count},
                          {"external_urls", {{"spotify", web_link("album", album_id)}}},
                          {"href", api_base() + "/albums/" + album_id},
                          {"id", album_id},
                          {"images", json::array({{{"height", 640}, {"url", "https://i.scdn.co/image/" + album_id}, {"width", 640}}})},
                          {"name", "Generated Album " + std::to_string(k + 1)},
                          {"release_date", std::to_string(2000 + k % 25) + "-01-01"},
                          {"release_date_precision", "day"},
                          {"type", "album"},
                          {"uri", "spotify:album:" + album_id},
                          {"artists", json::array({artist_ref(k % n_artists)})}});
    }

    std::vector<std::vector<json>> listings(n_albums);
    std::vector<json> entries;
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < n_tracks; ++i) {
        const std::size_t k = album_of(i);
        const std::string track_id = new_id('t');
        // The artist is picked from the album number, not the track number, so a track and its
        // album name the same artist.
        json listed = {{"artists", json::array({artist_ref(k % n_artists)})},
                       {"disc_number", 1},
                       {"duration_ms", 150000 + static_cast<int>(i % 60) * 1000},
                       {"explicit", false},
                       {"external_urls", {{"spotify", web_link("track", track_id)}}},
                       {"href", api_base() + "/tracks/" + track_id},
                       {"id", track_id},
                       {"is_local", false},
                       {"name", "Generated Track " + std::to_string(i + 1)},
                       {"track_number", listings[k].size() + 1},
                       {"type", "track"},
                       {"uri", "spotify:track:" + track_id}};
        listings[k].push_back(listed);
        json track = listed;
        // The listed form was stored without these members, as an album's own listing does not
        // repeat the album. The full form goes to the track map and into the playlist entry.
        track["album"] = albums[k];
        // Built from the position in this playlist, not from the ID counter, so a second generated
        // playlist starts again at zero and repeats these codes.
        track["external_ids"] = {{"isrc", "QZGEN" + padded(i, 7)}};
        track["popularity"] = 50;
        add_track(track);
        entries.push_back(playlist_entry(track));
        ids.push_back(track_id);
    }
    for (std::size_t k = 0; k < n_albums; ++k) {
        json album = albums[k];
        album["copyrights"] = json::array({{{"text", "Generated Records"}, {"type", "C"}}});
        album["genres"] = json::array();
        album["label"] = "Generated Records";
        // The whole listing is embedded as a single page with no next link, whatever its length.
        // Requests for the album's tracks path page through the same items with the configured
        // size.
        album["tracks"] = {{"href", api_base() + "/albums/" + album["id"].get<std::string>() + "/tracks"},
                           {"items", listings[k]},
                           {"limit", 50},
                           {"next", nullptr},
                           {"offset", 0},
                           {"previous", nullptr},
                           {"total", listings[k].size()}};
        add_album(album);
    }

    // The owner is the current user as read at the start, so a user token can open the playlist on
    // the personal tier. A later set_me() with another ID takes that away, since this copy is not
    // updated.
    add_playlist({{"collaborative", false},
                  {"description", "Generated for tests"},
                  {"external_urls", {{"spotify", web_link("playlist", id)}}},
                  {"href", api_base() + "/playlists/" + std::string(id)},
                  {"id", std::string(id)},
                  {"images", json::array()},
                  {"name", "Generated Playlist " + std::string(id)},
                  {"owner", {{"display_name", owner.value("display_name", json())}, {"id", owner.value("id", json())}}},
                  {"public", true},
                  {"type", "playlist"},
                  {"uri", "spotify:playlist:" + std::string(id)}},
                 std::move(entries));
    // The IDs are in playlist order, so ids[i] belongs to "Generated Track i+1".
    return ids;
}

// ------------------------------------------------------------ faults

void FakeSpotify::inject_next(std::string_view path, FakeResponse response, int times) {
    std::lock_guard lock(state_->mutex);
    auto& queue = state_->injected[relative(path)];
    // Appends behind what is already queued, so calls can be chained into a sequence: two failures
    // and then a drop are served in that order. A count of 0 or less adds nothing.
    for (int i = 0; i < times; ++i) queue.push_back(response);
}

FakeResponse FakeSpotify::error_answer(int status) {
    return api_error(status, status == 429 ? "API rate limit exceeded" : "Service unavailable");
}

FakeResponse FakeSpotify::cut_answer() {
    return FakeResponse::json(std::string(R"({"album": {"album_type": "album", "artists": [{"na)"),
                              200);
}

void FakeSpotify::set_outage(std::string_view path_prefix, FakeResponse response) {
    std::lock_guard lock(state_->mutex);
    state_->outages.emplace_back(relative(path_prefix), std::move(response));
}

void FakeSpotify::fail_next(std::string_view path, int status, int times,
                            std::optional<int> retry_after_seconds) {
    FakeResponse response = error_answer(status);
    if (retry_after_seconds) response.with_header("Retry-After", std::to_string(*retry_after_seconds));
    inject_next(path, std::move(response), times);
}

void FakeSpotify::drop_next(std::string_view path, int times) {
    inject_next(path, FakeResponse::dropped(), times);
}

void FakeSpotify::empty_body_next(std::string_view path, int times) {
    // The status and content type claim success with JSON, but an empty text does not parse. This
    // exercises the reading of the body rather than the handling of the status.
    inject_next(path, FakeResponse::text("", 200, "application/json"), times);
}

void FakeSpotify::set_path_delay(std::string_view path, std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    // Unlike a queued fault, a delay applies to each request for the path until it is changed, set
    // to zero or cleared. It also holds back a fault queued for the same path.
    state_->delays[relative(path)] = delay;
}

void FakeSpotify::set_rate_limit_storm(std::size_t every, std::chrono::milliseconds window) {
    std::lock_guard lock(state_->mutex);
    state_->storm = State::Storm{.every = every, .window = window};
}

std::size_t FakeSpotify::rate_limited_requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->storm.refused;
}

void FakeSpotify::clear_faults() {
    std::lock_guard lock(state_->mutex);
    state_->storm.every = 0;
    state_->injected.clear();
    state_->outages.clear();
    state_->delays.clear();
}

// ------------------------------------------------------------ accounts

void FakeSpotify::set_credentials(std::string client_id, std::string client_secret) {
    std::lock_guard lock(state_->mutex);
    state_->client_id = std::move(client_id);
    state_->client_secret = std::move(client_secret);
}

void FakeSpotify::set_token_lifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(state_->mutex);
    // Affects tokens issued from now on, and the expires_in sent with them.
    state_->lifetime = lifetime;
}

void FakeSpotify::expire_tokens() {
    std::lock_guard lock(state_->mutex);
    // Moves the issued tokens' expiry into the past, so their next use gives "The access token
    // expired". Refresh tokens are untouched, so a client can recover by refreshing.
    for (auto& [token, until] : state_->tokens) until = Clock::now() - std::chrono::seconds(1);
}

void FakeSpotify::accept_token(std::string token) {
    std::lock_guard lock(state_->mutex);
    state_->accepted.insert(std::move(token));
}

namespace {

// What a consent address must hand over for the reply: where to send the browser and the value to
// echo back.
struct Consent {
    std::string redirect_uri;
    std::string state;
};

// Acts as the consent page's gatekeeper: an address the login code built wrongly ends in an
// exception that names the problem. The caller holds the lock, since the client ID comes from the
// shared state.
Consent check_consent(std::string_view consent_url, const std::string& client_id) {
    const auto parts = parse_url(consent_url);
    if (!parts || parts->path != "/authorize" || !parts->query) {
        throw std::runtime_error("not a consent address: " + std::string(consent_url));
    }
    std::map<std::string, std::string> query;
    // emplace keeps the first value of a repeated parameter. A missing one reads as an empty
    // string through operator[] below and so fails its check.
    for (auto& [key, value] : parse_query_string(*parts->query)) query.emplace(key, value);
    if (query["client_id"] != client_id) throw std::runtime_error("consent for another client");
    if (query["response_type"] != "code") throw std::runtime_error("response_type is not code");
    // The reference stays good while later lookups add keys, because inserting into a std::map
    // does not move its elements.
    const std::string& redirect = query["redirect_uri"];
    // Demands a loopback address with an explicit port and a closing slash; "localhost" in place
    // of the number is refused.
    if (!redirect.starts_with("http://127.0.0.1:") || !redirect.ends_with("/")) {
        throw std::runtime_error("unexpected redirect_uri " + redirect);
    }
    std::set<std::string> scopes;
    std::stringstream words(query["scope"]);
    for (std::string word; words >> word;) scopes.insert(word);
    // Compared as sets, so the order of the scopes is free, but one too many or too few is an
    // error.
    if (scopes != std::set<std::string>{"user-library-read", "user-follow-read", "playlist-read-private"}) {
        throw std::runtime_error("unexpected scope '" + query["scope"] + "'");
    }
    if (query["state"].empty()) throw std::runtime_error("consent without state");
    return {redirect, query["state"]};
}

}  // namespace

std::string FakeSpotify::approve(std::string_view consent_url) {
    std::lock_guard lock(state_->mutex);
    const Consent consent = check_consent(consent_url, state_->client_id);
    // The code is bound to the redirect address, which token() compares when the code is
    // exchanged.
    const std::string code = "auth-code-" + std::to_string(++state_->serial);
    state_->codes[code] = consent.redirect_uri;
    // Returns the address the browser would be sent to and does not open it; the test has to
    // request it to finish the login. The state is echoed so that the client can match the reply
    // to its request.
    return append_query(consent.redirect_uri, {{"code", code}, {"state", consent.state}});
}

std::string FakeSpotify::refuse(std::string_view consent_url) {
    std::lock_guard lock(state_->mutex);
    const Consent consent = check_consent(consent_url, state_->client_id);
    // No code is created, so nothing can be exchanged after a refusal.
    return append_query(consent.redirect_uri, {{"error", "access_denied"}, {"state", consent.state}});
}

// ------------------------------------------------------------ counters

std::size_t FakeSpotify::requests_to(std::string_view path) const {
    // The recorded paths carry the prefix, so it is put back after normalising. The match is
    // exact: requests for a playlist's items do not count for the playlist itself.
    const std::string wanted = "/v1/" + relative(path);
    std::size_t count = 0;
    for (const FakeRequest& request : requests()) count += request.path == wanted ? 1 : 0;
    return count;
}

std::map<std::string, std::size_t> FakeSpotify::requests_per_path() const {
    std::map<std::string, std::size_t> counts;
    for (const FakeRequest& request : requests()) {
        // Token requests have no such prefix and are left out. The keys have the form relative()
        // gives, such as "tracks/x".
        if (request.path.starts_with("/v1/")) ++counts[relative(request.path)];
    }
    return counts;
}

std::size_t FakeSpotify::token_requests(std::string_view grant_type) const {
    std::size_t count = 0;
    for (const FakeRequest& request : requests()) {
        if (request.path != "/api/token") continue;
        // An empty grant type counts all token requests, without reading their forms.
        if (grant_type.empty()) {
            ++count;
            continue;
        }
        for (const auto& [key, value] : request.form()) {
            if (key == "grant_type" && value == grant_type) ++count;
        }
    }
    return count;
}

std::vector<std::string> FakeSpotify::bearer_tokens() const {
    std::vector<std::string> out;
    for (const FakeRequest& request : requests()) {
        if (!request.path.starts_with("/v1/")) continue;
        const std::string authorization = request.header("Authorization").value_or("");
        // Repeats are kept, one per request, so a test can see when the client moved from one
        // token to another. Requests without a bearer header add nothing.
        if (authorization.starts_with("Bearer ")) out.push_back(authorization.substr(7));
    }
    return out;
}

nlohmann::ordered_json spotify_fixture(std::string_view name) {
    // Text that is not valid JSON throws, so a broken fixture stops the test at once.
    return json::parse(fixture_text("spotify/" + std::string(name) + ".json"));
}

json playlist_entry(const json& track) {
    // Builds the current shape with "item"; shaped_entries() renames it when the legacy setting is
    // on. It needs an object, since value() throws on null, which is why removed_entry() writes
    // its entry out by hand.
    return {{"added_at", "2024-02-01T20:11:05Z"},
            {"added_by", {{"id", "fakeuser"}, {"type", "user"}}},
            {"is_local", track.value("is_local", false)},
            {"item", track}};
}

// A local file has no catalogue identity: its ID, links and album details are null or empty, and
// is_local is set on the track and, through playlist_entry(), on the entry as well.
json local_file_entry(std::string_view title) {
    const std::string name(title);
    json artist = {{"external_urls", json::object()}, {"href", nullptr}, {"id", nullptr},
                   {"name", "Home Recordings"}, {"type", "artist"}, {"uri", nullptr}};
    json track = {{"album", {{"album_type", nullptr}, {"artists", json::array()}, {"available_markets", json::array()},
                             {"external_urls", json::object()}, {"href", nullptr}, {"id", nullptr},
                             {"images", json::array()}, {"name", ""}, {"release_date", nullptr},
                             {"release_date_precision", nullptr}, {"type", "album"}, {"uri", nullptr}}},
                  {"artists", json::array({artist})},
                  {"disc_number", 0},
                  {"duration_ms", 201000},
                  {"explicit", false},
                  {"external_ids", json::object()},
                  {"external_urls", json::object()},
                  {"href", nullptr},
                  {"id", nullptr},
                  {"is_local", true},
                  {"name", name},
                  {"popularity", 0},
                  {"track_number", 0},
                  {"type", "track"},
                  {"uri", "spotify:local:Home+Recordings::" + name + ":201"}};
    return playlist_entry(track);
}

json episode_entry(std::string_view id, std::string_view title) {
    const std::string episode_id(id);
    // An episode sits in the same "item" slot as a track but has a show in place of album and
    // artists, so a reader must look at the type. Its links name the public hosts, as a free
    // function has no fake whose base it could use.
    json episode = {{"description", "An episode"},
                    {"duration_ms", 1800000},
                    {"explicit", false},
                    {"external_urls", {{"spotify", "https://open.spotify.com/episode/" + episode_id}}},
                    {"href", "https://api.spotify.com/v1/episodes/" + episode_id},
                    {"id", episode_id},
                    {"is_local", false},
                    {"name", std::string(title)},
                    {"release_date", "2024-01-15"},
                    {"show", {{"id", "0ShowShowShowShowShow1"}, {"name", "A Show"}, {"type", "show"}}},
                    {"type", "episode"},
                    {"uri", "spotify:episode:" + episode_id}};
    return playlist_entry(episode);
}

json removed_entry() {
    // An entry whose track is gone: the slot remains in the playlist and counts towards its total,
    // but its item is null.
    return {{"added_at", "2019-06-30T08:00:00Z"}, {"added_by", nullptr}, {"is_local", false}, {"item", nullptr}};
}

FakeSpotifyClient::FakeSpotifyClient() {
    // The reset comes first so that init does not follow on from an earlier test's client. The
    // credentials equal the fake's defaults; after set_credentials() with other values, this
    // client's token requests are refused.
    SpotifyClient::reset_for_testing();
    SpotifyClient::init({.client_id = std::string(FakeSpotify::CLIENT_ID),
                         .client_secret = std::string(FakeSpotify::CLIENT_SECRET),
                         .no_cache = true});
}

FakeSpotifyClient::~FakeSpotifyClient() { SpotifyClient::reset_for_testing(); }

}  // namespace tunara::test
