// Resolution of query texts into simple songs (get_simple_songs): each text
// is tested in a fixed order and the first test that matches decides what it
// is. The completion of songs and the user's library live in
// search_complete.cpp and search_library.cpp.

#include "tunara/search/search.hpp"
#include "tunara/base/plausible.hpp"
#include "tunara/base/text.hpp"

#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/net/url.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/types/saved.hpp"
#include "tunara/types/song_json.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/base/regex.hpp"
#include "tunara/search/ytm_lists.hpp"
#include "tunara/services/spotify/spotify_prefetch.hpp"
#include "tunara/services/ytmusic/ytmusic_client.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cwctype>
#include <variant>

namespace tunara {
namespace {

using nlohmann::ordered_json;
// Hosts as users write them in links; requests may go elsewhere (see
// endpoints.hpp), but recognition always uses these.
constexpr std::string_view WEB_PLAYER_HOST = "open.spotify.com";
constexpr std::string_view SHORT_LINK_PREFIX = "https://spotify.link/";
constexpr std::string_view YOUTUBE_DOMAIN = "youtube.com";
constexpr std::string_view YOUTUBE_MUSIC_HOST = "music.youtube.com";
constexpr std::string_view YOUTUBE_SHORT_HOST = "youtu.be";
constexpr std::string_view SOUNDCLOUD_DOMAIN = "soundcloud.com";
constexpr std::string_view BANDCAMP_DOMAIN = "bandcamp.com";

Logger& log() {
    static Logger& logger = get_logger("tunara.utils.search");
    return logger;
}

using Collection = std::variant<Album, Playlist, Artist, Saved>;

struct Resolved {
    std::vector<Song> songs;
    std::vector<Collection> lists;
};

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// "Audio link|Spotify track link": the song to download from that audio link.
Song song_pair(const std::string& text) {
    const auto parts = split(text, '|');
    const bool audio_first = parts.size() >= 2 &&
                             (has(parts[0], "watch?v=") || has(parts[0], YOUTUBE_SHORT_HOST) ||
                              has(parts[0], std::string(SOUNDCLOUD_DOMAIN) + "/") ||
                              has(parts[0], std::string(BANDCAMP_DOMAIN) + "/"));
    if (!audio_first || !has(parts[1], "spotify")) {
        throw QueryError(R"(Incorrect format used, please use "YouTubeURL|SpotifyURL")");
    }
    return from_missing_data(
        ordered_json{{"url", std::string(parts[1])}, {"download_url", std::string(parts[0])}});
}

Song youtube_music_song(const std::string& text, bool use_ytm_data) {
    const std::size_t at = text.find("?v=");
    const std::string video_id = at == std::string::npos ? std::string() : text.substr(at + 3);
    const YTMusicVideoDetails video = get_ytm_client().get_song(video_id);
    const std::string author = video.author.value_or("");
    const std::string title = video.title.value_or("");
    Song song = Song::from_search_term(author + " - " + title);
    if (use_ytm_data) {
        song.name = title;
        song.artist = author;
        song.artists = std::vector<std::string>{author};
        song.duration = plausible_seconds(video.length_seconds);
    }
    song.download_url = text;
    return song;
}

// A YouTube Music list alone, or paired with the Spotify list of the same
// songs; nothing for a list that is neither an album nor a playlist.
void youtube_list(std::string text, bool use_ytm_data, Resolved& out) {
    const std::string ytm_root = std::string("https://") + std::string(YOUTUBE_MUSIC_HOST) + "/";
    text = replace_all(text, std::string("https://www.") + std::string(YOUTUBE_DOMAIN) + "/",
                       ytm_root);
    text = replace_all(text, std::string("https://") + std::string(YOUTUBE_DOMAIN) + "/", ytm_root);

    const auto parts = split(text, '|');
    if (parts.size() == 1) {
        if (has(text, "?list=OLAK5uy_")) {
            out.lists.emplace_back(create_ytm_album(text));
        } else if (has(text, "?list=PL") || has(text, "browse/VLPL")) {
            out.lists.emplace_back(create_ytm_playlist(text));
        }
        return;
    }

    if (!has(parts[1], "spotify") ||
        !(has(parts[0], "?list=PL") || has(parts[0], "?list=OLAK5uy_") || has(parts[0], "browse/VLPL"))) {
        throw QueryError(
            R"(Incorrect format used, please use "YouTubeMusicURL|SpotifyURL". Currently only supports YouTube Music playlists and albums.)");
    }

    // Both tests look at the whole text on purpose: "playlist" in a YouTube
    // playlist link counts even when the Spotify link is an album's.
    const bool spotify = has(text, WEB_PLAYER_HOST);
    auto pair_up = [&](auto ytm_list, auto spotify_list) {
        if (ytm_list.length() != spotify_list.length()) {
            throw QueryError("The YouTube Music (" + std::to_string(ytm_list.length()) + ") and Spotify (" +
                             std::to_string(spotify_list.length()) + ") lists have different lengths. ");
        }
        const std::size_t n = std::min(ytm_list.songs.size(), spotify_list.songs.size());
        if (use_ytm_data) {
            for (std::size_t i = 0; i < n; ++i) ytm_list.songs[i].url = spotify_list.songs[i].url;
            out.lists.emplace_back(std::move(ytm_list));
        } else {
            for (std::size_t i = 0; i < n; ++i) spotify_list.songs[i].download_url = ytm_list.songs[i].download_url;
            out.lists.emplace_back(std::move(spotify_list));
        }
    };
    if (spotify && has(text, "album") && has(text, "?list=OLAK5uy_")) {
        pair_up(create_ytm_album(parts[0]), Album::from_url(parts[1], false));
    } else if (spotify && has(text, "playlist") && (has(text, "?list=PL") || has(text, "browse/VLPL"))) {
        pair_up(create_ytm_playlist(parts[0]), Playlist::from_url(parts[1], false));
    } else {
        throw QueryError("URLs are not of the same type, " + std::string(parts[0]) +
                         " is not the same type as " + std::string(parts[1]) + ".");
    }
}

// Short links take one or two hops; more means a loop.
constexpr int MAX_SHORT_LINK_HOPS = 10;

[[noreturn]] void dead_short_link(const std::string& link, const std::string& why) {
    throw QueryError("The short link " + link + " leads to no Spotify web-player link (" + why +
                     "); check the link, or use the " + std::string(WEB_PLAYER_HOST) + " link it stands for");
}

bool is_web_player_link(const std::string& address) {
    const auto parts = parse_url(address);
    return parts && parts->host == WEB_PLAYER_HOST;
}

// Where a short link leads. Each hop is asked for with HEAD; hops on the
// short-link host go to its configured base. The walk stops at the first
// web-player link: that is already a query we resolve, and asking the web
// player itself would only cost a request. Anything else at the end of the
// chain (an expired link answers 404, some end on a page of their own) fails
// here: resolving it again as a query would ask the same link forever.
std::string short_link_target(const std::string& text) {
    const std::string prefix = std::string(SHORT_LINK_PREFIX);
    auto requested = [&](const std::string& address) {
        if (address.starts_with(prefix)) {
            return endpoint_url(Endpoint::spotify_short_link, address.substr(prefix.size() - 1));
        }
        return address;
    };
    const std::string link = text.substr(text.find(prefix));
    std::string address = link;
    for (int hop = 0; hop < MAX_SHORT_LINK_HOPS; ++hop) {
        HttpRequest request;
        request.method = "HEAD";
        request.url = requested(address);
        request.timeout = std::chrono::seconds(10);
        request.follow_redirects = false;
        const HttpResponse response = http_request(request);
        const auto location = response.header("Location");
        if (response.status < 300 || response.status >= 400 || !location) {
            dead_short_link(link, address + " answered " + std::to_string(response.status) + " without a redirect");
        }
        std::string next = *location;
        if (!parse_url(next)) {
            // A relative target is relative to the address that was asked.
            const auto parts = parse_url(request.url);
            if (!parts) dead_short_link(link, address + " redirects to " + next);
            std::string origin = parts->scheme + "://" + parts->host +
                                 (parts->port ? ":" + std::to_string(*parts->port) : "");
            if (!next.starts_with("/")) {
                const std::string& path = parts->path;
                next = path.substr(0, path.rfind('/') + 1) + next;
            }
            next = origin + next;
            // Back to the real host, so that the address stays recognisable.
            const std::string base = endpoint_url(Endpoint::spotify_short_link);
            if (next.starts_with(base + "/")) next = prefix + next.substr(base.size() + 1);
        }
        address = next;
        if (is_web_player_link(address)) return address;
    }
    dead_short_link(link, "still redirecting after " + std::to_string(MAX_SHORT_LINK_HOPS) + " hops");
}

void resolve_one(std::string text, const QueryOptions& options, Resolved& out) {
    log().info("Processing query: %s", text);

    static const Regex locale_segment(R"(\/intl-\w+\/)");
    text = locale_segment.replace(text, "/");

    const bool audio_link = has(text, "watch?v=") || has(text, std::string(YOUTUBE_SHORT_HOST) + "/") ||
                            has(text, std::string(SOUNDCLOUD_DOMAIN) + "/") ||
                            has(text, std::string(BANDCAMP_DOMAIN) + "/");
    const bool web_player = has(text, WEB_PLAYER_HOST);

    if (audio_link && web_player && has(text, "track") && has(text, "|")) {
        out.songs.push_back(song_pair(text));
    } else if (has(text, std::string(YOUTUBE_MUSIC_HOST) + "/watch?v")) {
        out.songs.push_back(youtube_music_song(text, options.use_ytm_data));
    } else if (has(text, std::string(YOUTUBE_DOMAIN) + "/playlist?list=") ||
               has(text, std::string(YOUTUBE_DOMAIN) + "/browse/VLPL")) {
        youtube_list(std::move(text), options.use_ytm_data, out);
    } else if (web_player && has(text, "track")) {
        out.songs.push_back(Song::from_url(text));
    } else if (has(text, SHORT_LINK_PREFIX)) {
        // Collections behind the link come back marked already and join the
        // direct songs in the place of the link.
        QueryOptions behind = options;
        behind.albums_to_ignore.clear();
        auto songs = get_simple_songs({short_link_target(text)}, behind);
        out.songs.insert(out.songs.end(), songs.begin(), songs.end());
    } else if (web_player && has(text, "playlist")) {
        out.lists.emplace_back(Playlist::from_url(text, false));
    } else if (web_player && has(text, "album")) {
        out.lists.emplace_back(Album::from_url(text, false));
    } else if (web_player && has(text, "artist")) {
        out.lists.emplace_back(Artist::from_url(text, false));
    } else if (web_player && has(text, "user")) {
        for (auto& playlist : get_all_user_playlists(text)) out.lists.emplace_back(std::move(playlist));
    } else if (has(text, "album:")) {
        out.lists.emplace_back(Album::from_search_term(text, false));
    } else if (has(text, "playlist:")) {
        out.lists.emplace_back(Playlist::from_search_term(text, false));
    } else if (has(text, "artist:")) {
        out.lists.emplace_back(Artist::from_search_term(text, false));
    } else if (text == "saved") {
        out.lists.emplace_back(Saved::from_url(text, false));
    } else if (text == "all-user-playlists") {
        for (auto& playlist : get_all_user_playlists()) out.lists.emplace_back(std::move(playlist));
    } else if (text == "all-user-followed-artists") {
        for (auto& artist : get_user_followed_artists()) out.lists.emplace_back(std::move(artist));
    } else if (text == "all-user-saved-albums") {
        for (auto& album : get_user_saved_albums()) out.lists.emplace_back(std::move(album));
    } else if (text == "all-saved-playlists") {
        for (auto& playlist : get_all_saved_playlists()) out.lists.emplace_back(std::move(playlist));
    } else if (text.ends_with(".tunara")) {
        auto songs = read_save_file(text);
        out.songs.insert(out.songs.end(), songs.begin(), songs.end());
    } else {
        out.songs.push_back(Song::from_search_term(text));
    }
}

// While songs are being completed (parse_query), the albums and primary
// artists that completing a collection's songs will need are asked for as
// soon as the collection is read; not for songs that the album-type filter
// is going to leave out, which are never completed.
void ask_ahead(const Resolved& out, std::size_t first_list, const QueryOptions& options) {
    SpotifyPrefetch* ahead = SpotifyPrefetch::active();
    if (ahead == nullptr || !ahead->tracks_ahead()) return;
    for (std::size_t i = first_list; i < out.lists.size(); ++i) {
        const SongList& list = std::visit([](const auto& l) -> const SongList& { return l; }, out.lists[i]);
        for (const Song& song : list.songs) {
            if (song.song_id && (!options.album_type || song.album_type == options.album_type)) {
                ahead->track_wanted(*song.song_id);
            }
        }
    }
}

Resolved resolve(const std::vector<std::string>& query, const QueryOptions& options) {
    Resolved out;
    for (const auto& text : query) {
        const std::size_t lists_before = out.lists.size();
        resolve_one(text, options, out);
        ask_ahead(out, lists_before, options);
    }
    return out;
}

std::string_view type_name(const Collection& list) {
    static constexpr std::string_view NAMES[] = {"Album", "Playlist", "Artist", "Saved"};
    return NAMES[list.index()];
}

std::vector<Song> mark_and_filter(Resolved resolved, const QueryOptions& options) {
    const bool playlist_numbering = options.playlist_numbering;
    const bool playlist_retain_track_cover = options.playlist_retain_track_cover;
    const auto& albums_to_ignore = options.albums_to_ignore;
    const auto& album_type = options.album_type;
    std::vector<Song> songs = std::move(resolved.songs);
    for (const Collection& list : resolved.lists) {
        const SongList& base = std::visit([](const auto& l) -> const SongList& { return l; }, list);
        const Playlist* playlist = std::get_if<Playlist>(&list);
        log().info("Found %s songs in %s (%s)", base.urls.size(), base.name, type_name(list));
        const int length = static_cast<int>(base.length());
        for (Song song : base.songs) {
            song.list_name = base.name;
            song.list_url = base.url;
            song.list_length = length;
            if (playlist_numbering || playlist_retain_track_cover) {
                song.track_number = song.list_position;
                song.tracks_count = song.list_length;
                song.album_name = song.list_name;
                song.disc_number = 1;
                song.disc_count = 1;
                if (playlist) {
                    song.album_artist = playlist->author_name;
                    if (playlist_numbering) song.cover_url = playlist->cover_url;
                }
            }
            songs.push_back(std::move(song));
        }
    }

    if (!albums_to_ignore.empty()) {
        const std::size_t before = songs.size();
        std::erase_if(songs, [&](const Song& song) {
            if (!song.album_name) return false;
            const std::string album = unicode_lower(*song.album_name);
            for (const auto& keyword : albums_to_ignore) {
                if (has(album, keyword)) return true;
            }
            return false;
        });
        log().info("Skipped %s songs (Ignored albums)", before - songs.size());
    }
    if (album_type) {
        const std::size_t before = songs.size();
        std::erase_if(songs, [&](const Song& song) { return song.album_type != album_type; });
        log().info("Skipped %s songs for Album Type %s", before - songs.size(), *album_type);
    }
    log().debug("Found %s songs in %s lists", songs.size(), resolved.lists.size());
    return songs;
}

}  // namespace

std::vector<Song> get_simple_songs(const std::vector<std::string>& query,
                                   const QueryOptions& options) {
    return mark_and_filter(resolve(query, options), options);
}

QueryOptions query_options(const DownloaderOptions& settings) {
    return {.threads = settings.threads,
            .use_ytm_data = settings.ytm_data,
            .playlist_numbering = settings.playlist_numbering,
            .albums_to_ignore = settings.ignore_albums.value_or(std::vector<std::string>{}),
            .album_type = settings.album_type,
            .playlist_retain_track_cover = settings.playlist_retain_track_cover};
}

}  // namespace tunara
