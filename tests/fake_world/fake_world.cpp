/*
 * Turns one JSON description into five fake servers: Spotify, YouTube Music, the media site, the
 * lyrics service and one for everything else. The constructor checks the description, then fills
 * the catalogue, which also assigns the video IDs, and after it the search, lyrics and control
 * routes that build on it. Video IDs and search entries sit behind locks, because a control
 * request can add a recording while other requests are being answered. The environment functions
 * map the program's endpoint variables to these servers, and the link and count functions let
 * tests name songs and check what was fetched.
 */
#include "fake_world/fake_world.hpp"

#include "support/run_program.hpp"

#include "tunara/net/endpoints.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace tunara::test {
namespace {

using json = nlohmann::ordered_json;

// The order of the characters is part of every derived ID: changing it changes them all.
constexpr std::string_view BASE62 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A stable ID of `length` base62 characters derived from a text, so that a
// world gives the same IDs on every start.
std::string derived_id(std::string_view seed, std::size_t length) {
    // Unsigned arithmetic wraps by definition, so the overflowing products below give the same ID
    // on every platform.
    std::uint64_t hash = 14695981039346656037ULL;
    std::string id;
    while (id.size() < length) {
        for (const char c : seed) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ULL;
        }
        // Mixing in the position moves the hash on even for an empty seed. The hash carries over
        // from one round to the next, so every character depends on all the rounds before it.
        hash ^= id.size();
        hash *= 1099511628211ULL;
        id += BASE62[hash % BASE62.size()];
    }
    return id;
}

// Lower-case letters and digits, every other run of characters one blank,
// with blanks at both ends: "Salt Road (Live)" -> " salt road live ".
std::string words_of(std::string_view text) {
    // The blanks at both ends let a plain find() match whole words: " road " occurs in " salt road
    // live " but not in " broadway ". The leading one also means that back() has a character to
    // look at from the start.
    std::string out = " ";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters and are kept, or accented
        // letters would split a word in two.
        if (std::isalnum(u) || u >= 0x80) {
            out += static_cast<char>(std::tolower(u));
        } else if (out.back() != ' ') {
            out += ' ';
        }
    }
    // Text that ends in a letter still lacks its closing blank; text without any letter or digit
    // stays a single blank.
    if (out.back() != ' ') out += ' ';
    return out;
}

// Missing, non-text and empty values all fail here, with `what` naming the entry at fault.
// contains() has to come first, because operator[] on a const JSON object must not be given a key
// that is absent.
std::string text_field(const json& object, const char* key, const std::string& what) {
    if (!object.contains(key) || !object[key].is_string() || object[key].get<std::string>().empty()) {
        throw std::runtime_error(what + " needs a text \"" + key + "\"");
    }
    return object[key].get<std::string>();
}

// Guarantees at least one name, which the code that takes the first artist of a song or album
// relies on.
std::vector<std::string> artist_names(const json& object, const std::string& what) {
    if (!object.contains("artists") || !object["artists"].is_array() || object["artists"].empty()) {
        throw std::runtime_error(what + " needs a non-empty list \"artists\"");
    }
    std::vector<std::string> names;
    for (const json& name : object["artists"]) {
        if (!name.is_string()) throw std::runtime_error(what + " has an artist that is no text");
        names.push_back(name.get<std::string>());
    }
    return names;
}

// 185 seconds become "3:05". Hours are not split off, so 3600 seconds become "60:00".
std::string minutes_text(int seconds) {
    std::ostringstream out;
    out << seconds / 60 << ':' << (seconds % 60 < 10 ? "0" : "") << seconds % 60;
    return out.str();
}

// Looks at the start of the text only: "[00:12.00] Hello" counts as synced, "[Chorus]" does not,
// because a letter follows the bracket.
bool has_time_stamps(const std::string& lyrics) {
    return lyrics.size() > 3 && lyrics.front() == '[' && std::isdigit(static_cast<unsigned char>(lyrics[1]));
}

