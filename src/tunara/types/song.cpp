/*
 * Builds a full Song from a Spotify link by combining three answers: the track, its first artist
 * and its album. Song::from_url does this work; the search functions reduce a term to track ids,
 * turn ids into links and pass those through it, so they share its checks. Answer wraps each JSON
 * reply: its required readers throw SongError, while those based on find leave a field empty.
 * Replies come through the shared SpotifyClient, and the album may be requested on a second thread
 * while the calling one asks for the artist.
 */
#include "tunara/types/song.hpp"

#include "tunara/types/song_json.hpp"
#include "tunara/base/json_access.hpp"
#include "tunara/base/plausible.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <future>
#include <limits>

namespace tunara {
namespace {

using nlohmann::ordered_json;

constexpr std::string_view WEB_PLAYER_HOST = "open.spotify.com";

// Reads the fields of one Web API answer. Whatever the lookup relies on must
// be there with the right type; anything else is an incomplete answer and
// fails the lookup with the link and the missing path in the message.
class Answer {
public:
    // Keeps a reference and two views, no copies, so the JSON and the link text must outlive the
    // Answer.
    Answer(const ordered_json& json, std::string_view what, std::string_view link)
        : json_(json), what_(what), link_(link) {}

    // Paths are written without the leading slash, and array positions are plain numbers, as in
    // "artists/0/id". Testing contains first turns a missing path into a SongError naming it; the
    // library's own at would throw a JSON exception instead.
    const ordered_json& at(std::string_view path) const {
        const ordered_json::json_pointer pointer("/" + std::string(path));
        if (!json_.contains(pointer) || json_.at(pointer).is_null()) fail(path);
        return json_.at(pointer);
    }

    // Empty when the path is missing or null: fields the service has
    // stopped sending to some applications.
    const ordered_json* find(std::string_view path) const {
        const ordered_json::json_pointer pointer("/" + std::string(path));
        if (!json_.contains(pointer) || json_.at(pointer).is_null()) return nullptr;
        return &json_.at(pointer);
    }

    std::string text(std::string_view path) const {
        const auto& value = at(path);
        if (!value.is_string()) fail(path);
        return value.get<std::string>();
    }

    // Beyond the 64-bit range (which the reader keeps unsigned) it is the
    // largest value, never one wrapped round to a negative one.
    std::int64_t big_integer(std::string_view path) const {
        const auto& value = at(path);
        if (!value.is_number_integer()) fail(path);
        return *json_integer<std::int64_t>(value, OutOfRange::clamp);
    }

    // A track or disc number or count: it must be there as a whole number,
    // and one no album has counts as absent.
    std::optional<int> count(std::string_view path) const {
        const auto& value = at(path);
        if (!value.is_number_integer()) fail(path);
        return plausible_count(json_integer<std::int64_t>(value));
    }

    bool boolean(std::string_view path) const {
        const auto& value = at(path);
        if (!value.is_boolean()) fail(path);
        return value.get<bool>();
    }

    // With non_empty set, a caller may afterwards use element 0 or size() - 1 without another
    // check.
    const ordered_json& array(std::string_view path, bool non_empty = false) const {
        const auto& value = at(path);
        if (!value.is_array() || (non_empty && value.empty())) fail(path);
        return value;
    }

    // A value of the wrong type counts as absent here, whereas text would fail the lookup.
    std::optional<std::string> optional_text(std::string_view path) const {
        const auto* value = find(path);
        if (!value || !value->is_string()) return std::nullopt;
        return value->get<std::string>();
    }

    std::vector<std::string> optional_texts(std::string_view path) const {
        std::vector<std::string> texts;
        if (const auto* value = find(path); value && value->is_array()) {
            // An element that is no string is skipped and the others are kept.
            for (const auto& element : *value) {
                if (element.is_string()) texts.push_back(element.get<std::string>());
            }
        }
        return texts;
    }

