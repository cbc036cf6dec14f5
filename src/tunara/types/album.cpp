/*
 * Turns Spotify album data into an Album and its Songs. Album::get_metadata fetches the album
 * object and the first page of its tracks, listing_entries follows the "next" links to collect the
 * remaining entries, and listing_song merges each usable track with the album's fields into one
 * JSON object from which a Song is built. When a prefetcher is active, it is told about pages and
 * tracks as they come up, while the results here still come from the client's own calls. The last
 * functions compare albums and write them back to JSON.
 */
#include "tunara/types/album.hpp"
#include "tunara/base/json_access.hpp"
#include "tunara/base/plausible.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include "tunara/types/song_json.hpp"
#include "tunara/services/spotify/spotify_prefetch.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>

namespace tunara {
namespace {

using nlohmann::ordered_json;

// Returns a shared null for an empty or non-array value, so lookups can be chained without a
// check. Otherwise the reference points into the array and must not outlive it.
const ordered_json& first_element(const ordered_json& array) {
    static const ordered_json none;
    return array.is_array() && !array.empty() ? array.front() : none;
}

const ordered_json& last_element(const ordered_json& array) {
    static const ordered_json none;
    return array.is_array() && !array.empty() ? array.back() : none;
}

// "2021-03-19", "2022-11" and "2019" all start with the year; anything else
// gives no year.
ordered_json release_year(const ordered_json& release_date) {
    if (!release_date.is_string()) return nullptr;
    const auto& date = release_date.get_ref<const std::string&>();
    // For an all-digit string the search gives npos, which is not below 4, so "2019" passes;
    // "202x" gives 3 and is refused. With four digits guaranteed, std::stoi can neither throw nor
    // overflow.
    if (date.size() < 4 || date.find_first_not_of("0123456789") < 4) return nullptr;
    return std::stoi(date.substr(0, 4));
}

}  // namespace

// Collects the items of first_page and the pages after it, in order. If a later page cannot be
// had, the entries so far are returned and cut_short is set, so a caller that needs the full list
// must pass the flag and check it.
std::vector<ordered_json> listing_entries(const ordered_json& first_page, bool* cut_short) {
    std::vector<ordered_json> entries;
    const auto take = [&entries](const ordered_json& page) {
        const auto& items = json_member(page, "items");
        if (items.is_array()) entries.insert(entries.end(), items.begin(), items.end());
    };
    if (cut_short) *cut_short = false;
    take(first_page);
    // Announced before the loop, which asks for the pages one at a time.
    if (auto* ahead = SpotifyPrefetch::active()) ahead->pages_after(first_page);

    auto& client = SpotifyClient::instance();
    JsonPtr page;
    const ordered_json* current = &first_page;
    while (json_member(*current, "next").is_string()) {
        JsonPtr next = client.next(*current);
        if (!next) {
            if (cut_short) *cut_short = true;
            break;
        }
        take(*next);
        // current points at the page that page holds, so the old one may be replaced only after
        // client.next has read its link.
        page = std::move(next);
        current = page.get();
    }
    return entries;
}

Song listing_song(const ordered_json& track, const ordered_json& album, bool full_album) {
    if (auto* ahead = SpotifyPrefetch::active()) ahead->track_listed(track, album);
    ordered_json values = ordered_json::object();
    values["name"] = json_member(track, "name");
    const auto& track_artists = json_member(track, "artists");
    if (track_artists.is_array()) {
        ordered_json names = ordered_json::array();
        for (const auto& artist : track_artists) {
            // The string check also proves that the key exists, which the const operator[] relies
            // on.
            if (json_member(artist, "name").is_string()) names.push_back(artist["name"]);
        }
        // Must come before the next line, which moves names away. Without any usable name the
        // artist is null and the list empty.
        values["artist"] = first_element(names);
        values["artists"] = std::move(names);
    }
    values["song_id"] = json_member(track, "id");
    values["url"] = json_member(json_member(track, "external_urls"), "spotify");
    values["explicit"] = json_member(track, "explicit");
    values["disc_number"] = json_member(track, "disc_number");
    values["track_number"] = json_member(track, "track_number");
    // The duration key is set only for an integer that passes the plausibility check; otherwise it
    // stays absent rather than null.
    if (const auto& ms = json_member(track, "duration_ms"); ms.is_number_integer()) {
        const auto seconds = json_integer<std::int64_t>(ms, OutOfRange::clamp);
        if (const auto plausible = plausible_seconds_of_ms(seconds))
            values["duration"] = *plausible;
    }

    values["album_id"] = json_member(album, "id");
    values["album_name"] = json_member(album, "name");
    values["album_artist"] = json_member(first_element(json_member(album, "artists")), "name");
    values["album_type"] = json_member(album, "album_type");
    values["date"] = json_member(album, "release_date");
    values["year"] = release_year(json_member(album, "release_date"));
    values["tracks_count"] = json_member(album, "total_tracks");
    if (const auto cover = largest_image_url(json_member(album, "images"))) values["cover_url"] = *cover;

    if (full_album) {
        const auto& embedded = json_member(json_member(album, "tracks"), "items");
        // The disc count is the disc number of the last embedded track, so it relies on the tracks
        // being listed in disc order.
        values["disc_count"] = json_member(last_element(embedded), "disc_number");
        values["publisher"] = json_member(album, "label");
        values["copyright_text"] = json_member(first_element(json_member(album, "copyrights")), "text");
    } else {
        values["isrc"] = json_member(json_member(track, "external_ids"), "isrc");
    }
    return with_plausible_numbers(from_missing_data(values));
}

// Throws AlbumError when the album, its first track page or any later page is missing, so a
// partial track list is not returned. Of the album, only name, artist and url are filled here; the
// songs come back beside it.
std::pair<Album, std::vector<Song>> Album::get_metadata(std::string_view url) {
    const std::string link(url);
    const auto no_album = [] {
        return AlbumError("Couldn't get metadata, check if you have passed correct album id");
    };
    auto& client = SpotifyClient::instance();

    const JsonPtr album_json = client.album(link);
    if (!album_json) throw no_album();
    const ordered_json& album_object = *album_json;

    Album album;
    const auto& name = json_member(album_object, "name");
    // A missing or non-string name becomes an empty string instead of a type error.
    album.name = name.is_string() ? name.get<std::string>() : std::string();
    if (const auto& artist = first_element(json_member(album_object, "artists")); !artist.is_null()) {
        // The artist object is copied, so the album does not depend on the fetched response
        // staying alive.
        album.artist = std::make_shared<const ordered_json>(artist);
    }
    album.url = link;

    const JsonPtr first_page = client.album_tracks(link);
    if (!first_page) throw no_album();
    bool cut_short = false;
    const auto tracks = listing_entries(*first_page, &cut_short);
    if (cut_short) throw AlbumError("Failed to get album response: " + link);

    std::vector<Song> songs;
    for (const auto& track : tracks) {
        // Entries that are not objects and local files are left out, so there may be fewer songs
        // than listed tracks.
        if (!track.is_object() || json_member(track, "is_local") == true) continue;
        songs.push_back(listing_song(track, album_object, true));
    }
    return {std::move(album), std::move(songs)};
}

bool Album::operator==(const Album& other) const {
    // Two present artists are compared by content, not by address. If either is missing, the
    // pointer comparison is true only when both are.
    const bool same_artist = artist && other.artist ? *artist == *other.artist : artist == other.artist;
    return static_cast<const SongList&>(*this) == static_cast<const SongList&>(other) && same_artist;
}

ordered_json album_to_json(const Album& album) {
    ordered_json dict = song_list_to_json(album);
    // The key is written even without an artist, then with null as its value.
    dict["artist"] = album.artist ? *album.artist : ordered_json();
    return dict;
}

}  // namespace tunara