// The text of synced lyrics without their time stamps.
std::string plain_lyrics(const std::string& lyrics) {
    std::istringstream in(lyrics);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // Loops because a line may carry several stamps: "[00:12.00][00:40.00] Hello" loses the
        // first, then the second with the blank behind it, and "Hello" remains. Any other
        // bracketed text at the start of a line goes the same way.
        while (line.size() > 2 && line.front() == '[' && line.find(']') != std::string::npos) {
            line.erase(0, line.find(']') + 1);
            if (!line.empty() && line.front() == ' ') line.erase(0, 1);
        }
        // The break is written before a line and only once there is text, so the result has no
        // trailing break and empty lines at the top vanish.
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// Draws one 300x300 frame in a single colour, the size the album's image entry states. The name
// must be one ffmpeg knows; otherwise its exit status is not zero and building the world fails
// with ffmpeg's own message.
void make_cover(const std::filesystem::path& path, const std::string& colour) {
    const ProgramResult result =
        run_program("/usr/bin/env", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "color=c=" + colour + ":s=300x300", "-frames:v", "1", path.string()});
    if (result.status != 0) {
        throw std::runtime_error("ffmpeg could not draw the cover " + colour + ": " + result.err);
    }
}

// Spotify's track search for the names files of the world's songs carry:
// "<artists> - <title>" with the artists joined by ", " as the default
// output template writes them, and with the first artist alone. Other
// searches find nothing.
void add_track_searches(FakeSpotify& spotify, const std::map<std::string, json>& tracks) {
    for (const auto& [id, track] : tracks) {
        const std::string title = track["name"].get<std::string>();
        std::string all;
        for (const json& artist : track["artists"]) {
            all += (all.empty() ? "" : ", ") + artist["name"].get<std::string>();
        }
        const std::string first = track["artists"][0]["name"].get<std::string>();
        // The set merges the two spellings when a song has a single artist. With artists A and B
        // and title T, the searches are "A, B - T" and "A - T".
        for (const std::string& artists : std::set<std::string>{all, first}) {
            spotify.set_search_results("track", {track}, artists + " - " + title);
        }
    }
}

}  // namespace

FakeWorld::FakeWorld(const json& world, FakeWorldOptions options) : world_(world) {
    if (!world_.is_object()) throw std::runtime_error("a world description is a JSON object");
    // A missing list becomes an empty one, so the code below can loop over all three without
    // asking whether they exist.
    for (const char* key : {"albums", "songs", "playlists"}) {
        if (!world_.contains(key)) world_[key] = json::array();
        if (!world_[key].is_array()) throw std::runtime_error(std::string("\"") + key + "\" must be a list");
    }
    spotify_ = std::make_unique<FakeSpotify>(options.tls);
    ytmusic_ = std::make_unique<FakeYTMusic>(options.tls);
    media_ = std::make_unique<MediaServer>(options.tls);
    lyrics_ = std::make_unique<FakeSyncedLyrics>(options.tls);
    elsewhere_ = std::make_unique<FakeHttpServer>(options.tls);
    // Services the world does not imitate get a plain 404 here. add_control() adds its own routes
    // to this same server.
    elsewhere_->route("*", "/{path*}", [](const FakeRequest&) { return FakeResponse::not_found(); });

    // Comes first because it assigns the video IDs, and add_search() leaves out songs that have
    // none.
    add_catalogue();
    add_search();
    add_lyrics();
    add_control();

    for (FakeHttpServer* server : std::initializer_list<FakeHttpServer*>{
             spotify_.get(), ytmusic_.get(), media_.get(), lyrics_.get(), elsewhere_.get()}) {
        server->set_delay(options.latency);
        server->set_http2(options.http2);
    }
}

// The pointers are borrowed from the world and are good only while it lives.
std::vector<std::pair<std::string, const FakeHttpServer*>> FakeWorld::servers() const {
    return {{"spotify", spotify_.get()},
            {"ytmusic", ytmusic_.get()},
            {"media", media_.get()},
            {"lyrics", lyrics_.get()},
            {"elsewhere", elsewhere_.get()}};
}

// Takes the first match, and so relies on the server listing its requests in order of arrival. The
// result is empty as long as no recording's bytes were asked for.
std::optional<std::chrono::system_clock::time_point> FakeWorld::first_media_request() const {
    // Watch pages and covers come from the same site; the recordings'
    // bytes are the requests under /media/.
    for (const FakeRequest& request : media_->requests()) {
        if (request.path.starts_with("/media/")) return request.arrived;
    }
    return std::nullopt;
}

