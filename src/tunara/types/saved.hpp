#pragma once
// The logged-in user's saved tracks as a song list.
//
//   Saved saved = Saved::from_url("saved", /*fetch_songs=*/false);

#include "tunara/errors.hpp"
#include "tunara/types/song_list.hpp"

#include <nlohmann/json_fwd.hpp>

#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(SavedError);

struct Saved : SongListOf<Saved> {
    // "Saved tracks", and the url is the keyword it was asked for.
    // One simple song per saved track (local files left out). Only a client
    // logged in as a user may ask: SavedError otherwise, before any request.
    static std::pair<Saved, std::vector<Song>> get_metadata(std::string_view url = "saved");

    bool operator==(const Saved&) const = default;
};

// The dictionary form: the song-list fields; a Saved list has no others.
nlohmann::ordered_json saved_to_json(const Saved& saved);

}  // namespace tunara
