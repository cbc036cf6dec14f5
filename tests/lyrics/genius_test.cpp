// The Genius provider against a loopback stand-in of the Genius API and
// pages (tests/fixtures/lyrics, today's page layout).

#include "tunara/providers/lyrics/genius.hpp"

#include "support/fake_lyrics_sites.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/config/config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunara {
namespace {

using test::FakeGenius;
using test::FakeRequest;
using test::FakeResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::string_literals;

// The sample page without its header block and ads, containers joined.
constexpr const char* PAGE_LYRICS =
    "[Verse 1: Marlow Vance]\n"
    "Lamps along the jetty, counting out the night\n"
    "Every hull a shadow drifting out of sight\n"
    "I kept your coat, I kept the map\n"
    "I kept the road that brings you back\n"
    "\n"
    "[Chorus: Marlow Vance & Ines Calder]\n"
    "Harbor lights, harbor lights\n"
    "Burn a little longer tonight\n"
    "[Verse 2: Ines Calder]\n"
    "Gulls above the breakwater, salt inside the seams\n"
    "Every light that answers is a little like a dream";

// The order matters: the names are joined in it for the search query and for the debug lines
// expected below.
const std::vector<std::string> ARTISTS = {"Marlow Vance", "Ines Calder"};

// Repeats whole strings, not bytes: 300 times the two-byte accented letter gives 600 bytes, as the
// test of the cut error page needs.
std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

class GeniusTest : public ::testing::Test {
protected:
    // Declared before the provider, so the fake site is up when the provider is built and is torn
    // down after it.
    FakeGenius genius_;
    Genius provider_{std::string(FakeGenius::TOKEN)};