FakeWorld::~FakeWorld() {
    // Its control route reaches the members below it.
    elsewhere_->stop();
}

void FakeWorld::add_catalogue() {
    // Works in stages, since the objects refer to each other: artists as they are mentioned,
    // albums without tracks, songs, then track totals and full albums, and at last the
    // registration with the Spotify server.
    const std::string api = spotify_->api_base();
    std::map<std::string, json> artists;  // name -> artist object
    // Creates the full artist on first mention and hands out a shortened copy to embed in albums
    // and tracks. The ID comes from the name alone, so the same name in an album and a song is the
    // same artist.
    const auto artist_ref = [&](const std::string& name) {
        auto found = artists.find(name);
        if (found == artists.end()) {
            const std::string id = derived_id("artist:" + name, 22);
            json artist = {{"external_urls", {{"spotify", FakeSpotify::web_link("artist", id)}}},
                           {"followers", {{"href", nullptr}, {"total", 1000}}},
                           {"genres", json::array()},
                           {"href", api + "/artists/" + id},
                           {"id", id},
                           {"images", json::array()},
                           {"name", name},
                           {"popularity", 40},
                           {"type", "artist"},
                           {"uri", "spotify:artist:" + id}};
            found = artists.emplace(name, std::move(artist)).first;
        }
        json ref = found->second;
        // Only the full object, served as the artist itself, keeps these four; genres set on it
        // later do not show up in the copies.
        for (const char* key : {"followers", "genres", "images", "popularity"}) ref.erase(key);
        return ref;
    };

    // Albums without their track listings first: a track carries its
    // album's summary, the album's listing carries the tracks.
    std::map<std::string, json> albums;
    std::map<std::string, std::vector<json>> listings;
    for (const json& album : world_["albums"]) {
        const std::string id = text_field(album, "id", "an album");
        const std::string what = "album " + id;
        if (albums.contains(id)) throw std::runtime_error("two albums have the ID " + id);
        const std::string cover_name = album.value("cover", "gray");
        const std::filesystem::path cover = covers_.path() / (id + ".jpg");
        make_cover(cover, cover_name);
        json refs = json::array();
        for (const auto& name : artist_names(album, what)) refs.push_back(artist_ref(name));
        // The total stays 0 until the songs have been gone through; the loop over the albums
        // further down fills it in.
        albums[id] = {{"album_type", album.value("album_type", "album")},
                      {"total_tracks", 0},
                      {"external_urls", {{"spotify", FakeSpotify::web_link("album", id)}}},
                      {"href", api + "/albums/" + id},
                      {"id", id},
                      {"images", json::array({{{"height", 300}, {"url", media_->url("/covers/" + id + ".jpg")},
                                               {"width", 300}}})},
                      {"name", text_field(album, "name", what)},
                      {"release_date", album.value("release_date", "2024-01-01")},
                      {"release_date_precision", "day"},
                      {"type", "album"},
                      {"uri", "spotify:album:" + id},
                      {"artists", refs}};
        std::vector<std::string> genres;
        if (album.contains("genres")) genres = album["genres"].get<std::vector<std::string>>();
        // The entries exist already, because artist_ref() has just run over the same names. When
        // an artist has several albums, the last one listed decides the genres.
        for (const auto& name : artist_names(album, what)) artists[name]["genres"] = genres;
    }
    media_->route("GET", "/covers/{name}", [folder = covers_.path()](const FakeRequest& request) {
        return FakeResponse::file(folder / request.path_param("name"), "image/jpeg");
    });

    // The length of a recording, unless a song sets its own; it is separate from the duration the
    // catalogue claims.
    const double seconds = world_.value("media_seconds", 3.0);
    std::map<std::string, json> tracks;
    for (const json& song : world_["songs"]) {
        const std::string id = text_field(song, "id", "a song");
        const std::string what = "song " + id;
        if (tracks.contains(id)) throw std::runtime_error("two songs have the ID " + id);
        const std::string album_id = text_field(song, "album", what);
        // Refusing unknown albums here keeps the lookups by album ID below from silently creating
        // empty entries.
        if (!albums.contains(album_id)) throw std::runtime_error(what + " names an unknown album " + album_id);
        json refs = json::array();
        for (const auto& name : artist_names(song, what)) refs.push_back(artist_ref(name));
        // The form used in an album's listing, which has no album of its own. An exact
        // "duration_ms" wins over "duration" in seconds; with neither, the length is 180 * 1000 =
        // 180000 ms.
        json listed = {{"artists", refs},
                       {"disc_number", song.value("disc_number", 1)},
                       {"duration_ms", song.contains("duration_ms")
                                           ? song["duration_ms"]
                                           : json(song.value("duration", 180) * 1000)},
                       {"explicit", song.value("explicit", false)},
                       {"external_urls", {{"spotify", track_link(id)}}},
                       {"href", api + "/tracks/" + id},
                       {"id", id},
                       {"is_local", false},
                       {"name", text_field(song, "title", what)},
                       {"track_number", song.value("track_number", 1)},
                       {"type", "track"},
                       {"uri", "spotify:track:" + id}};
        // Listings follow the order of the description; track numbers are not used for sorting.
        listings[album_id].push_back(listed);
        json track = listed;
        // A copy, made while the album's total is still 0, which is why the totals have to be
        // written into the tracks again later.
        track["album"] = albums[album_id];
        // Without an ISRC of its own a song gets a derived one of 5 + 7 = 12 characters. The music
        // search does not know that one: search_entry() takes the ISRC from the description only.
        track["external_ids"] = {{"isrc", song.value("isrc", "QZFAK" + derived_id(id, 7))}};
        track["popularity"] = song.value("popularity", 50);
        tracks[id] = std::move(track);

        // With "recording" set to false a song exists on Spotify but has no video ID, and so no
        // search entry and no file. Tests use this for songs no provider finds, and
        // add_recording() can supply the recording later.
        if (song.value("recording", true)) {
            const std::string video = derived_id("video:" + id, 11);
            video_ids_.lock()->emplace(id, video);
            media_->add(video, "m4a", song.value("media_seconds", seconds));
        }
    }

    for (auto& [id, album] : albums) {
        // Also makes an empty listing for an album without songs.
        const auto& items = listings[id];
        album["total_tracks"] = items.size();
        for (auto& [track_id, track] : tracks) {
            if (track["album"]["id"] == id) track["album"]["total_tracks"] = items.size();
        }
        // Extends a copy, so that the summaries in tracks and artists' album lists stay free of
        // the track listing.
        json full = album;
        full["copyrights"] = json::array();
        // The label is not part of the summary, so it is fetched from the description again. The
        // year is the first four characters of the date: "2024-01-01" gives "(C) 2024 Fake World
        // Records".
        for (const json& source : world_["albums"]) {
            if (source["id"] != id) continue;
            const std::string label = source.value("label", "Fake World Records");
            full["label"] = label;
            full["copyrights"].push_back({{"text", "(C) " + full["release_date"].get<std::string>().substr(0, 4) +
                                                       " " + label},
                                          {"type", "C"}});
        }
        full["external_ids"] = {{"upc", "0000" + derived_id(id, 8)}};
        // The service keeps genres on artists and leaves albums' lists empty.
        full["genres"] = json::array();
        full["popularity"] = 40;
        full["tracks"] = {{"href", spotify_->api_base() + "/albums/" + id + "/tracks"},
                          {"items", items},
                          {"limit", 50},
                          {"next", nullptr},
                          {"offset", 0},
                          {"previous", nullptr},
                          {"total", items.size()}};
        spotify_->add_album(full);
        spotify_->set_album_tracks(id, items);
    }
    std::map<std::string, std::vector<json>> artist_albums;
    for (const auto& [id, album] : albums) {
        // An album is listed under its first artist only; the others do not get it.
        artist_albums[album["artists"][0]["id"].get<std::string>()].push_back(album);
    }
    for (const auto& [name, artist] : artists) {
        spotify_->add_artist(artist);
        auto listed = artist_albums.find(artist["id"].get<std::string>());
        // Artists without an album of their own are given an empty list explicitly.
        spotify_->set_artist_albums(artist["id"].get<std::string>(),
                                    listed == artist_albums.end() ? std::vector<json>{} : listed->second);
    }
    for (const auto& [id, track] : tracks) spotify_->add_track(track);
    add_track_searches(*spotify_, tracks);

    // Has to come after the searches above, which still read the local map, and before the
    // playlists, which look their songs up in the member.
    tracks_ = std::move(tracks);
    for (const json& playlist : world_["playlists"]) publish_playlist(playlist);
}

