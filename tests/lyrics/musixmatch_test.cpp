// The Musixmatch provider against a loopback stand-in of the site's old
// server-rendered pages (tests/fixtures/lyrics).

#include "tunara/providers/lyrics/musixmatch.hpp"

#include "support/fake_lyrics_sites.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunara {
namespace {

using test::FakeMusixmatch;
using test::FakeRequest;
using test::FakeResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::string_literals;

// The provider test compares this text as a whole, so the line breaks, the blank line between the
// verses and the missing newline at the end all count.
constexpr const char* PAGE_LYRICS =
    "Lamps along the jetty, counting out the night\n"
    "Every hull a shadow drifting out of sight\n"
    "I kept your coat, I kept the map\n"
    "I kept the road that brings you back\n"
    "\n"
    "Harbor lights, harbor lights\n"
    "Burn a little longer tonight";

// These cases need no server because the path is built from the arguments alone. The name and the
// artists are joined by " - " and percent-encoded, so the slash in "AC/DC" becomes %2F and cannot
// split the path into another segment.
TEST(MusixmatchSearchPath, EncodesEverythingAndLeavesOutArtistsTheNameMentions) {
    struct Case {
        std::string name;
        std::vector<std::string> artists;
        bool track_search;
        std::string expected;
    };
    // An artist already mentioned in the name is dropped whatever its case: "MARLOW vance"
    // disappears next to "Marlow Vance Live" and only "Ines Calder" remains. The "été" row needs
    // case folding beyond ASCII. When no artist is left, as with "Solo" by "Solo", the separator
    // still stays and the path ends in "%20-%20".
    const Case cases[] = {
        {"Harbor Lights", {"Marlow Vance"}, false, "/search/Harbor%20Lights%20-%20Marlow%20Vance"},
        {"Harbor Lights",
         {"Marlow Vance"},
         true,
         "/search/Harbor%20Lights%20-%20Marlow%20Vance/tracks"},
        {"AC/DC & Me", {"Band"}, false, "/search/AC%2FDC%20%26%20Me%20-%20Band"},
        {"Marlow Vance Live",
         {"MARLOW vance", "Ines Calder"},
         false,
         "/search/Marlow%20Vance%20Live%20-%20Ines%20Calder"},
        {"\u00c9t\u00e9 \u00c0 Paris",
         {"\u00e9t\u00e9", "Zo\u00e9"},
         false,
         "/search/%C3%89t%C3%A9%20%C3%80%20Paris%20-%20Zo%C3%A9"},
        {"Solo", {"Solo"}, false, "/search/Solo%20-%20"},
        {"a_b.c-d~e", {"x,y"}, false, "/search/a_b.c-d~e%20-%20x%2Cy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(musixmatch_search_path(c.name, c.artists, c.track_search), c.expected) << c.name;
    }
}

// The site is declared before the provider, so it is constructed first and destroyed last. Keep
// that order, since the provider talks to the site.
class MusixmatchTest : public ::testing::Test {
protected:
    FakeMusixmatch site_;
    MusixMatch provider_;

    // Replaces the answer to searches in both forms, because the pattern also takes in the
    // "/tracks" suffix. The handler keeps its own copy of the page, as it runs after this call has
    // returned.
    void serve_search(std::string html) {
        site_.route("GET", "/search/{query*}",
                    [html](const FakeRequest&) { return FakeResponse::html(html); });
    }
};

TEST_F(MusixmatchTest, FindsTheLyricsOnTheHitsPage) {
    // The result is an optional, and comparing it directly means that a missing value fails the
    // expectation instead of throwing.
    EXPECT_EQ(provider_.get_lyrics("Harbor Lights", {"Marlow Vance"}), PAGE_LYRICS);
    const auto requests = site_.requests();
    // Fatal on purpose: the indexing below needs both entries.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/search/Harbor%20Lights%20-%20Marlow%20Vance");
    EXPECT_EQ(requests[1].path, FakeMusixmatch::PAGE_PATH);
    for (const auto& request : requests) EXPECT_EQ(request.header("Sec-Fetch-Mode"), "cors");
}

// The comparison covers the complete set of hits, so an additional link picked up from the page
// would fail here too. Each address must be absolute, under the fake's own base.
TEST_F(MusixmatchTest, LinkTextsMapToPagesUnderTheBase) {
    EXPECT_EQ(provider_.get_results("Harbor Lights", {"Marlow Vance"}),
              (LyricsHits{{"Harbor Lights", site_.url("/lyrics/Harbour-Lights-Trio/Harbor-Lights")},
                          {"Harbor Lights - Marlow Vance",
                           site_.url("/lyrics/Marlow-Vance/Harbor-Lights")}}));
}

// The first search uses the plain path. If it yields no hits, the same query is sent once more
// with "/tracks" appended, and that second answer is final even when it is empty.
TEST_F(MusixmatchTest, ASearchWithoutLinksIsRepeatedOnceInTheTrackForm) {
    struct Case {
        const char* what;
        std::string tracks_page;
        std::size_t hits;
    };
    // The second page does contain a link, but it leads to an album. Only links to lyrics count as
    // hits, so the expected number is 0.
    const Case cases[] = {
        {"the track form finds them", test::fixture_text("lyrics/musixmatch-search.html"), 2},
        {"the track form finds nothing either",
         "<html><body><a href=\"/album/x\">x</a></body></html>", 0},
    };
    for (const auto& c : cases) {
        const std::string tracks_page = c.tracks_page;
        // The plain form gets a page without links in both cases, which forces the repeat; only
        // the answer to the track form differs.
        site_.route("GET", "/search/{query*}", [tracks_page](const FakeRequest& request) {
            const bool tracks = request.path.ends_with("/tracks");
            return FakeResponse::html(tracks ? tracks_page : "<html><body>captcha</body></html>");
        });
        // The site is shared by both cases. Without clearing, the second one would count four
        // requests instead of two.
        site_.clear_requests();
        EXPECT_EQ(provider_.get_results("Harbor Lights", {"Marlow Vance"}).size(), c.hits)
            << c.what;
        const auto requests = site_.requests();
        ASSERT_EQ(requests.size(), 2u) << c.what;
        EXPECT_EQ(requests[0].path, "/search/Harbor%20Lights%20-%20Marlow%20Vance") << c.what;
        EXPECT_EQ(requests[1].path, "/search/Harbor%20Lights%20-%20Marlow%20Vance/tracks")
            << c.what;
    }
    // Asked in the track form itself, an empty page ends the search at once.
    site_.clear_requests();
    // The route from the last case is still in place, so the track form answers with the album
    // link only. As the caller already asked for that form, there is nothing left to fall back to.
    EXPECT_THAT(provider_.get_results("Harbor Lights", {"Marlow Vance"}, {.track_search = true}),
                IsEmpty());
    EXPECT_EQ(site_.requests().size(), 1u);
}

// Only the lyrics page is replaced here; the search still finds its hits. A page that was reached
// but holds no lyrics gives an empty string, not a missing value.
TEST_F(MusixmatchTest, PagesWithoutLyricsParagraphsGiveEmptyLyrics) {
    struct Case {
        const char* what;
        FakeResponse page;
    };
    // The s suffix on the garbage literal keeps its full length; as a plain C string it would end
    // at the leading zero byte. The 401 row shows that an error status on the lyrics page is
    // treated like any other page without lyrics.
    const Case cases[] = {
        {"today's client-rendered page",
         FakeResponse::html(
             "<html><body><div class=\"css-175oi2r\"></div><script id=\"__NEXT_DATA__\" "
             "type=\"application/json\">{\"props\":{}}</script></body></html>")},
        {"garbage", FakeResponse::text("\0\xff\x01{["s)},
        {"error page", FakeResponse::html("<p>captcha</p>", 401)},
    };
    for (const auto& c : cases) {
        const FakeResponse page = c.page;
        site_.route("GET", std::string(FakeMusixmatch::PAGE_PATH),
                    [page](const FakeRequest&) { return page; });
        // Created anew for each case, so messages cannot carry over from one to the next. Even at
        // debug level the provider must stay silent.
        test::LogCapture log("tunara.providers.lyrics", logging::DEBUG);
        EXPECT_EQ(provider_.get_lyrics("Harbor Lights", {"Marlow Vance"}), "") << c.what;
        EXPECT_THAT(log.messages(), IsEmpty()) << c.what;
    }
}

// Unlike an empty lyrics page, a search without hits gives no value at all.
TEST_F(MusixmatchTest, AGarbageSearchPageGivesNoLyrics) {
    serve_search("\xff\xfe\0<<garbage>>{"s);
    EXPECT_FALSE(provider_.get_lyrics("Harbor Lights", {"Marlow Vance"}));
    // The garbage holds no links in either form, hence two searches, and with no hit to follow no
    // lyrics page is requested.
    EXPECT_EQ(site_.count("GET", "/search/"), 2u);
    EXPECT_EQ(site_.count("GET", "/lyrics/"), 0u);
}

}  // namespace
}  // namespace tunara
