#pragma once
// A loopback stand-in for the Spotify Web API and its accounts service.
//
//   tunara::test::FakeSpotify spotify;         // endpoints now point here
//   spotify.add_track(track_json);                 // or use the fixture data
//   SpotifyClient::init({.client_id = FakeSpotify::CLIENT_ID,
//                        .client_secret = FakeSpotify::CLIENT_SECRET, .no_cache = true});
//   ... SpotifyClient::instance().track(FakeSpotify::TRACK_ID) ...
//   EXPECT_EQ(spotify.requests_to("tracks/" + id), 1u);
//
// While it lives, Endpoint::spotify_api is "<base>/v1" and
// Endpoint::spotify_accounts is "<base>"; the destructor puts the previous
// bases back. It starts with the data of tests/fixtures/spotify (three
// tracks, their albums and artists, a playlist, a track search answer and the
// current user) and answers like the service does today: playlist items at
// playlists/{id}/items with "item" entries (the older "tracks"/"track" names
// with set_legacy_shapes(true)). Paging objects carry absolute "next" links
// under the fake's own base.
//
// Paths given to the methods below are relative to the API base
// ("tracks/ID", "me/playlists"), without a query.
//
// Listings page as the service pages them: 100 playlist entries, 5 albums of
// an artist and 20 of anything else per page. add_generated_playlist builds
// a large playlist with its tracks, albums and artists for tests that count
// the requests a whole resolution costs; set_delay (of the server) makes
// every answer wait, as a distant service does:
//
//   const auto ids = spotify.add_generated_playlist("0GeneratedPlaylist0001", 250, 40, 12);
//   ... Playlist::from_url(FakeSpotify::web_link("playlist", "0GeneratedPlaylist0001")) ...
//   EXPECT_EQ(spotify.requests_to("playlists/0GeneratedPlaylist0001/items"), 3u);

#include "support/fake_http_server.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara::test {

class FakeSpotify : public FakeHttpServer {
public:
    // The credentials the accounts service accepts unless changed.
    static constexpr std::string_view CLIENT_ID = "fakeclientid0123456789";
    static constexpr std::string_view CLIENT_SECRET = "fakeclientsecret987654";

    // Fixture items (tests/fixtures/spotify).
    // Two artists, a full album with 640/300/64 images on two discs.
    static constexpr std::string_view TRACK_ID = "2xR7kQp4LmN8vB3cZ1sT6d";
    static constexpr std::string_view ALBUM_ID = "1aB2cD3eF4gH5iJ6kL7mN8";
    // Personal-tier shape (no popularity, no label); its album has two
    // images of equal area and the bare-year release date "1998".
    static constexpr std::string_view SECOND_TRACK_ID = "4hJ9wE2rY6uI1oP5aS8dF3";
    static constexpr std::string_view SECOND_ALBUM_ID = "3zY9xW8vU7tS6rQ5pO4nM2";
    // Its album has no images, no copyrights and the release date "2011-09".
    static constexpr std::string_view THIRD_TRACK_ID = "6qW3eR8tY1uI4oP7aS2dG5";
    static constexpr std::string_view THIRD_ALBUM_ID = "5mN4bV3cX2zL1kJ9hG8fD7";
    static constexpr std::string_view ARTIST_ID = "0pL9oK8iJ7uH6yG5tF4rD3";
    static constexpr std::string_view SECOND_ARTIST_ID = "7gT5fR4eW3qA2sD1zX6cV9";
    // Owned by the current user; four entries: two tracks, a removed entry
    // (null) and a local file.
    static constexpr std::string_view PLAYLIST_ID = "3pQ8rS1tU6vW2xY7zA4bC9";
    static constexpr std::string_view USER_ID = "fakeuser";

    explicit FakeSpotify(std::optional<FakeTls> tls = std::nullopt);
    ~FakeSpotify() override;

    [[nodiscard]] std::string api_base() const;       // "<base>/v1"
    [[nodiscard]] std::string accounts_base() const;  // "<base>"
    // The web-player link of an item, as open.spotify.com writes it.
    [[nodiscard]] static std::string web_link(std::string_view kind, std::string_view id);