    // Callers rely on this not returning: they use the value right after the check. It is public
    // because from_url also reports a badly formed release_date through it.
    [[noreturn]] void fail(std::string_view path) const {
        throw SongError("Incomplete Spotify " + std::string(what_) + " data for " +
                        std::string(link_) + ": no valid \"" + std::string(path) + "\"");
    }

private:
    const ordered_json& json_;
    std::string_view what_;
    std::string_view link_;
};

// An empty text is blank too, since the search then finds nothing and gives npos.
bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// The answer of a track search, its items that are track objects with an id.
std::vector<std::string> track_ids(const ordered_json& answer) {
    std::vector<std::string> ids;
    const ordered_json::json_pointer items("/tracks/items");
    if (!answer.contains(items) || !answer.at(items).is_array()) return ids;
    for (const auto& item : answer.at(items)) {
        // The contains test has to come first: operator[] on a const object requires the key to
        // exist.
        if (item.is_object() && item.contains("id") && item["id"].is_string()) {
            ids.push_back(item["id"].get<std::string>());
        }
    }
    return ids;
}

// The result holds both the host and the word "track", which from_url demands of a link.
std::string track_link(const std::string& id) {
    return "http://" + std::string(WEB_PLAYER_HOST) + "/track/" + id;
}

}  // namespace

std::string Song::display_name() const {
    return artist.value_or("") + " - " + name.value_or("");
}

Song Song::from_url(std::string_view url) {
    const std::string link(url);
    // Tested before the client is used, so an unsuitable link costs no request.
    if (link.find(WEB_PLAYER_HOST) == std::string::npos || link.find("track") == std::string::npos) {
        throw SongError("Invalid URL: " + link);
    }
    auto& client = SpotifyClient::instance();

    const JsonPtr track_json = client.track(link);
    if (!track_json) {
        throw SongError("Couldn't get metadata, check if you have passed correct track id");
    }
    const Answer track(*track_json, "track", link);
    // Taken-down tracks still answer, with a zero length or without a title.
    const std::int64_t duration_ms = track.big_integer("duration_ms");
    const std::string name = track.optional_text("name").value_or("");
    if (duration_ms == 0 || blank(name)) {
        throw SongError("Track no longer exists: " + link);
    }

    // Requiring at least one artist is what makes artists.front() and the path "artists/0/id"
    // usable below.
    const auto& track_artists = track.array("artists", true);
    std::vector<std::string> artists;
    for (std::size_t i = 0; i < track_artists.size(); ++i) {
        artists.push_back(track.text("artists/" + std::to_string(i) + "/name"));
    }
    const std::string artist_id = track.text("artists/0/id");
    const std::string album_id = track.text("album/id");

    // The album is asked for beside the artist, unless its answer is at hand
    // already, as it is for most songs of a listing: they share albums.
    std::future<JsonPtr> album_answer;
    // When the album is at hand the future stays empty, and valid() further down tells the two
    // cases apart.
    if (!client.album_at_hand(album_id)) {
        // The thread name is read in the capture, on the calling thread; inside the body it would
        // be the new thread's own. The client and album_id are captured by reference. That holds
        // even if the artist lookup throws, because a future from std::async waits for its task
        // when destroyed, and album_answer is destroyed before album_id.
        album_answer = std::async(std::launch::async, [&client, &album_id, name = thread_name()] {
            set_thread_name(name);
            return client.album(album_id);
        });
    }
    const JsonPtr artist_json = client.artist(artist_id);
    if (!artist_json) {
        throw SongError("Couldn't get the artist's metadata for track: " + link);
    }
    // An exception thrown in the album task is rethrown here by get().
    const JsonPtr album_json = album_answer.valid() ? album_answer.get() : client.album(album_id);
    if (!album_json) {
        throw SongError("Couldn't get the album's metadata for track: " + link);
    }
    const Answer artist(*artist_json, "artist", link);
    const Answer album(*album_json, "album", link);

    // Album genres come first, then the artist's; a genre in both lists appears twice.
    std::vector<std::string> genres = album.optional_texts("genres");
    for (auto& genre : artist.optional_texts("genres")) genres.push_back(std::move(genre));

    const std::string release_date = album.text("release_date");
    // The first four characters must be digits, so that stoi below can read the year. "2019" and
    // "2019-05-01" pass, the former because npos is larger than 4; "201" is too short, and "20x9"
    // fails with its first non-digit at index 2.
    if (release_date.size() < 4 ||
        release_date.find_first_not_of("0123456789") < 4) {
        album.fail("release_date");
    }

    // The disc count is the disc number of the last listed track: with 12 items the path is
    // "tracks/items/11/disc_number". An empty listing has to be refused first, or size() - 1 would
    // wrap round.
    const auto& listing = album.array("tracks/items", true);
    const std::optional<int> disc_count =
        album.count("tracks/items/" + std::to_string(listing.size() - 1) + "/disc_number");

    // Called only for its check: images must be an array, but an empty one passes and leaves the
    // song without a cover.
    album.array("images");
    const auto& copyrights = album.array("copyrights");

    Song song;
    song.name = name;
    song.artists = artists;
    song.artist = artists.front();
    song.genres = std::move(genres);
    song.disc_number = track.count("disc_number");
    song.disc_count = disc_count;
    song.album_name = album.text("name");
    song.album_artist = album.text("artists/0/name");
    song.duration = plausible_seconds_of_ms(duration_ms);
    song.year = std::stoi(release_date.substr(0, 4));
    song.date = release_date;
    song.track_number = track.count("track_number");
    song.tracks_count = album.count("total_tracks");
    song.song_id = track.text("id");
    song.explicit_ = track.boolean("explicit");
    song.publisher = album.optional_text("label");
    song.url = track.text("external_urls/spotify");
    song.isrc = track.optional_text("external_ids/isrc");
    song.cover_url = largest_image_url(album.at("images"));
    song.copyright_text =
        copyrights.empty() ? std::nullopt : std::optional(album.text("copyrights/0/text"));
    // Popularity is optional, so its absence leaves the field empty instead of failing the lookup.
    if (const auto* popularity = track.find("popularity")) {
        song.popularity = plausible_popularity(json_integer<std::int64_t>(*popularity));
    }
    song.album_id = album_id;
    song.artist_id = artist_id;
    song.album_type = album.optional_text("album_type");
    return song;
}

// Applies to an existing song the same kind of limits from_url applies to fresh answers. It works
// on its own copy and leaves the year and the list position and length as they are.
Song with_plausible_numbers(Song song) {
    song.duration = plausible_seconds(song.duration);
    // The four counts have the same type, so one loop over member pointers covers them; a new
    // count field must be added here to be checked.
    for (auto field :
         {&Song::disc_number, &Song::disc_count, &Song::track_number, &Song::tracks_count}) {
        song.*field = plausible_count(song.*field);
    }
    song.popularity = plausible_popularity(song.popularity);
    return song;
}

JsonPtr song_search(std::string_view search_term) {
    JsonPtr answer = SpotifyClient::instance().search(search_term);
    if (!answer) {
        throw SongError("The Spotify client gave no response for the search: " +
                        std::string(search_term));
    }
    return answer;
}

// Only the first usable id is looked up; if that lookup fails, the error goes to the caller and no
// later result is tried.
Song Song::from_search_term(std::string_view search_term) {
    const auto ids = track_ids(*song_search(search_term));
    if (ids.empty()) {
        throw SongError("No results found for: " + std::string(search_term));
    }
    return from_url(track_link(ids.front()));
}

// Makes one full lookup per id, in result order. No results give an empty vector, unlike
// from_search_term, which throws. A single failed lookup throws and discards the songs already
// collected.
std::vector<Song> Song::list_from_search_term(std::string_view search_term) {
    std::vector<Song> songs;
    // track_ids returns copies of the ids, so the loop does not depend on the search answer
    // staying alive.
    for (const auto& id : track_ids(*song_search(search_term))) {
        songs.push_back(from_url(track_link(id)));
    }
    return songs;
}

}  // namespace tunara