// Serves both the first set-up and later changes. An unknown song throws before anything reaches
// the Spotify server; a song named twice yields two entries.
void FakeWorld::publish_playlist(const json& playlist) {
    const std::string api = spotify_->api_base();
    const auto& tracks = tracks_;
    const std::string id = text_field(playlist, "id", "a playlist");
    std::vector<json> entries;
    for (const json& song_id : playlist.value("songs", json::array())) {
        const auto found = tracks.find(song_id.get<std::string>());
        if (found == tracks.end()) {
            throw std::runtime_error("playlist " + id + " names an unknown song " + song_id.dump());
        }
        entries.push_back(playlist_entry(found->second));
    }
    spotify_->add_playlist({{"collaborative", false},
                            {"description", playlist.value("description", "")},
                            {"external_urls", {{"spotify", FakeSpotify::web_link("playlist", id)}}},
                            {"href", api + "/playlists/" + id},
                            {"id", id},
                            {"images", json::array()},
                            {"name", text_field(playlist, "name", "playlist " + id)},
                            {"owner", {{"display_name", "Fake World"}, {"id", FakeSpotify::USER_ID}}},
                            {"public", true},
                            {"type", "playlist"},
                            {"uri", "spotify:playlist:" + id}},
                           std::move(entries));
}

// Stores the new songs in the description and publishes the whole playlist again under the same
// ID, so its link stays the same. The songs must exist in the catalogue.
void FakeWorld::set_playlist_songs(std::string_view playlist_id, const std::vector<std::string>& song_ids) {
    for (json& playlist : world_["playlists"]) {
        if (playlist.value("id", "") != playlist_id) continue;
        playlist["songs"] = song_ids;
        publish_playlist(playlist);
        return;
    }
    throw std::runtime_error("the world has no playlist " + std::string(playlist_id));
}