    // ---- data
    // Objects are filed by their "id". An album's own "tracks.items" are what
    // albums/{id}/tracks pages through unless set_album_tracks says otherwise.
    void add_track(const nlohmann::ordered_json& track);
    void add_album(const nlohmann::ordered_json& album);
    void add_artist(const nlohmann::ordered_json& artist);
    void set_album_tracks(std::string_view album_id, std::vector<nlohmann::ordered_json> tracks);
    // The artist's album list (simplified albums) for artists/{id}/albums.
    void set_artist_albums(std::string_view artist_id, std::vector<nlohmann::ordered_json> albums);
    // A playlist object (its embedded page is generated) and its entries:
    // {"added_at", "is_local", "item": track-or-null} — the entry key is
    // renamed to "track" when answering in legacy shapes.
    void add_playlist(const nlohmann::ordered_json& playlist,
                      std::vector<nlohmann::ordered_json> entries);
    // The results of a search of that item type ("track", "album",
    // "playlist", "artist"); with a query, only for that exact "q".
    void set_search_results(std::string_view type, std::vector<nlohmann::ordered_json> items,
                            std::optional<std::string> query = std::nullopt);
    // The current user's library.
    void set_me(const nlohmann::ordered_json& user);
    void set_saved_tracks(std::vector<nlohmann::ordered_json> entries);
    void set_saved_albums(std::vector<nlohmann::ordered_json> entries);
    void set_followed_artists(std::vector<nlohmann::ordered_json> artists);
    void set_current_user_playlists(std::vector<nlohmann::ordered_json> playlists);
    // users/{id}/playlists; a user without an entry answers 404, as the
    // service does for apps whose tier lost this endpoint.
    void set_user_playlists(std::string_view user_id, std::vector<nlohmann::ordered_json> playlists);
    // A fixed answer for a path, taking precedence over everything above.
    void set_answer(std::string_view path, const nlohmann::ordered_json& body, int status = 200);
    // The paged listings that have page sizes of their own.
    enum class Listing { album_tracks, artist_albums, playlist_items, other };
    // Entries per generated page, of every listing or of one.
    void set_page_size(std::size_t size);
    void set_page_size(Listing listing, std::size_t size);
    // A fixed answer for the page of a listing that starts at that offset
    // (0 for the first page), taking precedence over the generated one: a
    // JSON null, say, for a page that comes back empty.
    void set_page_answer(std::string_view path, std::size_t offset, const nlohmann::ordered_json& body,
                         int status = 200);
    // Older names: playlists/{id}/tracks with "track" entries and a playlist
    // object with "tracks"; playlists/{id}/items is unknown then (404). In
    // the current shapes the older path answers 403.
    void set_legacy_shapes(bool legacy);
    // Answers as it does to apps on the service's personal tier: a playlist
    // and its items answer 403 unless a logged-in user owns the playlist or
    // it is collaborative; playlists owned by "spotify" (editorial ones)
    // answer 404 to everyone; users/{id}/playlists answers 403.
    void set_personal_tier(bool personal);

    // ---- generated data
    // How the tracks of a generated playlist follow their albums: going round
    // the albums in turn, or album after album (the first n_tracks / n_albums
    // tracks on the first album, and so on), as a playlist of whole albums.
    enum class TrackOrder { round_robin, album_by_album };
    // A playlist owned by the current user, of n_tracks generated tracks on
    // n_albums albums; album k belongs to artist k % n_artists, and so do its
    // tracks. Tracks, albums (their listings included) and artists are all
    // registered, so full lookups work too. Returns the track IDs in playlist
    // order.
    std::vector<std::string> add_generated_playlist(std::string_view id, std::size_t n_tracks,
                                                    std::size_t n_albums, std::size_t n_artists,
                                                    TrackOrder order = TrackOrder::round_robin);

