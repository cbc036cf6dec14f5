/*
 * Builds an artist's song list from Spotify in two passes: the discography listing is first
 * reduced to a list of album links, then each link is loaded as an album and its songs are merged.
 * Both passes drop repeats by comparing slugs of names, so the order of the listing decides which
 * album or song survives. The artist object itself supplies only the name and genres.
 */
#include "tunara/types/artist.hpp"
#include "tunara/base/json_access.hpp"

#include "tunara/types/album.hpp"
#include "tunara/base/slugify.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace tunara {
namespace {

using nlohmann::ordered_json;

std::string text(const ordered_json& value) {
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace

std::pair<Artist, std::vector<Song>> Artist::get_metadata(std::string_view url) {
    const std::string link(url);
    auto& client = SpotifyClient::instance();

    const JsonPtr artist_json = client.artist(link);
    if (!artist_json) {
        throw ArtistError("Couldn't get metadata, check if you have passed correct artist id");
    }
    const JsonPtr first_page = client.artist_albums(link, "album,single");
    if (!first_page || !json_member(*first_page, "items").is_array() || (*first_page)["items"].empty()) {
        throw ArtistError("Couldn't get albums, check if you have passed correct artist id");
    }
    // Marks where the first page ends in the flat list that listing_entries returns, which starts
    // with these same items.
    const std::size_t first_count = (*first_page)["items"].size();

    // Every album of the first page is read, even two of the same name; from
    // the later pages only names not seen yet (re-releases, other markets).
    Artist artist;
    std::unordered_set<std::string> album_names;
    const auto entries = listing_entries(*first_page);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& album = entries[i];
        // The name is recorded before the page test, so first-page names also block later repeats.
        // With 20 entries on the first page, entry 20 is dropped if its slug matches any of
        // entries 0 to 19.
        const bool fresh = album_names.insert(slugify(text(json_member(album, "name")))).second;
        if (i < first_count || fresh) {
            artist.albums.push_back(text(json_member(json_member(album, "external_urls"), "spotify")));
        }
    }

    std::vector<Song> songs;
    std::unordered_set<std::string> song_names;
    for (const auto& album_link : artist.albums) {
        // The loop keeps the temporary album alive until it ends, so its songs can be moved out.
        for (auto& song : Album::from_url(album_link, false).songs) {
            // Songs without a name share one slug, so at most one of them is kept.
            if (song_names.insert(slugify(song.name.value_or(""))).second) {
                songs.push_back(std::move(song));
            }
        }
    }

    artist.name = text(json_member(*artist_json, "name"));
    for (const auto& genre : json_member(*artist_json, "genres")) {
        if (genre.is_string()) artist.genres.push_back(genre.get<std::string>());
    }
    artist.url = link;
    return {std::move(artist), std::move(songs)};
}

ordered_json artist_to_json(const Artist& artist) {
    ordered_json dict = song_list_to_json(artist);
    dict["genres"] = artist.genres;
    dict["albums"] = artist.albums;
    return dict;
}

}  // namespace tunara
