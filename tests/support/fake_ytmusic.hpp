#pragma once
// A loopback stand-in for YouTube Music's web API.
//
//   tunara::test::FakeYTMusic ytm;              // Endpoint::youtube_music points here
//   tunara::YTMusicClient client("de");
//   client.search("harbour lights", "songs", true, 50);
//   EXPECT_EQ(ytm.requests_to("search"), 2u);      // first page + continuation
//
// It answers like the service: POST /youtubei/v1/{search,browse,player}
// with a JSON body that must carry the web app's context (clientName
// "WEB_REMIX", a clientVersion and an "hl"), else 400; GET /playlist?list=
// with the album list page (HTML with the initial data in escaped script
// literals); GET / with a start page that hands out a visitor ID. Unknown
// browse IDs answer 404, unknown videos a player answer without details.
//
// It starts with the data of tests/fixtures/ytmusic: songs, videos and
// unfiltered search answers (the songs search goes on over one continuation
// page), an album with its list page, a playlist whose tracks continue on a
// second page, and one video.

#include "support/fake_http_server.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara::test {

class FakeYTMusic : public FakeHttpServer {
public:
    // Fixture items (tests/fixtures/ytmusic).
    // Five tracks: two artists on the first, the second without artists of
    // its own, the third without duration, the fourth unavailable.
    static constexpr std::string_view ALBUM_LIST_ID = "OLAK5uy_fixtureAlbum0001";
    static constexpr std::string_view ALBUM_BROWSE_ID = "MPREb_saltStatic01";
    // Three tracks on the first page (a song, a video, an unavailable one)
    // and two on the continuation page (one without artists and duration,
    // one without album).
    static constexpr std::string_view PLAYLIST_ID = "PLfixturePlaylist0001";
    static constexpr std::string_view VIDEO_ID = "sngAAAAAAA1";
    static constexpr std::string_view VISITOR_ID = "CgtGaXh0dXJlVmlzaXQ%3D";
    static constexpr std::string_view SONGS_CONTINUATION = "songs-page-2";
    static constexpr std::string_view PLAYLIST_CONTINUATION = "playlist-page-2";

    explicit FakeYTMusic(std::optional<FakeTls> tls = std::nullopt);
    ~FakeYTMusic() override;

    // ---- data
    // The answer to searches with that filter: "songs", "videos" or "" (none);
    // with a query only for exactly that query text.
    void set_search_answer(std::string_view filter, const nlohmann::ordered_json& answer,
                           std::optional<std::string> query = std::nullopt);
    // Computes search answers before the fixed ones above are looked at:
    // called with the filter ("songs", "videos" or "") and the query text,
    // it returns the answer, or nullopt to leave the search to the fixed
    // answers. For fakes that serve a whole catalogue rather than a few
    // recorded queries.
    using SearchHandler = std::function<std::optional<nlohmann::ordered_json>(
        const std::string& filter, const std::string& query)>;
    void set_search_handler(SearchHandler handler);
    // A continuation page (of a search or a playlist) by its token.
    void set_continuation(std::string token, const nlohmann::ordered_json& answer);
    // An album's browse answer; with a list ID, the list page of that ID
    // names the browse ID.
    void add_album(std::string list_id, std::string browse_id, const nlohmann::ordered_json& answer);
    // A playlist's browse answer (browse ID "VL" + the ID).
    void add_playlist(std::string playlist_id, const nlohmann::ordered_json& answer);
    void add_video(std::string video_id, const nlohmann::ordered_json& answer);

    // The next `times` requests of an endpoint ("search", "browse", "player",
    // "playlist" for the list page, "" for the start page) answer `status`
    // with the service's error body.
    void fail_next(std::string_view endpoint, int status, int times = 1);

    // ---- what was asked
    // Requests of an endpoint (names as for fail_next), answered or not.
    [[nodiscard]] std::size_t requests_to(std::string_view endpoint) const;
    // The JSON bodies of the API requests of an endpoint, in arrival order.
    [[nodiscard]] std::vector<nlohmann::ordered_json> bodies(std::string_view endpoint) const;

    // ---- building answers in the service's shape
    // A search result row of a song ("Artist • Album • 3:41"); empty album or
    // duration leave those runs out.
    static nlohmann::ordered_json song_row(std::string_view video_id, std::string_view title,
                                           std::string_view artist, std::string_view album,
                                           std::string_view duration);
    // The same for a song of several artists ("A & B • Album • 3:41").
    static nlohmann::ordered_json song_row(std::string_view video_id, std::string_view title,
                                           const std::vector<std::string>& artists,
                                           std::string_view album, std::string_view duration);
    // A filtered search answer: one shelf with these rows, and the token of
    // its next page when given.
    static nlohmann::ordered_json search_page(const std::vector<nlohmann::ordered_json>& rows,
                                              std::optional<std::string> continuation = std::nullopt);
    // The answer to a search that found nothing.
    static nlohmann::ordered_json no_results_page();
    static nlohmann::ordered_json search_continuation_page(
        const std::vector<nlohmann::ordered_json>& rows,
        std::optional<std::string> continuation = std::nullopt);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// A fixture of tests/fixtures/ytmusic: "search-songs" reads search-songs.json.
nlohmann::ordered_json ytmusic_fixture(std::string_view name);

}  // namespace tunara::test
