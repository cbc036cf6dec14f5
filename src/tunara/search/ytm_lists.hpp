#pragma once
// YouTube Music albums and playlists read into the program's own song
// lists. Their songs are simple: each carries the watch link of exactly the
// recording the list holds as its download_url, and the Spotify metadata is
// added later by completion or pairing.
//
//   Album album = create_ytm_album("https://music.youtube.com/playlist?list=OLAK5uy_...");
//   Playlist list = create_ytm_playlist("https://music.youtube.com/browse/VLPL...");
//
// Both use the shared YouTube Music client; its errors pass through as they
// are.

#include "tunara/errors.hpp"
#include "tunara/types/album.hpp"
#include "tunara/types/playlist.hpp"

#include <string_view>

namespace tunara {

// A link that is no YouTube Music album or playlist link, or a list that the
// service does not give out.
TUNARA_DECLARE_ERROR(YTMListError);

// The album of a YouTube Music album link (a "?list=OLAK5uy_..." link).
Album create_ytm_album(std::string_view url);

// The playlist of a YouTube Music playlist link ("?list=PL..." or
// "/browse/VLPL..."), with all its tracks. Tracks that cannot be played
// are left out.
Playlist create_ytm_playlist(std::string_view url);

}  // namespace tunara