FakeWorld::SearchEntry FakeWorld::search_entry(const json& song, const std::string& video) const {
    std::string album_name;
    for (const json& album : world_["albums"]) {
        if (album["id"] == song["album"]) album_name = album["name"].get<std::string>();
    }
    const auto artists = song["artists"].get<std::vector<std::string>>();
    // The values follow the field order of SearchEntry. Only the first artist counts for matching,
    // while the row shown to the client carries them all.
    return {song.value("isrc", ""), words_of(song["title"].get<std::string>()),
            words_of(artists.front()),
            FakeYTMusic::song_row(video, song["title"].get<std::string>(), artists, album_name,
                                  minutes_text(song.value("duration", 180)))};
}

void FakeWorld::add_search() {
    for (const json& song : world_["songs"]) {
        const std::string video = video_id(song["id"].get<std::string>());
        if (!video.empty()) search_entries_->lock()->push_back(search_entry(song, video));
    }
    // Captures the shared entry list, not a snapshot, so recordings added later turn up in
    // searches without a new handler.
    ytmusic_->set_search_handler([entries = search_entries_](
                                     const std::string& filter,
                                     const std::string& query) -> std::optional<json> {
        // The world has songs only, no music videos.
        if (filter == "videos") return FakeYTMusic::no_results_page();
        std::vector<json> rows;
        const std::string wanted = words_of(query);
        // Works on a copy, so add_recording() can append to the list while the rows are being
        // built.
        const auto all = entries->copy();
        for (const SearchEntry& entry : all) {
            // An ISRC must be the whole query; case and punctuation do not matter, as both sides
            // pass through words_of(). Otherwise title and first artist must both occur, in any
            // order and with other words around them. A song "Salt Road (Live)" needs " salt road
            // live " and is not found by "Salt Road".
            const bool by_isrc = !entry.isrc.empty() && words_of(entry.isrc) == wanted;
            const bool by_words = wanted.find(entry.title_words) != std::string::npos &&
                                  wanted.find(entry.artist_words) != std::string::npos;
            if (by_isrc || by_words) rows.push_back(entry.row);
        }
        // The connection probe at start-up searches a single letter; like
        // the service, the world answers such a search with everything.
        if (rows.empty() && query.size() <= 2) {
            for (const SearchEntry& entry : all) rows.push_back(entry.row);
        }
        return rows.empty() ? FakeYTMusic::no_results_page() : FakeYTMusic::search_page(rows);
    });

    // Song links of the service lead to the media site, as its watch pages
    // lead to the streams.
    ytmusic_->route("GET", "/watch", [media = media_.get()](const FakeRequest& request) {
        return FakeResponse::redirect(media->watch_url(request.param("v").value_or("")));
    });
}

