// The AZLyrics provider against a loopback stand-in of the site's pages,
// script and search (tests/fixtures/lyrics).

#include "tunara/providers/lyrics/azlyrics.hpp"

#include "support/fake_lyrics_sites.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace tunara {
namespace {

using test::FakeAzLyrics;
using test::FakeRequest;
using test::FakeResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::string_literals;

// The text expected from the fixture page, shared by the parsing test and the provider tests. The
// blank line between the verses counts, as the comparison is exact.
constexpr const char* PAGE_LYRICS =
    "[Verse 1:]\n"
    "Lamps along the jetty, counting out the night\n"
    "Every hull a shadow drifting out of sight\n"
    "I kept your coat, I kept the map\n"
    "I kept the road that brings you back\n"
    "\n"
    "[Chorus:]\n"
    "Harbor lights, harbor lights\n"
    "Burn a little longer tonight";

const std::vector<std::string> ARTISTS = {"Marlow Vance"};

TEST(AzLyricsParsing, TheSearchCodeSitsBetweenTheMarkers) {
    // The code starts three characters after value" (comma, blank, quote), which is why a missing
    // blank costs a letter. Of two codes the first is taken. Raw strings end at the first )" they
    // meet, so the "abc" row expected to give nullopt really holds a script without the closing
    // bracket: the end marker is missing and nothing is found.
    struct Case {
        std::string script;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {test::fixture_text("lyrics/azlyrics-geo.js"), std::string(FakeAzLyrics::X_CODE)},
        {R"(a.setAttribute("value", "abc"); b.setAttribute("value", "def");)", "abc"},
        // the rule counts characters: without the blank the code loses its first one
        {R"(a.setAttribute("value","abc");)", "bc"},
        {R"(var x = 1;)", std::nullopt},
        {R"(a.setAttribute("value", "abc")", std::nullopt},
        {R"(value")", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(azlyrics_x_code(c.script), c.expected) << c.script;
}

TEST(AzLyricsParsing, SearchCellsGiveArtistAndTitle) {
    // The hits are compared in page order, with links still on the real host; moving them onto the
    // configured base happens later, when a page is requested. The album cell keeps its separator
    // although nothing follows it.
    EXPECT_EQ(azlyrics_search_hits(test::fixture_text("lyrics/azlyrics-search.html")),
              (LyricsHits{
                  // an album cell: no span, and the album's own <b> comes first
                  {"Paper Lanterns - ", "https://www.azlyrics.com/m/marlowvance.html#84121"},
                  {"Harbour Lights Trio - \"Harbor Lights\"",
                   "https://www.azlyrics.com/lyrics/harbourlightstrio/harborlights.html"},
                  {"Marlow Vance - \"Harbor Lights\"",
                   "https://www.azlyrics.com/lyrics/marlowvance/harborlights.html"},
              }));
    // Neither cell may become a hit: the first has no link, and the href of the second is nothing
    // but blanks.
    EXPECT_THAT(azlyrics_search_hits(
                    "<table><tr><td>1. no link</td><td><a href=\"  \">x</a></td></tr></table>"),
                IsEmpty());
}

TEST(AzLyricsParsing, TheLongestPlainBlockIsTheLyrics) {
    // A block is plain when its div carries no attributes, so the longer text under class=x loses
    // to a three-letter one. In the letters row, three accented letters take six bytes and would
    // beat abcd if bytes were counted. The s suffix on the garbage row keeps the bytes behind the
    // leading NUL; without it the string would be empty.
    struct Case {
        const char* what;
        std::string page;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"fixture", test::fixture_text("lyrics/azlyrics-lyrics.html"), PAGE_LYRICS},
        {"of equal ones the last", "<div>abc</div><div class=x>longer block</div><div>xyz</div>",
         "xyz"},
        {"length in letters, not bytes",
         "<div>\u00e9\u00e9\u00e9</div><div>abcd</div><div>\u00e9\u00e9</div>", "abcd"},
        {"no plain block", "<div class=\"main\"><div id=\"x\">text</div></div>", std::nullopt},
        {"garbage", "\0\xff\xfe<<<>>"s, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(azlyrics_page_lyrics(c.page), c.expected) << c.what;
}

class AzLyricsTest : public ::testing::Test {
protected:
    // Built anew for each test. The provider is no member, so a test can change routes before it
    // creates one.
    FakeAzLyrics site_;
};

TEST_F(AzLyricsTest, FetchesTheCodeWhenBuiltAndSearchesWithIt) {
    AzLyrics provider;
    // Asking for the code loads the front page and then the script. The search below reuses the
    // result, so the whole test makes four requests: front page, script, search and lyrics page.
    EXPECT_EQ(provider.x_code(), FakeAzLyrics::X_CODE);
    EXPECT_EQ(provider.get_lyrics("Harbor Lights", ARTISTS), PAGE_LYRICS);

    const auto requests = site_.requests();
    // ASSERT, not EXPECT: the lines below index into the list and must not run when it is shorter.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/");
    EXPECT_EQ(requests[1].path, "/geo.js");
    EXPECT_EQ(requests[2].path, "/search-host/search.php");
    // Artist first, then title; the Genius provider sends them the other way round.
    EXPECT_EQ(requests[2].param("q"), "Marlow Vance - Harbor Lights");
    EXPECT_EQ(requests[2].param("x"), FakeAzLyrics::X_CODE);
    // The hit's link on the real host was moved onto the configured base.
    EXPECT_EQ(requests[3].path, FakeAzLyrics::PAGE_PATH);
    for (const auto& request : requests) EXPECT_EQ(request.header("Pragma"), "no-cache");
}

TEST_F(AzLyricsTest, TheCodeIsFetchedOnTheFirstSearchOnceHoweverManyThreadsSearchAtOnce) {
    // A slow script, so that every thread reaches its first search while
    // the fetch is still on its way.
    site_.route(
        "GET", "/geo.js",
        [](const FakeRequest&) {
            return FakeResponse::text(test::fixture_text("lyrics/azlyrics-geo.js"));
        },
        std::chrono::milliseconds(200));
    AzLyrics provider;
    EXPECT_THAT(site_.requests(), IsEmpty()) << "building the provider asks the site nothing";

    constexpr int THREADS = 8;
    // Sized before the threads start, so the vector never reallocates and each thread writes to
    // its own element without a lock.
    std::vector<std::optional<std::string>> found(THREADS);
    {
        // A jthread joins in its destructor, so the end of this block waits for all eight
        // searches. Reading found before that would be a data race.
        std::vector<std::jthread> threads;
        for (int i = 0; i < THREADS; ++i) {
            threads.emplace_back([&provider, &found, i] {
                found[i] = provider.get_lyrics("Harbor Lights", ARTISTS);
            });
        }
    }
    for (const auto& lyrics : found) EXPECT_EQ(lyrics, PAGE_LYRICS);
    // Eight threads share one provider: the script is loaded once, while each thread still sends
    // its own search.
    EXPECT_EQ(site_.count("GET", "/geo.js"), 1u);
    EXPECT_EQ(site_.count("GET", "/search-host/search.php"), std::size_t{THREADS});
    const auto requests = site_.requests();
    ASSERT_GE(requests.size(), 2u);
    // Even with eight threads waiting, no search may overtake the two requests that bring the
    // code, since a search needs it as a parameter.
    EXPECT_EQ(requests[0].path, "/");
    EXPECT_EQ(requests[1].path, "/geo.js");
}

TEST_F(AzLyricsTest, EmptyArtistNamesAreLeftOutOfTheQuery) {
    AzLyrics provider;
    (void)provider.get_results("Harbor Lights", {"", "Marlow Vance", "", "Ines Calder"});
    // get_results stops after the search and opens no lyrics page, so the last request is the
    // search itself.
    EXPECT_EQ(site_.requests().back().param("q"), "Marlow Vance, Ines Calder - Harbor Lights");
}

TEST_F(AzLyricsTest, AMissingCodeIsFetchedAgainBeforeTheNextSearch) {
    // A dropped answer leaves the provider without a code. x_code() makes the first attempt and
    // get_results the second, hence two script requests and no search.
    site_.route("GET", "/geo.js", [](const FakeRequest&) { return FakeResponse::dropped(); });
    AzLyrics provider;
    EXPECT_FALSE(provider.x_code());
    EXPECT_THAT(provider.get_results("Harbor Lights", ARTISTS), IsEmpty());
    EXPECT_EQ(site_.count("GET", "/search-host"), 0u);
    EXPECT_EQ(site_.count("GET", "/geo.js"), 2u);

    // The script works from here on, and the same provider recovers: get_lyrics makes the third
    // and last fetch. The later x_code() and get_results calls leave the count at 3.
    site_.route("GET", "/geo.js", [](const FakeRequest&) {
        return FakeResponse::text(test::fixture_text("lyrics/azlyrics-geo.js"));
    });
    EXPECT_EQ(provider.get_lyrics("Harbor Lights", ARTISTS), PAGE_LYRICS);
    EXPECT_EQ(provider.x_code(), FakeAzLyrics::X_CODE);
    (void)provider.get_results("Harbor Lights", ARTISTS);
    EXPECT_EQ(site_.count("GET", "/geo.js"), 3u);  // kept once found
}

TEST_F(AzLyricsTest, ASearchThatNeverSucceedsEndsAfterFourAttempts) {
    struct Case {
        const char* what;
        FakeResponse answer;
    };
    const Case cases[] = {
        {"never connects", FakeResponse::dropped()},
        {"error status", FakeResponse::html("<h1>Request for access</h1>", 403)},
    };
    // One provider serves both rows; the code it finds in the first is kept for the second.
    AzLyrics provider;
    for (const auto& c : cases) {
        // Copied into a local so that the handler can hold its own answer, independent of the
        // table.
        const FakeResponse answer = c.answer;
        site_.route("GET", "/search-host/search.php",
                    [answer](const FakeRequest&) { return answer; });
        // Drops the requests of the previous row, so that the count of four belongs to this one.
        site_.clear_requests();
        test::LogCapture log("tunara.providers.lyrics", logging::DEBUG);
        EXPECT_FALSE(provider.get_lyrics("Harbor Lights", ARTISTS)) << c.what;
        EXPECT_EQ(site_.count("GET", "/search-host/search.php"), 4u) << c.what;
        // Running out of attempts counts as a search without hits, not as a failure, so not even a
        // debug line appears.
        EXPECT_THAT(log.messages(), IsEmpty()) << c.what;
    }
}

TEST_F(AzLyricsTest, BadPagesGiveNoLyrics) {
    struct Case {
        const char* what;
        FakeResponse page;
        std::vector<std::string> lines;
    };
    // The blocked page holds a plain div, so the parser alone would return its text as lyrics; the
    // status has to be checked first. That row logs a line naming the link as found in the search,
    // on the real host. Pages that arrive but hold no lyrics give nothing and log nothing.
    const Case cases[] = {
        {"blocked",
         FakeResponse::html("<div>Please prove you are human</div>", 429),
         {"AzLyrics: Failed to extract lyrics from "
          "https://www.azlyrics.com/lyrics/marlowvance/harborlights.html: "
          "AZLyrics answered 429 for the lyrics page"}},
        {"no plain block", FakeResponse::html("<div class=\"main\">nothing</div>"), {}},
        {"garbage", FakeResponse::text("\0\x01\x02 }{"s), {}},
    };
    AzLyrics provider;
    for (const auto& c : cases) {
        const FakeResponse page = c.page;
        site_.route("GET", std::string(FakeAzLyrics::PAGE_PATH),
                    [page](const FakeRequest&) { return page; });
        // A new capture for each row, so that lines of one page do not show up in the next
        // comparison.
        test::LogCapture log("tunara.providers.lyrics", logging::DEBUG);
        EXPECT_FALSE(provider.get_lyrics("Harbor Lights", ARTISTS)) << c.what;
        EXPECT_EQ(log.messages(), c.lines) << c.what;
    }
}

TEST_F(AzLyricsTest, AGarbageSearchPageHasNoHits) {
    // The text breaks off inside a tag and holds a NUL, which the s suffix keeps; the parser has
    // to come back with no hits rather than throw.
    site_.route("GET", "/search-host/search.php",
                [](const FakeRequest&) { return FakeResponse::text("\xff\xfe\0garbage<td"s); });
    AzLyrics provider;
    EXPECT_THAT(provider.get_results("Harbor Lights", ARTISTS), IsEmpty());
}

}  // namespace
}  // namespace tunara
