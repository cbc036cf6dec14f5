/*
 * Turns the logged-in user's saved tracks into a named list and one simple song per usable entry.
 * The urls and songs members stay empty here: SongListOf::from_url passes the returned pair to
 * complete_song_list, which fills them.
 */
#include "tunara/types/saved.hpp"
#include "tunara/base/json_access.hpp"

#include "tunara/types/album.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using nlohmann::ordered_json;

}  // namespace

std::pair<Saved, std::vector<Song>> Saved::get_metadata(std::string_view url) {
    auto& client = SpotifyClient::instance();
    if (!client.user_auth()) throw SavedError("You must be logged in to use this function");

    Saved saved;
    saved.name = "Saved tracks";
    saved.url = std::string(url);

    const JsonPtr first_page = client.current_user_saved_tracks();
    if (!first_page) throw SavedError("Couldn't get saved tracks");

    std::vector<Song> songs;
    for (const auto& entry : listing_entries(*first_page)) {
        // A track taken off the service leaves its entry behind with no track.
        const auto& track = json_member(entry, "track");
        // Comparing the flag with true, rather than converting it to a bool, keeps a track whose
        // is_local is null or no boolean instead of throwing.
        if (!track.is_object() || json_member(track, "is_local") == true) continue;
        songs.push_back(listing_song(track, json_member(track, "album"), false));
    }
    return {std::move(saved), std::move(songs)};
}

ordered_json saved_to_json(const Saved& saved) {
    return song_list_to_json(saved);
}

}  // namespace tunara
