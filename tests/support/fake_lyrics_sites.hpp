#pragma once
// Loopback stand-ins for the lyrics sites: Genius (API and pages), AZLyrics
// (pages and search), Musixmatch and the synced-lyrics service. Each points
// its endpoints at itself while it lives and puts the previous bases back
// when it goes. They serve the data of tests/fixtures/lyrics, all about the
// song "Harbor Lights" by Marlow Vance; a test changes an answer by routing
// the path again.
//
//   tunara::test::FakeGenius genius;
//   Genius provider(std::string(FakeGenius::TOKEN));
//   provider.get_lyrics("Harbor Lights", {"Marlow Vance"});

#include "support/fake_http_server.hpp"

#include <string>
#include <string_view>

namespace tunara::test {

// genius_api is <base>/api, genius (the pages) is <base>.
// GET /api/search (any "q") answers two hits, 8412377 (Marlow Vance) and
// 9130051; GET /api/songs/8412377 the song with its page link on the real
// host; both need "Authorization: Bearer TOKEN" and answer 401 otherwise.
// GET /Marlow-vance-harbor-lights-lyrics is today's page layout.
class FakeGenius : public FakeHttpServer {
public:
    static constexpr std::string_view TOKEN =
        "loopback_test_token_for_the_fake_genius_api_not_a_real_credential";
    static constexpr std::string_view SONG_ID = "8412377";
    static constexpr std::string_view PAGE_PATH = "/Marlow-vance-harbor-lights-lyrics";

    FakeGenius();
    ~FakeGenius() override;

private:
    std::string previous_api_;
    std::string previous_pages_;
};

// azlyrics is <base>, azlyrics_search is <base>/search-host.
// GET / sets a visitor cookie; GET /geo.js answers the script with X_CODE,
// but only to a visitor with that cookie (403 otherwise). GET
// /search-host/search.php answers the results page when "x" is X_CODE (a
// page without results otherwise): an album cell, two song cells (Harbour
// Lights Trio, then Marlow Vance) and cells without a usable link.
// GET /lyrics/marlowvance/harborlights.html is the lyrics page.
class FakeAzLyrics : public FakeHttpServer {
public:
    static constexpr std::string_view X_CODE =
        "5b8e0f3a1c7d92e4a6b0c8f2d4e6a19c3b5d7f90e2a4c6b8d0f1e3a5c7b9d2f4";
    static constexpr std::string_view PAGE_PATH = "/lyrics/marlowvance/harborlights.html";

    FakeAzLyrics();
    ~FakeAzLyrics() override;

private:
    std::string previous_pages_;
    std::string previous_search_;
};

// musixmatch is <base>. GET /search/<anything> (plain and "/tracks" form)
// answers a results page with two lyrics links (Harbour Lights Trio, then
// Marlow Vance) and an album link; GET /lyrics/Marlow-Vance/Harbor-Lights
// is the lyrics page in two paragraphs around an ad.
class FakeMusixmatch : public FakeHttpServer {
public:
    static constexpr std::string_view PAGE_PATH = "/lyrics/Marlow-Vance/Harbor-Lights";

    FakeMusixmatch();
    ~FakeMusixmatch() override;

private:
    std::string previous_base_;
};

// synced_lyrics is <base>. GET /api/search needs "q" (else the service's
// 400) and answers three records whatever it is: Marlow Vance with synced
// and plain lyrics, "Marlow Vance, Ines Calder" with plain lyrics only, and
// an instrumental by Harbour Lights Trio.
class FakeSyncedLyrics : public FakeHttpServer {
public:
    explicit FakeSyncedLyrics(std::optional<FakeTls> tls = std::nullopt);
    ~FakeSyncedLyrics() override;

private:
    std::string previous_base_;
};

}  // namespace tunara::test
