// Part of the search unit (search.hpp).
// The logged-in user's library as collections: own and followed playlists,
// saved albums, followed artists. Every collection is read without full
// lookups; completion comes later, per song.

#include "tunara/search/search.hpp"

#include "tunara/log/logging.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view USER_LINK_PREFIX = "https://open.spotify.com/user/";

SpotifyClient& logged_in_client() {
    SpotifyClient& client = SpotifyClient::instance();
    if (!client.user_auth()) throw SpotifyError("You must be logged in to use this function");
    return client;
}

Logger& log() {
    static Logger& logger = get_logger("tunara.utils.search");
    return logger;
}

// The listed item's own web-player link. An item without one (the service
// lists some entries without) cannot be read, but must not cost the user the
// rest of the library: it is left out.
std::optional<std::string> web_link(std::string_view kind, const ordered_json& item) {
    const auto urls = item.find("external_urls");
    if (urls != item.end() && urls->is_object()) {
        const auto link = urls->find("spotify");
        if (link != urls->end() && link->is_string() && !link->get_ref<const std::string&>().empty()) {
            return link->get<std::string>();
        }
    }
    log().debug("Skipping a listed %s without a link: %s", kind, item.value("name", std::string("(no name)")));
    return std::nullopt;
}

std::string owner_id(const ordered_json& playlist) {
    const auto owner = playlist.find("owner");
    if (owner == playlist.end() || !owner->is_object()) return {};
    const auto id = owner->find("id");
    return id != owner->end() && id->is_string() ? id->get<std::string>() : std::string();
}

// The playlists of a listing whose owner is (or is not) the user.
std::vector<Playlist> playlists_of(const ordered_json& first_page, const std::string& user_id, bool owned) {
    std::vector<Playlist> playlists;
    for (const ordered_json& item : listing_entries(first_page)) {
        if (!item.is_object()) continue;
        if ((owner_id(item) == user_id) != owned) continue;
        if (const auto link = web_link("playlist", item)) playlists.push_back(Playlist::from_url(*link, false));
    }
    return playlists;
}

std::string current_user_id(SpotifyClient& client) {
    const JsonPtr me = client.me();
    if (!me || me->is_null()) throw SpotifyError("Couldn't get user info");
    return me->value("id", std::string());
}

}  // namespace

std::vector<Playlist> get_all_user_playlists(std::string_view user_url) {
    SpotifyClient& client = logged_in_client();
    if (!user_url.empty() && !user_url.starts_with(USER_LINK_PREFIX)) {
        throw QueryError("Invalid user profile url: " + std::string(user_url));
    }
    std::string user_id;
    if (!user_url.empty()) {
        user_id = std::string(user_url.substr(user_url.rfind(USER_LINK_PREFIX) + USER_LINK_PREFIX.size()));
        // Shared profile links carry "?si=..."; it is no part of the ID, and
        // kept it would match no owner.
        user_id = user_id.substr(0, user_id.find_first_of("?#"));
        std::erase(user_id, '/');
    }

    JsonPtr first_page;
    if (!user_id.empty()) {
        first_page = client.user_playlists(user_id);
    } else {
        first_page = client.current_user_playlists();
        user_id = current_user_id(client);
    }
    if (!first_page || first_page->is_null()) throw SpotifyError("Couldn't get user playlists");
    return playlists_of(*first_page, user_id, true);
}

std::vector<Playlist> get_all_saved_playlists() {
    SpotifyClient& client = logged_in_client();
    const JsonPtr first_page = client.current_user_playlists();
    if (!first_page || first_page->is_null()) throw SpotifyError("Couldn't get user playlists");

    // The user's ID is in the listing's own address when it names the user
    // (".../users/ID/playlists"); the address of "me/playlists" does not, and
    // then only the profile can tell whose playlists are the user's own.
    std::string user_id;
    const std::string href = first_page->value("href", std::string());
    if (const auto at = href.rfind("users/"); at != std::string::npos) {
        const std::string rest = href.substr(at + 6);
        user_id = rest.substr(0, rest.find('/'));
    } else {
        user_id = current_user_id(client);
    }
    return playlists_of(*first_page, user_id, false);
}

std::vector<Album> get_user_saved_albums() {
    SpotifyClient& client = logged_in_client();
    const JsonPtr first_page = client.current_user_saved_albums();
    if (!first_page || first_page->is_null()) throw SpotifyError("Couldn't get user saved albums");
    std::vector<Album> albums;
    for (const ordered_json& item : listing_entries(*first_page)) {
        if (!item.is_object()) continue;
        const auto album = item.find("album");
        if (album == item.end() || !album->is_object()) continue;
        if (const auto link = web_link("album", *album)) albums.push_back(Album::from_url(*link, false));
    }
    return albums;
}

std::vector<Artist> get_user_followed_artists() {
    SpotifyClient& client = logged_in_client();
    const JsonPtr response = client.current_user_followed_artists();
    if (!response || response->is_null()) throw SpotifyError("Couldn't get user followed artists");

    std::vector<Artist> artists;
    // Every page of this listing comes wrapped in an "artists" member.
    JsonPtr holder = response;
    for (;;) {
        const auto page = holder->find("artists");
        if (page == holder->end() || !page->is_object()) break;
        for (const ordered_json& artist : page->value("items", ordered_json::array())) {
            if (!artist.is_object()) continue;
            if (const auto link = web_link("artist", artist)) artists.push_back(Artist::from_url(*link, false));
        }
        const auto next = page->find("next");
        if (next == page->end() || !next->is_string()) break;
        holder = client.next(*page);
        if (!holder || holder->is_null()) break;
    }
    return artists;
}

}  // namespace tunara