    // ---- faults, each for the next `times` requests of exactly that path
    void fail_next(std::string_view path, int status, int times = 1,
                   std::optional<int> retry_after_seconds = std::nullopt);
    void inject_next(std::string_view path, FakeResponse response, int times = 1);
    void drop_next(std::string_view path, int times = 1);        // connection closed, no answer
    void empty_body_next(std::string_view path, int times = 1);  // 200 without a JSON body
    // Waits before answering requests of that path.
    void set_path_delay(std::string_view path, std::chrono::milliseconds delay);
    // A fault that lasts: every request of a path that starts with the
    // prefix ("tracks/" for every track lookup) gets this answer, after the
    // faults of the next requests above, until clear_faults.
    //
    //   spotify.set_outage("tracks/", FakeSpotify::error_answer(500));
    void set_outage(std::string_view path_prefix, FakeResponse response);
    // A service that limits the app: after every `every` requests it lets
    // through it refuses the next one with 429 and a Retry-After of `window`
    // (in seconds, with a fraction), and it refuses every request that comes
    // before the window is over, each refusal starting the window again, as
    // the service does to an app that goes on asking while limited.
    //
    //   spotify.set_rate_limit_storm(40, std::chrono::milliseconds(400));
    //   ... EXPECT_LE(spotify.requests_to(path), 2u) ... spotify.rate_limited_requests() ...
    void set_rate_limit_storm(std::size_t every, std::chrono::milliseconds window);
    // The requests refused by the storm so far.
    [[nodiscard]] std::size_t rate_limited_requests() const;
    // The answers of a service in trouble: its error object with that status
    // (the one fail_next sends), and a 200 whose JSON body is cut off halfway.
    [[nodiscard]] static FakeResponse error_answer(int status);
    [[nodiscard]] static FakeResponse cut_answer();
    // Forgets the faults, outages and delays not used up yet.
    void clear_faults();

    // ---- accounts service
    void set_credentials(std::string client_id, std::string client_secret);
    // The lifetime ("expires_in") of tokens issued from now on (default 3600 s).
    void set_token_lifetime(std::chrono::seconds lifetime);
    // Every token issued so far stops working (calls answer 401); refresh
    // tokens stay valid.
    void expire_tokens();
    // A bearer token the Web API accepts as it is (a given auth_token).
    void accept_token(std::string token);
    // Plays the user who approves a consent address: checks its client_id,
    // response_type, redirect_uri and scope and returns the address the
    // browser is sent to ("<redirect_uri>?code=...&state=..."). Fails
    // (std::runtime_error) when the consent address is not acceptable.
    std::string approve(std::string_view consent_url);
    // The same for a user who refuses ("?error=access_denied&state=...").
    std::string refuse(std::string_view consent_url);

    // ---- what was asked
    // Requests of exactly that API path.
    [[nodiscard]] std::size_t requests_to(std::string_view path) const;
    // Requests per API path ("tracks/ID"; pages count under their path).
    [[nodiscard]] std::map<std::string, std::size_t> requests_per_path() const;
    // Token requests, per grant type ("" for all).
    [[nodiscard]] std::size_t token_requests(std::string_view grant_type = "") const;
    // The bearer tokens sent with Web API requests, in order.
    [[nodiscard]] std::vector<std::string> bearer_tokens() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The process-wide Spotify client, set up with the fake's credentials and
// without a response cache for the object's life, and reset afterwards.
// Declare it after the FakeSpotify (or world) whose endpoints it should use.
class FakeSpotifyClient {
public:
    FakeSpotifyClient();
    ~FakeSpotifyClient();
    FakeSpotifyClient(const FakeSpotifyClient&) = delete;
    FakeSpotifyClient& operator=(const FakeSpotifyClient&) = delete;
};

// A fixture file of tests/fixtures/spotify, parsed.
nlohmann::ordered_json spotify_fixture(std::string_view name);

// Playlist entries in today's shape ("item", answered as "track" in the
// older shapes): a track, a local file (no ID, "is_local"), a podcast episode
// and a track taken off the service (null).
nlohmann::ordered_json playlist_entry(const nlohmann::ordered_json& track);
nlohmann::ordered_json local_file_entry(std::string_view title);
nlohmann::ordered_json episode_entry(std::string_view id, std::string_view title);
nlohmann::ordered_json removed_entry();

}  // namespace tunara::test
