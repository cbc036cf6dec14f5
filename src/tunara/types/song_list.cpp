/*
 * Holds the steps the song collections share: finding a collection's link by name, completing it
 * from its listing and writing it as JSON. A search goes through find_song_list_url, whose link
 * SongListOf feeds to from_url; that calls the collection's get_metadata and then
 * complete_song_list. Candidates are ranked by ratio, from 0 to 100, between the wanted name and
 * each item's name.
 */
#include "tunara/types/song_list.hpp"
#include "tunara/base/text.hpp"

#include "tunara/types/song_json.hpp"
#include "tunara/base/ratio.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tunara {
namespace {

using nlohmann::ordered_json;

// What a search term asks for: "album: Name" asks for "Name". A term without
// a colon is taken whole.
std::string_view searched_name(std::string_view search_term) {
    // Only the first colon separates, so "album: One: Two" asks for "One: Two".
    const auto colon = search_term.find(':');
    return trim(colon == std::string_view::npos ? search_term : search_term.substr(colon + 1));
}

}  // namespace

std::size_t SongList::length() const {
    return std::max(urls.size(), songs.size());
}

ordered_json song_list_to_json(const SongList& list) {
    ordered_json songs = ordered_json::array();
    for (const auto& song : list.songs) songs.push_back(song_to_json(song));
    ordered_json dict = ordered_json::object();
    dict["name"] = list.name;
    dict["url"] = list.url;
    dict["urls"] = list.urls;
    dict["songs"] = std::move(songs);
    return dict;
}

// A song without a url adds an empty entry, which keeps urls[i] in step with songs[i]. With
// fetch_songs such a song makes Song::from_url throw; url and urls are then already set, but songs
// is not.
void complete_song_list(SongList& list, std::string_view url, std::vector<Song> simple_songs,
                        bool fetch_songs) {
    list.url = std::string(url);
    list.urls.clear();
    for (const auto& song : simple_songs) list.urls.push_back(song.url.value_or(""));
    if (fetch_songs) {
        for (auto& song : simple_songs) song = Song::from_url(song.url.value_or(""));
    }
    list.songs = std::move(simple_songs);
}

std::string find_song_list_url(std::string_view list_type, std::string_view search_term) {
    const std::string term(search_term);
    const auto no_match = [&] {
        return SongListError("No " + std::string(list_type) + " matches found on spotify for '" +
                             term + "'");
    };
    const JsonPtr answer = SpotifyClient::instance().search(term, list_type);
    // The answer groups results under the plural of the type: "album" gives "/albums/items".
    const ordered_json::json_pointer items_path("/" + std::string(list_type) + "s/items");
    if (!answer || !answer->contains(items_path) || !answer->at(items_path).is_array()) {
        throw no_match();
    }

    // One score per id: an id listed again keeps its first place and takes
    // the later score.
    const std::string_view wanted = searched_name(term);
    // A vector, not a map, keeps the service's order, which decides between equal scores.
    std::vector<std::pair<std::string, double>> scores;
    for (const auto& item : answer->at(items_path)) {
        // Playlist searches answer with null entries among the items.
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string()) continue;
        const auto id = item["id"].get<std::string>();
        // An item without a name is compared as an empty text and scores 0, unless the wanted name
        // is empty too, which scores 100.
        const auto name = item.contains("name") && item["name"].is_string()
                              ? item["name"].get<std::string>()
                              : std::string();
        const double score = ratio(wanted, std::string_view(name));
        const auto known = std::find_if(scores.begin(), scores.end(),
                                        [&](const auto& entry) { return entry.first == id; });
        if (known != scores.end()) {
            known->second = score;
        } else {
            scores.emplace_back(id, score);
        }
    }
    if (scores.empty()) throw no_match();

    auto best = scores.begin();
    for (auto it = scores.begin(); it != scores.end(); ++it) {
        // Strictly greater, so the earliest wins a tie: scores 80, 95, 95 pick the second entry.
        if (it->second > best->second) best = it;
    }
    return "http://open.spotify.com/" + std::string(list_type) + "/" + best->first;
}

}  // namespace tunara
