#pragma once
// Spotify playlists as song lists.
//
//   Playlist playlist = Playlist::from_url(link, /*fetch_songs=*/false);
//   playlist.songs[0].list_position   // its place in the playlist, from 1

#include "tunara/errors.hpp"
#include "tunara/types/song_list.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(PlaylistError);

struct Playlist : SongListOf<Playlist> {
    std::optional<std::string> description;
    // The playlist's own web-player link.
    std::optional<std::string> author_url;
    // The owner's display name.
    std::optional<std::string> author_name;
    // The largest cover image; empty text when the playlist has none.
    std::string cover_url;

    static constexpr std::string_view list_type = "playlist";

    // The playlist and one simple song per track entry. Removed entries,
    // local files, episodes and zero-length tracks are left out but keep
    // their place in the numbering. A playlist Spotify will not list to this
    // app is a PlaylistError that says what the user can do about it.
    static std::pair<Playlist, std::vector<Song>> get_metadata(std::string_view url);

    bool operator==(const Playlist&) const = default;
};

// The dictionary form: the song-list fields, then "description",
// "author_url", "author_name" and "cover_url".
nlohmann::ordered_json playlist_to_json(const Playlist& playlist);

}  // namespace tunara