    // Replaces the answer for the sample song's page and leaves search and song requests as they
    // are. The handler holds its own copy of the text, so the caller's string may go away.
    void serve_page(std::string html, int status = 200) {
        genius_.route(
            "GET", std::string(FakeGenius::PAGE_PATH),
            [html, status](const FakeRequest&) { return FakeResponse::html(html, status); });
    }
};

TEST_F(GeniusTest, FindsTheLyricsThroughTheApiAndThePage) {
    // The search yields a song identifier, the song request yields the page link, and the page
    // yields the text. The three requests checked below are exactly these steps, in this order.
    EXPECT_EQ(provider_.get_lyrics("Harbor Lights", ARTISTS), PAGE_LYRICS);

    const auto requests = genius_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/api/search");
    EXPECT_EQ(requests[0].param("q"), "Harbor Lights - Marlow Vance, Ines Calder");
    EXPECT_EQ(requests[1].path, "/api/songs/8412377");
    // The page link on the real host was moved onto the configured page base.
    EXPECT_EQ(requests[2].path, FakeGenius::PAGE_PATH);
    for (const auto& request : requests) {
        // The token goes along with the page request too, not just with the two API calls.
        EXPECT_EQ(request.header("Authorization"), "Bearer " + std::string(FakeGenius::TOKEN));
        // Index 3 is the place of sec-ch-ua in the shared list; a header put in before it shifts
        // the index and breaks this line.
        EXPECT_EQ(request.header("sec-ch-ua"), LYRICS_HEADERS()[3].second);
        EXPECT_EQ(request.header("Accept-Language"), "en-US;q=0.8,en;q=0.7");
    }
}

TEST_F(GeniusTest, HitsMapFullTitlesToSongIdentifiers) {
    // The no-break spaces in the titles survive in the hits; they are evened out later, when a hit
    // is scored. Identifiers come as strings, ready for extract_lyrics.
    EXPECT_EQ(provider_.get_results("Harbor Lights", ARTISTS),
              (LyricsHits{{"Harbor Lights by\u00a0Marlow Vance (Ft.\u00a0Ines Calder)", "8412377"},
                          {"Harbor Lights by\u00a0Harbour Lights Trio", "9130051"}}));
}

TEST_F(GeniusTest, PageLyricsFollowTheLayouts) {
    struct Case {
        const char* what;
        std::string page;
        std::optional<std::string> expected;
    };
    // The removal row, traced: the search respects case, so the first "desc" is the one in
    // "describe", which leaves "ribe", and the first "Desc" is the one in "Descend", which leaves
    // "end". The pair on the second line stays. Mind the difference between the two container
    // rows: one with no content at all gives nullopt, while one with blanks and a break gives an
    // empty string, which counts as an answer.
    const Case cases[] = {
        {"old layout first",
         "<div class=\"lyrics\">\n  Old<br/>layout\n</div><div "
         "class=\"Lyrics__Container-x\">new</div>",
         "Old\nlayout"},
        {"every break spelling", "<div class=\"Lyrics__Container-sc-1\">a<br/>b<br />c<br>d</div>",
         "a\nb\nc\nd"},
        {"annotated lines stay on their line",
         "<div class=\"Lyrics__Container-a\">one<br/><a><span>two</span></a> more<br/>three</div>",
         "one\ntwo more\nthree"},
        {"first desc, then first Desc removed",
         "<div class=\"Lyrics__Container-a\">Descend, describe<br/>desc Desc</div>",
         "end, ribe\ndesc Desc"},
        {"header block left out",
         "<div class=\"Lyrics__Container-a\"><div data-exclude-from-selection=\"true\">"
         "<button>7 Contributors</button><h2>Harbor Lights Lyrics</h2>"
         "Read More</div>[Intro]<br/>la</div>",
         "[Intro]\nla"},
        {"prefix only",
         "<div class=\"SongLyrics__Container\">no</div><div "
         "class=\"LyricsHeader__Container\">no</div>",
         std::nullopt},
        {"empty containers", "<div class=\"Lyrics__Container-a\"></div>", std::nullopt},
        {"blank containers are stripped to nothing",
         "<div class=\"Lyrics__Container-a\"> <br/> </div>", ""},
        {"no lyrics elements", "<html><body><h1>Just a moment...</h1></body></html>", std::nullopt},
        {"garbage", "\0\xff{\"not\": html<<<"s, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(genius_page_lyrics(c.page), c.expected) << c.what;
    }
}

TEST_F(GeniusTest, ThePageIsTriedFourTimes) {
    // Three failures leave the fourth attempt to succeed; four use up the attempts. The page is
    // therefore requested four times in both rows, and just the result differs.
    struct Case {
        int failures;
        bool found;
    };
    for (const auto& c : {Case{3, true}, Case{4, false}}) {
        // The handler counts through a reference to this local, so no request may reach the route
        // once the pass is over. The row itself is captured as a copy.
        int served = 0;
        genius_.route("GET", std::string(FakeGenius::PAGE_PATH), [&served, c](const FakeRequest&) {
            if (++served <= c.failures) return FakeResponse::html("<h1>Just a moment...</h1>", 503);
            return FakeResponse::html(test::fixture_text("lyrics/genius-lyrics-page.html"));
        });
        genius_.clear_requests();
        // Called directly with an identifier, which skips the search and keeps the test to the
        // song and page steps.
        EXPECT_EQ(provider_.extract_lyrics("8412377").has_value(), c.found) << c.failures;
        EXPECT_EQ(genius_.count("GET", FakeGenius::PAGE_PATH), 4u) << c.failures;
    }
}

TEST_F(GeniusTest, MalformedAnswersGiveNoLyricsWithADebugLine) {
    struct Case {
        const char* what;
        std::string path;
        FakeResponse answer;
        std::string line;
    };
    // Each line names the step that failed, the status and the start of the body. The cut counts
    // letters: of 300 accented ones 200 remain, then three dots; counted in bytes, only 100 would
    // be left. A status of 200 does not help when the expected fields are absent, and a url that
    // is a number is no page address.
    const Case cases[] = {
        {"search body is no JSON", "/api/search", FakeResponse::text("<html>oops</html>"),
         "Genius: Failed to get results for Harbor Lights - Marlow Vance, Ines Calder: Genius "
         "answered the search with status 200 and no hits: <html>oops</html>"},
        {"a long error page is cut after 200 letters", "/api/search",
         FakeResponse::html(repeat("\u00e9", 300), 403),
         "Genius: Failed to get results for Harbor Lights - Marlow Vance, Ines Calder: Genius "
         "answered the search with status 403 and no hits: " +
             repeat("\u00e9", 200) + "..."},
        {"search without hits", "/api/search",
         FakeResponse::json(R"({"meta":{"status":500}})", 500),
         "Genius: Failed to get results for Harbor Lights - Marlow Vance, Ines Calder: Genius "
         "answered the search with status 500 and no hits: {\"meta\":{\"status\":500}}"},
        {"song without a page", "/api/songs/{id}",
         FakeResponse::json(R"({"response":{"song":{"url":7}}})"),
         "Genius: Failed to extract lyrics from 8412377: Genius answered the song request with "
         "status 200 and no page address: {\"response\":{\"song\":{\"url\":7}}}"},
    };
    for (const auto& c : cases) {
        // A new fake for each row. The first three rows break the search, and the last one needs
        // it intact to get as far as the song request.
        FakeGenius genius;
        const FakeResponse answer = c.answer;
        genius.route("GET", c.path, [answer](const FakeRequest&) { return answer; });
        test::LogCapture log("tunara.providers.lyrics", logging::DEBUG);
        EXPECT_FALSE(Genius(std::string(FakeGenius::TOKEN)).get_lyrics("Harbor Lights", ARTISTS))
            << c.what;
        // Exactly one line per row: a failed search must not be followed by a second complaint
        // about the missing lyrics.
        EXPECT_THAT(log.messages(), ElementsAre(c.line)) << c.what;
    }
}

TEST_F(GeniusTest, HitsWithoutTitleOrIdentifierAreSkipped) {
    // Four entries, one survivor: the first has an identifier that is a string instead of a
    // number, the second has no title, and the third is no object. The last is kept, and its
    // number 9 becomes the locator "9". Bad entries must not spoil the good ones beside them.
    genius_.route("GET", "/api/search", [](const FakeRequest&) {
        return FakeResponse::json(
            R"({"response":{"hits":[{"result":{"full_title":"A","id":"7"}},{"result":{"id":8}},)"
            R"("garbage",{"result":{"full_title":"B by C","id":9}}]}})");
    });
    EXPECT_EQ(provider_.get_results("B", {"C"}), (LyricsHits{{"B by C", "9"}}));
}

// Finding no lyrics on a page that did arrive is a normal outcome and stays silent, unlike the
// malformed API answers above. Both pages are served with status 200.
TEST_F(GeniusTest, APageWithoutLyricsElementsGivesNothing) {
    serve_page("<html><body><div class=\"SongPage\">No lyrics here</div></body></html>");
    test::LogCapture log("tunara.providers.lyrics", logging::DEBUG);
    EXPECT_FALSE(provider_.get_lyrics("Harbor Lights", ARTISTS));
    serve_page("\x1f\x8b\x08\0 binary \xff\xfe"s);
    EXPECT_FALSE(provider_.get_lyrics("Harbor Lights", ARTISTS));
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST_F(GeniusTest, TheRefusedPlaceholderTokenIsExplainedOnce) {
    const std::string placeholder(default_genius_token());
    // The warning depends on the token being recognised as the placeholder, so the rest of the
    // test would mean nothing without this.
    ASSERT_TRUE(is_placeholder_credential(placeholder)) << "a build with a real token";
    // Two captures, because the messages come from two loggers: the advice to the user from the
    // Genius one, the reason for each failure from the base class.
    test::LogCapture warnings("tunara.providers.lyrics.genius");
    test::LogCapture debug("tunara.providers.lyrics.base", logging::DEBUG);
    Genius genius(placeholder);
    EXPECT_FALSE(genius.get_lyrics("Harbor Lights", ARTISTS));
    // The second call on the same provider fails like the first and adds its debug line, which
    // makes two, but it must not repeat the warning.
    EXPECT_FALSE(genius.get_lyrics("Harbor Lights", ARTISTS));
    EXPECT_THAT(
        warnings.lines(),
        ElementsAre("WARNING: Genius refused the built-in placeholder access token, so no lyrics "
                    "come from Genius. Use your own Genius API token: set genius_token in "
                    "config.json, or pass --genius-access-token."));
    EXPECT_EQ(debug.messages().size(), 2u);
    EXPECT_THAT(debug.messages().front(),
                ::testing::HasSubstr("Genius refused the access token (401)"));

    // A token of the user's own that Genius refuses is no placeholder: no warning.
    test::LogCapture more_warnings("tunara.providers.lyrics.genius");
    // The refusal is the same, yet the advice would be wrong here, as this user has already set a
    // token.
    EXPECT_FALSE(Genius("expired_token_of_the_user").get_lyrics("Harbor Lights", ARTISTS));
    EXPECT_THAT(more_warnings.lines(), IsEmpty());
}

TEST(GeniusEndpoints, PagesHaveABaseOfTheirOwn) {
    // Scheme and host are swapped for the configured base, while path, query and fragment stay
    // untouched. A link that is just a path is put behind the same base. Comparing with
    // endpoint_url keeps the test independent of the base in force.
    EXPECT_EQ(rebase_url(Endpoint::genius, "https://genius.com/A-b-lyrics?x=1#top"),
              endpoint_url(Endpoint::genius) + "/A-b-lyrics?x=1#top");
    EXPECT_EQ(rebase_url(Endpoint::genius, "/A-b-lyrics"),
              endpoint_url(Endpoint::genius) + "/A-b-lyrics");
}

}  // namespace
}  // namespace tunara
