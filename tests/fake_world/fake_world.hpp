#pragma once
// A whole small world of music services on loopback, built from a world
// description: the Spotify accounts service and Web API, YouTube Music
// (search, and watch links that lead to the media site), the media site
// with one short tone per recording, the synced-lyrics service, and a
// catch-all site that answers 404 for every other service, so that a
// tunara pointed at the world never leaves the machine.
//
//   FakeWorld world(read_world(path), {.latency = 50ms});
//   for (const auto& [name, value] : world.environment()) ... // TUNARA_*_URL
//   run_tunara({"download", world.playlist_link(), "--client-id", ...},
//              {.environment = world.environment()});
//   EXPECT_EQ(world.downloads("0WorldTrack0000000001"), 1u);
//
// The description is JSON:
//
//   {"albums": [{"id": "<22 base62>", "name": "Lantern Coast",
//                "artists": ["Juniper Vale"], "release_date": "2023-06-02",
//                "label": "Tide Records", "genres": ["indie folk"],
//                "cover": "teal"}],
//    "songs": [{"id": "<22 base62>", "title": "Salt Road", "artists": ["Juniper Vale"],
//               "album": "<album id>", "duration": 184, "track_number": 1,
//               "disc_number": 1, "isrc": "QZDEM2300001", "explicit": false,
//               "lyrics": "[00:01.00] ...", "recording": true}],
//    "playlists": [{"id": "<22 base62>", "name": "Demo Mix", "songs": ["<song id>", ...]}],
//    "media_seconds": 3}
//
// An album's genres are given to its artists, where the service keeps
// them. A song's cover is its album's: a plain square of that colour (any colour
// name ffmpeg knows), served by the media site. A song with "recording"
// false is on Spotify but no search finds it. "lyrics" (optional) is served
// as synced lyrics when it has time stamps, else as plain lyrics.
// "media_seconds" is the length of every recording's tone (default 3).
// "newer_version": true makes the GitHub API say that the program's
// repository has moved on (the update check answers true); otherwise it
// is at the program's version. A
// song's "duration_ms" (any JSON number) is what Spotify answers in place of
// "duration" times 1000, for answers out of all range.
// The first playlist and the first album are the ones playlist_link() and
// album_link() name.
//
// A song without a recording can get one while the world runs (a song that
// a later search finds): add_recording(), or from outside, for the
// tunara_fake_world program, a POST to control_url() + "/recordings/<song id>"
// (204 when done, 404 for a song the world does not have).

#include "support/fake_http_server.hpp"
#include "support/fake_lyrics_sites.hpp"
#include "support/fake_spotify.hpp"
#include "support/fake_ytmusic.hpp"
#include "support/media_server.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/concurrency.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara::test {

struct FakeWorldOptions {
    // Added to every answer of every service, as distant services take.
    std::chrono::milliseconds latency{0};
    // Every service speaks HTTPS with this certificate.
    std::optional<FakeTls> tls{};
    // Every service speaks HTTP/2 besides HTTP/1.1 (by ALPN over TLS, by
    // the preface or an upgrade without), so that a client that multiplexes
    // needs one connection per service, as with the real ones.
    bool http2 = true;
};

class FakeWorld {
public:
    // Fails with std::runtime_error naming what is wrong in the description.
    explicit FakeWorld(const nlohmann::ordered_json& world, FakeWorldOptions options = {});
    ~FakeWorld();
    FakeWorld(const FakeWorld&) = delete;
    FakeWorld& operator=(const FakeWorld&) = delete;

    // The variables that point tunara at this world, one per service of the
    // endpoints table, in the table's order.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> environment_list() const;
    [[nodiscard]] std::map<std::string, std::string> environment() const;
    // The credentials the world's accounts service accepts.
    [[nodiscard]] static std::vector<std::string> credential_args();

    [[nodiscard]] std::string playlist_link() const;
    [[nodiscard]] std::string album_link() const;
    [[nodiscard]] static std::string track_link(std::string_view song_id);

    // The media site's ID of a song's recording (empty for a song without one).
    [[nodiscard]] std::string video_id(std::string_view song_id) const;
    // The links a song search leads to, one per recording, in song order.
    [[nodiscard]] std::vector<std::string> watch_links() const;
    // Extraction runs that fetched the song's recording so far (requests
    // of its watch link; a run reads the file itself in several requests).
    [[nodiscard]] std::size_t downloads(std::string_view song_id) const;
    [[nodiscard]] const nlohmann::ordered_json& description() const { return world_; }
    // Gives the playlist these songs, in this order, from now on (as when
    // its owner edits it between two runs).
    void set_playlist_songs(std::string_view playlist_id, const std::vector<std::string>& song_ids);
    // Gives a song of the world that has no recording one from now on
    // (nothing for a song that has one). std::runtime_error for an unknown song.
    void add_recording(std::string_view song_id);
    // Where a program outside reaches add_recording (see above).
    [[nodiscard]] std::string control_url() const;

    [[nodiscard]] FakeSpotify& spotify() { return *spotify_; }
    [[nodiscard]] FakeYTMusic& ytmusic() { return *ytmusic_; }
    [[nodiscard]] MediaServer& media() { return *media_; }
    // Every server of the world by its name: "spotify" (accounts and Web
    // API), "ytmusic", "media" (the recordings, their pages and the covers),
    // "lyrics" and "elsewhere" (the catch-all).
    [[nodiscard]] std::vector<std::pair<std::string, const FakeHttpServer*>> servers() const;
    // When the extraction program first asked for a recording's bytes
    // (nullopt before that).
    [[nodiscard]] std::optional<std::chrono::system_clock::time_point> first_media_request() const;

private:
    struct SearchEntry {
        std::string isrc;
        std::string title_words;
        std::string artist_words;
        nlohmann::ordered_json row;
    };

    void add_catalogue();
    void add_search();
    void add_lyrics();
    void add_control();
    void publish_playlist(const nlohmann::ordered_json& playlist);
    [[nodiscard]] SearchEntry search_entry(const nlohmann::ordered_json& song,
                                           const std::string& video) const;

    nlohmann::ordered_json world_;
    TempDir covers_;
    std::unique_ptr<FakeSpotify> spotify_;
    std::unique_ptr<FakeYTMusic> ytmusic_;
    std::unique_ptr<MediaServer> media_;
    std::unique_ptr<FakeSyncedLyrics> lyrics_;
    std::unique_ptr<FakeHttpServer> elsewhere_;
    // Song ID -> media ID; add_recording writes it while the servers read.
    Guarded<std::map<std::string, std::string>> video_ids_;
    std::shared_ptr<Guarded<std::vector<SearchEntry>>> search_entries_ =
        std::make_shared<Guarded<std::vector<SearchEntry>>>();
    std::map<std::string, nlohmann::ordered_json> tracks_;  // song ID -> full track object
};

// Reads a world description; std::runtime_error when it is no JSON object.
nlohmann::ordered_json read_world(const std::filesystem::path& path);

}  // namespace tunara::test