// Gives a song its recording while the world is running. A second call for the same song does
// nothing, and an unknown song throws.
void FakeWorld::add_recording(std::string_view song_id) {
    const auto song = std::find_if(world_["songs"].begin(), world_["songs"].end(),
                                   [&](const json& s) { return s["id"] == song_id; });
    if (song == world_["songs"].end()) {
        throw std::runtime_error("the world has no song " + std::string(song_id));
    }
    const std::string id(song_id);
    // Derived just as in add_catalogue(), so the ID is the one the song would have had with a
    // recording from the start.
    const std::string video = derived_id("video:" + id, 11);
    // Insertion and check are one step under the lock: of two calls at the same moment only one
    // goes on to add the file and the entry.
    if (!video_ids_.lock()->emplace(id, video).second) return;
    // The file first: a search that finds the recording must be able to fetch it.
    media_->add(video, "m4a", song->value("media_seconds", world_.value("media_seconds", 3.0)));
    search_entries_->lock()->push_back(search_entry(*song, video));
}

// The base of the control routes; a client appends "/recordings/" and a song's ID.
std::string FakeWorld::control_url() const {
    return elsewhere_->url("/world");
}

void FakeWorld::add_control() {
    // Lets another process call add_recording(). An unknown song becomes a 404 with the reason as
    // text; a song that already has its recording gets the same 204 as a new one.
    elsewhere_->route("POST", "/world/recordings/{song}", [this](const FakeRequest& request) {
        try {
            add_recording(request.path_param("song"));
        } catch (const std::runtime_error& error) {
            return FakeResponse::text(error.what(), 404);
        }
        return FakeResponse::text("", 204);
    });
    // The update check of the web interface: the program's repository is
    // at this version, or has moved on when the world says so.
    const bool newer = world_.value("newer_version", false);
    // The first part of the path has to equal the lower-case variable name that environment_list()
    // puts into this endpoint's URL; otherwise the request ends at the catch-all.
    elsewhere_->route("GET", "/tunara_github_api_url/repos/{owner}/{repo}/compare/{range}",
                      [newer](const FakeRequest&) {
                          return FakeResponse::json(json{{"status", newer ? "ahead" : "identical"},
                                                         {"ahead_by", newer ? 3 : 0},
                                                         {"behind_by", 0}});
                      });
}

void FakeWorld::add_lyrics() {
    // Shared with the route's handler, which keeps the records alive after this function returns.
    auto records = std::make_shared<json>(json::array());
    for (const json& song : world_["songs"]) {
        const std::string lyrics = song.value("lyrics", "");
        // Songs without lyrics get no record, so the IDs below count from 1 over the songs that
        // have some.
        if (lyrics.empty()) continue;
        const bool synced = has_time_stamps(lyrics);
        std::string artists;
        for (const auto& name : song["artists"].get<std::vector<std::string>>()) {
            artists += (artists.empty() ? "" : ", ") + name;
        }
        // Plain text is present in both cases, stripped of its stamps if need be; the synced field
        // is null when the lyrics have none.
        records->push_back({{"id", records->size() + 1},
                            {"name", song["title"]},
                            {"trackName", song["title"]},
                            {"artistName", artists},
                            {"albumName", ""},
                            {"duration", song.value("duration", 180)},
                            {"instrumental", false},
                            {"plainLyrics", synced ? plain_lyrics(lyrics) : lyrics},
                            {"syncedLyrics", synced ? json(lyrics) : json(nullptr)}});
    }
    // The query is checked for presence but does not filter: every record comes back, and picking
    // the right song is up to the client.
    lyrics_->route("GET", "/api/search", [records](const FakeRequest& request) {
        if (!request.param("q") && !request.param("track_name")) {
            return FakeResponse::json(
                R"({"message":"Either q or track_name must be present","name":"ValidationError","statusCode":400})",
                400);
        }
        return FakeResponse::json(records->dump());
    });
}

