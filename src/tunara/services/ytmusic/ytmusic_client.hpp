#pragma once
// A client of YouTube Music's own web API (the JSON endpoints its web app
// uses), without login. It searches, looks up albums, playlists and single
// videos, and hands back plain records; the service's deep, often-changing
// answer layout stays inside the client's .cpp files.
//
//   tunara::YTMusicClient client("de");
//   for (const auto& hit : client.search("artist - title", "songs", true, 50)) ...
//
//   auto& shared = tunara::get_ytm_client();     // one per process, "en"
//   if (auto id = shared.get_album_browse_id("OLAK5uy_...")) shared.get_album(*id);
//
// Requests go to Endpoint::youtube_music. One client may be used from any
// number of threads at once.
//
// Failures: a transport failure is the HttpError of the HTTP layer; an error
// status or an answer without the structure every answer of its kind has is
// a YTMusicError. Inside a well-formed answer a damaged entry never fails
// the call: it loses the values it lacks, or is left out when it is no entry
// of the kind asked for.

#include "tunara/errors.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(YTMusicError);

struct YTMusicArtist {
    std::string name;
    std::optional<std::string> id;  // channel ID ("UC..."); unlinked names have none
};

struct YTMusicAlbumRef {
    std::string name;
    std::optional<std::string> id;  // browse ID ("MPREb_...")
};

struct YTMusicThumbnail {
    std::string url;
    std::optional<int> width;
    std::optional<int> height;
};

// One hit of a search: a song, a video or a podcast episode.
struct YTMusicSearchResult {
    // "song" or "video" (the filter asked for); in unfiltered searches from
    // the kind of recording: "song", "video" or "episode".
    std::string result_type;
    // The title of the shelf or card it came from, in the interface
    // language ("Songs", "Titel", "Top result"): for display only.
    std::optional<std::string> category;
    std::optional<std::string> video_id;  // absent for rows that cannot be played
    std::optional<std::string> title;
    std::optional<std::vector<YTMusicArtist>> artists;
    std::optional<YTMusicAlbumRef> album;  // songs only
    std::optional<std::string> duration;   // "3:45", "1:02:03"
    std::optional<int> duration_seconds;
    std::optional<bool> is_explicit;       // songs only
    std::optional<std::string> views;      // "1.2M views", in the interface language
    std::optional<std::string> year;
};

// One track of an album or a playlist.
struct YTMusicTrack {
    std::optional<std::string> video_id;  // absent for unavailable tracks
    std::optional<std::string> title;
    std::optional<std::vector<YTMusicArtist>> artists;
    std::optional<YTMusicAlbumRef> album;
    std::optional<std::string> duration;
    std::optional<int> duration_seconds;
    bool is_available = true;
    bool is_explicit = false;
    std::optional<int> track_number;  // album tracks only
};

struct YTMusicAlbum {
    std::string browse_id;
    std::optional<std::string> title;
    // Often only the first of several artists; absent on some soundtracks.
    std::optional<std::vector<YTMusicArtist>> artists;
    std::optional<std::string> type;  // "Album", "Single", ... in the interface language
    std::optional<std::string> year;
    std::optional<std::string> audio_playlist_id;  // "OLAK5uy_..."
    std::vector<YTMusicThumbnail> thumbnails;      // smallest first
    std::vector<YTMusicTrack> tracks;
};

struct YTMusicAuthor {
    std::string name;
    std::optional<std::string> id;
};

struct YTMusicPlaylist {
    std::string id;  // as looked up
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<YTMusicAuthor> author;  // absent for collaborative playlists
    std::vector<YTMusicThumbnail> thumbnails;  // smallest first
    std::vector<YTMusicTrack> tracks;
};

// What the player knows of a video.
struct YTMusicVideoDetails {
    std::string video_id;
    std::optional<std::string> title;   // as uploaded
    std::optional<std::string> author;  // the channel's name
    std::optional<std::string> channel_id;
    std::optional<int> length_seconds;
    std::optional<std::string> playability_status;  // "OK", "UNPLAYABLE", ...
};

class YTMusicClient {
public:
    // language: the interface language of the answers ("en", "de"); it
    // changes texts such as shelf titles, never IDs or durations.
    explicit YTMusicClient(std::string language = "en");
    ~YTMusicClient();
    YTMusicClient(const YTMusicClient&) = delete;
    YTMusicClient& operator=(const YTMusicClient&) = delete;

    [[nodiscard]] const std::string& language() const;

    // Asks now for what every later request carries (the visitor ID), which
    // the first request would otherwise wait for. Never fails; the client
    // works without it.
    void prepare() const;

    // filter: "songs", "videos" or none (every kind: the top result, songs,
    // videos, episodes; albums, artists and playlists are left out).
    // ignore_spelling searches exactly the text given. A filtered search
    // fetches further pages until it has `limit` hits and returns at most
    // that many (a limit below 1: the first page); an unfiltered one returns
    // its single page. Another filter is a YTMusicError. An answer without
    // results (also how the service answers clients it blocks) is an empty
    // list.
    [[nodiscard]] std::vector<YTMusicSearchResult> search(
        std::string_view query, std::optional<std::string_view> filter = std::nullopt,
        bool ignore_spelling = false, int limit = 20) const;

    // The album's browse ID ("MPREb_...") for the list ID of an album link
    // ("OLAK5uy_..."); nullopt when the service names none.
    [[nodiscard]] std::optional<std::string> get_album_browse_id(std::string_view list_id) const;

    // nullopt when the service does not know the ID (or refuses it as
    // malformed). An ID that is no album browse ID is a YTMusicError.
    [[nodiscard]] std::optional<YTMusicAlbum> get_album(std::string_view browse_id) const;

    // The playlist of that ID ("PL...", or "VLPL..." as in browse links),
    // with every track unless `limit` caps them (further pages are fetched
    // as needed). nullopt when the service does not know the ID.
    [[nodiscard]] std::optional<YTMusicPlaylist> get_playlist(
        std::string_view playlist_id, std::optional<int> limit = std::nullopt) const;

    // The details of one video. A video the player has no details for
    // (unknown ID, removed) is a YTMusicError naming the player's reason.
    [[nodiscard]] YTMusicVideoDetails get_song(std::string_view video_id) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The process's shared client (interface language "en"), created on first
// use; safe to call from any thread.
YTMusicClient& get_ytm_client();

}  // namespace tunara
