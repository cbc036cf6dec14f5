#pragma once
// Spotify items named the ways users name them: web-player links
// ("https://open.spotify.com/intl-de/track/ID?si=..."), URIs
// ("spotify:track:ID", "spotify:user:NAME:playlist:ID") and bare IDs.

#include <string>
#include <string_view>

namespace tunara {

// The ID of an item of that kind ("track", "album", "artist", "playlist",
// "user"). Item IDs must be base62 text; user IDs are free-form (decoded from
// a link's percent escapes). Anything else fails with SpotifyError.
std::string spotify_id(std::string_view text, std::string_view kind);

}  // namespace tunara