// Goes through the program's own table, so an endpoint added there gets a URL here without a
// change to this code.
std::vector<std::pair<std::string, std::string>> FakeWorld::environment_list() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const EndpointInfo& info : endpoint_table()) {
        std::string url;
        switch (info.endpoint) {
            case Endpoint::spotify_api: url = spotify_->api_base(); break;
            case Endpoint::spotify_accounts: url = spotify_->accounts_base(); break;
            case Endpoint::youtube_music: url = ytmusic_->base_url(); break;
            case Endpoint::youtube: url = media_->base_url(); break;
            case Endpoint::synced_lyrics: url = lyrics_->base_url(); break;
            // Services without a fake of their own share one server, each under its variable's
            // name in lower case, which keeps their requests apart in its list.
            default: {
                std::string name(info.variable);
                // The cast matters because tolower() is undefined for negative char values.
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                url = elsewhere_->url("/" + name);
            }
        }
        out.emplace_back(std::string(info.variable), url);
    }
    return out;
}

// The same pairs as a map for lookup by name; the list keeps the order of the endpoint table.
std::map<std::string, std::string> FakeWorld::environment() const {
    const auto list = environment_list();
    return {list.begin(), list.end()};
}

// Flags and values are separate arguments, ready to be put into a program's argument list.
std::vector<std::string> FakeWorld::credential_args() {
    return {"--client-id", std::string(FakeSpotify::CLIENT_ID), "--client-secret",
            std::string(FakeSpotify::CLIENT_SECRET)};
}

// Names the first playlist of the description; without any it throws instead of giving a link to
// nothing.
std::string FakeWorld::playlist_link() const {
    if (world_["playlists"].empty()) throw std::runtime_error("the world has no playlist");
    return FakeSpotify::web_link("playlist", world_["playlists"][0]["id"].get<std::string>());
}

std::string FakeWorld::album_link() const {
    if (world_["albums"].empty()) throw std::runtime_error("the world has no album");
    return FakeSpotify::web_link("album", world_["albums"][0]["id"].get<std::string>());
}

std::string FakeWorld::track_link(std::string_view song_id) { return FakeSpotify::web_link("track", song_id); }

// Empty both for an unknown song and for one without a recording, which callers use as their test.
// The lock is held until the string has been copied out.
std::string FakeWorld::video_id(std::string_view song_id) const {
    const auto ids = video_ids_.lock();
    const auto found = ids->find(std::string(song_id));
    return found == ids->end() ? std::string() : found->second;
}

// Follows the order of the songs but skips those without a recording, so positions shift: with
// three songs of which the second has none, the third song's link is at index 1. A recording added
// later moves the links behind it.
std::vector<std::string> FakeWorld::watch_links() const {
    std::vector<std::string> links;
    for (const json& song : world_["songs"]) {
        const std::string video = video_id(song["id"].get<std::string>());
        if (!video.empty()) links.push_back(ytmusic_->url("/watch?v=" + video));
    }
    return links;
}

std::size_t FakeWorld::downloads(std::string_view song_id) const {
    // Asked for first because a song without a recording has no watch link that could have been
    // requested.
    const std::string video = video_id(song_id);
    if (video.empty()) return 0;
    // Every extraction run starts at the watch link and then reads the
    // file in as many requests as it likes; the watch link counts runs.
    std::size_t count = 0;
    for (const FakeRequest& request : ytmusic_->requests()) {
        if (request.path == "/watch" && request.param("v") == video) ++count;
    }
    return count;
}

json read_world(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read the world description " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions switched off the parser returns a discarded value for bad text, so the error
    // below can name the file. Whether the lists inside are well formed is checked later, by the
    // constructor of FakeWorld.
    json world = json::parse(text.str(), nullptr, false);
    if (world.is_discarded() || !world.is_object()) {
        throw std::runtime_error(path.string() + " is no JSON object");
    }
    return world;
}

}  // namespace tunara::test
