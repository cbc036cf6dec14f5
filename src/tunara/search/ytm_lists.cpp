/*
 * Turns a YouTube Music album or playlist link into an Album or Playlist whose songs hold just
 * what the service lists for them. Both builders take the same path: check the link's shape, cut
 * the list ID out of it, fetch the list through the shared client, map its tracks to songs and
 * pass these to complete_song_list without fetching. A refused link or a missing list throws
 * YTMListError before a result is built.
 */
#include "tunara/search/ytm_lists.hpp"

#include "tunara/base/plausible.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/services/ytmusic/ytmusic_client.hpp"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tunara {
namespace {

// Links are recognised by the real host, wherever requests are sent.
constexpr std::string_view YTM_LINK_PREFIX = "https://music.youtube.com/";

std::vector<std::string> artist_names(const std::optional<std::vector<YTMusicArtist>>& artists) {
    std::vector<std::string> names;
    if (artists) {
        for (const auto& artist : *artists) names.push_back(artist.name);
    }
    return names;
}

std::optional<std::string> first_name(const std::vector<std::string>& names) {
    // front() on an empty vector is undefined, so a track or album without artists has to leave
    // here with no name.
    if (names.empty()) return std::nullopt;
    return names.front();
}

// A track without a playable video keeps its place (pairings match lists by
// position) but gets no download link, so that the download searches for it
// instead of asking for a watch page without a video.
std::optional<std::string> watch_link(const std::optional<std::string>& video_id) {
    if (!video_id || video_id->empty()) return std::nullopt;
    return youtube_music_watch_url(*video_id);
}

}  // namespace

Album create_ytm_album(std::string_view url) {
    const std::string link(url);
    // The list parameter has to come first in the query: "playlist?list=X&si=1" passes,
    // "playlist?si=1&list=X" is refused.
    if (link.find("?list=") == std::string::npos || !link.starts_with(YTM_LINK_PREFIX)) {
        throw YTMListError("Invalid album url: " + link);
    }
    // Six is the length of "?list=", so "?list=AB&si=1" gives "AB&si=1" here and "AB" after the
    // cut at '&'. Without an '&', find returns npos and substr keeps the whole ID.
    std::string list_id = link.substr(link.find("?list=") + 6);
    list_id = list_id.substr(0, list_id.find('&'));

    YTMusicClient& client = get_ytm_client();
    const auto browse_id = client.get_album_browse_id(list_id);
    if (!browse_id) throw YTMListError("Invalid album url: " + link);
    const auto album = client.get_album(*browse_id);
    if (!album) throw YTMListError("Couldn't fetch album: " + link);

    const std::optional<std::string> album_artist = first_name(artist_names(album->artists));
    std::vector<Song> songs;
    for (const auto& track : album->tracks) {
        Song song;
        song.name = track.title;
        song.artists = artist_names(track.artists);
        // song.artists was just set, so it can be dereferenced even for a track without artists;
        // the list is then empty and artist stays unset.
        song.artist = first_name(*song.artists);
        song.album_name = album->title;
        song.album_artist = album_artist;
        song.duration = plausible_seconds(track.duration_seconds);
        song.download_url = watch_link(track.video_id);
        songs.push_back(std::move(song));
    }

    Album result;
    result.name = album->title.value_or("");
    if (album_artist) result.artist = std::make_shared<const nlohmann::ordered_json>(*album_artist);
    complete_song_list(result, link, std::move(songs), /*fetch_songs=*/false);
    return result;
}

Playlist create_ytm_playlist(std::string_view url) {
    const std::string link(url);
    // The ID is cut right after "/browse/", so the VL prefix stays: "/browse/VLPLab" gives
    // "VLPLab", while "?list=PLab" gives "PLab". The browse form wins when a link has both
    // markers.
    const bool browse_link = link.find("/browse/VLPL") != std::string::npos;
    if ((link.find("?list=") == std::string::npos && !browse_link) || !link.starts_with(YTM_LINK_PREFIX)) {
        throw YTMListError("Invalid playlist url: " + link);
    }
    // Everything after the marker is the ID, further query parameters included.
    const std::string playlist_id = browse_link ? link.substr(link.find("/browse/") + 8)
                                                : link.substr(link.find("?list=") + 6);

    const auto playlist = get_ytm_client().get_playlist(playlist_id);
    if (!playlist) throw YTMListError("Couldn't fetch playlist: " + link);

    Playlist result;
    result.name = playlist->title.value_or("");
    result.description = playlist->description.value_or("");
    if (playlist->author) {
        result.author_url = playlist->author->id
                                ? endpoint_url(Endpoint::youtube_music, "/channel/" + *playlist->author->id)
                                : "Missing author url";
        result.author_name = playlist->author->name;
    } else {
        // These placeholders are plain text, so author_url is not always a link.
        result.author_url = "Missing author url";
        result.author_name = "Missing author";
    }
    result.cover_url = playlist->thumbnails.empty() ? "Missing thumbnails" : playlist->thumbnails.front().url;

    std::vector<Song> songs;
    for (const auto& track : playlist->tracks) {
        // Dropped tracks leave no gap: if the second of three is unavailable, the third becomes
        // the second song. An ID that is present but empty passes this test, and watch_link then
        // leaves the song without a download link.
        if (!track.video_id || !track.is_available) continue;
        Song song;
        song.name = track.title;
        song.artists = artist_names(track.artists);
        song.artist = first_name(*song.artists);
        if (track.album) song.album_name = track.album->name;
        song.duration = plausible_seconds(track.duration_seconds);
        song.explicit_ = track.is_explicit;
        song.download_url = watch_link(track.video_id);
        songs.push_back(std::move(song));
    }
    complete_song_list(result, link, std::move(songs), /*fetch_songs=*/false);
    return result;
}

}  // namespace tunara
