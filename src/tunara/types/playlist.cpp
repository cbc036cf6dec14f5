#include "tunara/types/playlist.hpp"
#include "tunara/base/json_access.hpp"

#include "tunara/types/album.hpp"
#include "tunara/types/song_json.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "tunara/services/spotify/spotify_links.hpp"
#include "tunara/services/spotify/spotify_prefetch.hpp"

#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using nlohmann::ordered_json;

Logger& log() {
    static Logger& logger = get_logger("tunara.types.playlist");
    return logger;
}

std::optional<std::string> text(const ordered_json& value) {
    return value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
}

// How a value reads in a log line; null as "None", like every other absent
// value the program prints.
std::string log_text(const ordered_json& value) {
    if (value.is_null()) return "None";
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The track of a playlist entry: "item" today, "track" in the older shape.
const ordered_json& entry_track(const ordered_json& entry) {
    const auto& item = json_member(entry, "item");
    return item.is_null() ? json_member(entry, "track") : item;
}

// Spotify lets an app list only the playlists its user owns or collaborates
// on, and none of its own editorial ones; the client's message alone leaves
// the user guessing what to do about that.
PlaylistError refused(const std::string& link, const SpotifyError& error) {
    return PlaylistError(
        "Spotify refused to list the playlist " + link + ": " + error.what() +
        " Spotify lets an app read only the playlists that the logged-in user owns or "
        "collaborates on, and none of Spotify's own editorial playlists: log in with "
        "--user-auth as the playlist's owner, or copy its songs into a playlist of your own.");
}

}  // namespace

std::pair<Playlist, std::vector<Song>> Playlist::get_metadata(std::string_view url) {
    const std::string link(url);
    auto& client = SpotifyClient::instance();
    // A link that names no playlist is the user's typo, not a refusal.
    spotify_id(link, "playlist");

    JsonPtr playlist_json;
    JsonPtr first_page;
    try {
        // Both answers are needed; the items need not wait for the playlist.
        if (auto* ahead = SpotifyPrefetch::active()) {
            ahead->ask("playlist items " + link, [link](SpotifyClient& spotify) { spotify.playlist_items(link); });
        }
        playlist_json = client.playlist(link);
        if (!playlist_json) throw PlaylistError("Invalid playlist URL.");
        first_page = client.playlist_items(link);
    } catch (const SpotifyError& error) {
        if (error.status() == 403 || error.status() == 404) throw refused(link, error);
        throw;
    }
    if (!first_page) throw PlaylistError("Wrong playlist id: " + link);

    const ordered_json& object = *playlist_json;
    Playlist playlist;
    playlist.name = text(json_member(object, "name")).value_or("");
    playlist.description = text(json_member(object, "description"));
    playlist.author_url = text(json_member(json_member(object, "external_urls"), "spotify"));
    playlist.author_name = text(json_member(json_member(object, "owner"), "display_name"));
    playlist.cover_url = largest_image_url(json_member(object, "images")).value_or("");
    playlist.url = link;

    std::vector<Song> songs;
    const auto entries = listing_entries(*first_page);
    for (std::size_t number = 0; number < entries.size(); ++number) {
        const auto& track = entry_track(entries[number]);
        if (!track.is_object()) continue;
        if (json_member(track, "is_local") == true || json_member(track, "type") != "track") {
            log().warning("Skipping track: %s local tracks and %s are not supported",
                          log_text(json_member(track, "id")), log_text(json_member(track, "type")));
            continue;
        }
        if (json_member(track, "id").is_null() || json_member(track, "duration_ms") == 0) continue;

        Song song = listing_song(track, json_member(track, "album"), false);
        song.list_position = static_cast<int>(number + 1);
        songs.push_back(std::move(song));
    }
    return {std::move(playlist), std::move(songs)};
}

ordered_json playlist_to_json(const Playlist& playlist) {
    ordered_json dict = song_list_to_json(playlist);
    const auto optional = [](const std::optional<std::string>& value) {
        return value ? ordered_json(*value) : ordered_json();
    };
    dict["description"] = optional(playlist.description);
    dict["author_url"] = optional(playlist.author_url);
    dict["author_name"] = optional(playlist.author_name);
    dict["cover_url"] = playlist.cover_url;
    return dict;
}

}  // namespace tunara
