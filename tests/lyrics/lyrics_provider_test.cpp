// The lyrics provider base: its headers, the choice of the best-titled hit
// and the debug lines of get_lyrics, with a stub site; and the table.

#include "tunara/providers/lyrics/base.hpp"

#include "support/expect_error.hpp"
#include "support/fake_lyrics_sites.hpp"
#include "support/log_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tunara {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A site whose hits and pages the test sets; a missing page fails.
class StubSite : public LyricsProvider {
public:
    // Returned as it stands, whatever title and artists are asked for; empty by default, which
    // acts as a search without hits.
    LyricsHits hits;
    std::map<std::string, std::string> pages;  // by locator
    // When set, get_results throws it as a plain std::runtime_error, not as a LyricsProviderError.
    // Together with the missing page below, this shows that get_lyrics catches both kinds.
    std::optional<std::string> results_failure;
    // The locators in the order they were asked for. Each is noted before the lookup, so a page
    // that fails is recorded as well.
    std::vector<std::string> extracted;

    LyricsHits get_results(const std::string&, const std::vector<std::string>&,
                           const LyricsOptions&) override {
        if (results_failure) throw std::runtime_error(*results_failure);
        return hits;
    }
    std::optional<std::string> extract_lyrics(const std::string& locator,
                                              const LyricsOptions&) override {
        extracted.push_back(locator);
        auto page = pages.find(locator);
        if (page == pages.end()) throw LyricsProviderError("no page " + locator);
        return page->second;
    }
    // get_lyrics puts this name in front of its debug lines, which is where "Stub: " in the
    // expected texts comes from.
    std::string name() const override { return "Stub"; }
};

const std::vector<std::string> ARTISTS = {"Marlow Vance", "Ines Calder"};

TEST(LyricsProvider, SendsTheBrowserHeadersInOrder) {
    // A list of pairs, so the comparison covers the order as well as the values. A provider that
    // adds nothing of its own sends this same list.
    const HttpFields expected = {
        {"Connection", "keep-alive"},
        {"Pragma", "no-cache"},
        {"Cache-Control", "no-cache"},
        {"sec-ch-ua",
         "\"Chromium\";v=\"104\", \" Not A;Brand\";v=\"99\", \"Google Chrome\";v=\"104\""},
        {"User-Agent",
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
         "Chrome/104.0.0.0 Safari/537.36"},
        {"Accept", "*/*"},
        {"Sec-Fetch-Site", "same-origin"},
        {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Dest", "empty"},
        {"Accept-Language", "en-US;q=0.8,en;q=0.7"},
    };
    EXPECT_EQ(LYRICS_HEADERS(), expected);
    EXPECT_EQ(StubSite().headers(), expected);
}

TEST(LyricsProvider, TheBaseHasNoSite) {
    // The base class can be created as it is: its two site methods are not pure virtual but throw,
    // and the message carries the name from name().
    LyricsProvider base;
    EXPECT_EQ(base.name(), "LyricsProvider");
    EXPECT_ERROR((void)base.get_results("Harbor Lights", ARTISTS), LyricsProviderError,
                 "LyricsProvider does not implement get_results");
    EXPECT_ERROR((void)base.extract_lyrics("8412377"), LyricsProviderError,
                 "LyricsProvider does not implement extract_lyrics");
    test::LogCapture log("tunara.providers.lyrics", logging::DEBUG);
    // The same error does not escape from get_lyrics, which logs it and returns nothing. The
    // search fails first, so extract_lyrics is not reached and one line is all there is.
    EXPECT_FALSE(base.get_lyrics("Harbor Lights", ARTISTS));
    EXPECT_THAT(
        log.messages(),
        ElementsAre("LyricsProvider: Failed to get results for Harbor Lights - Marlow Vance, "
                    "Ines Calder: LyricsProvider does not implement get_results"));
}

// The replaced hit keeps its first place instead of moving to the end. That place matters, since
// best_lyrics_hit decides between equal scores by position.
TEST(LyricsProvider, ALaterHitWithTheSameTitleReplacesTheLocatorInPlace) {
    LyricsHits hits;
    set_hit(hits, "A", "1");
    set_hit(hits, "B", "2");
    set_hit(hits, "A", "3");
    EXPECT_EQ(hits, (LyricsHits{{"A", "3"}, {"B", "2"}}));
}

TEST(LyricsProvider, HitsAreScoredWithTheirWordsLinedUpWithTheReference) {
    // Title first, then the artists, in lower case with hyphens between the words. Hit titles are
    // scored against this form.
    const std::string reference = lyrics_reference_title("Harbor Lights", ARTISTS);
    EXPECT_EQ(reference, "harbor-lights-marlow-vance-ines-calder");
    // Word order does not count, spelling and extra words do.
    EXPECT_DOUBLE_EQ(lyrics_hit_score("Ines Calder, Marlow Vance - Harbor Lights", reference),
                     100.0);
    // Genius writes no-break spaces into its titles.
    EXPECT_DOUBLE_EQ(
        lyrics_hit_score("Harbor Lights by\u00a0Marlow Vance (Ft.\u00a0Ines Calder)", reference),
        lyrics_hit_score("Harbor Lights by Marlow Vance Ft Ines Calder", reference));
    // Shares "Harbor Lights" with the reference but lacks both artists, so it has to stay under
    // the threshold of 55.
    EXPECT_LT(lyrics_hit_score("Harbour Lights Trio - Harbor Lights", reference), 55.0);
}

// Hit titles whose scores against "harbor-lights-marlow-vance" lie on
// either side of the threshold (checked in the test itself).
constexpr const char* AT_THRESHOLD = "Marlow in Port";
constexpr const char* BELOW_THRESHOLD = "Marlow Trio";

TEST(LyricsProvider, TheBestHitIsUsedFromTheThresholdOn) {
    const std::vector<std::string> artists = {"Marlow Vance"};
    const std::string reference = lyrics_reference_title("Harbor Lights", artists);
    // These checks guard the table below. One title scores exactly 55, so a comparison with
    // "greater than" would be noticed; the other lies from 54 up to just under 55, so lowering the
    // threshold to 54 would be noticed too.
    ASSERT_DOUBLE_EQ(lyrics_hit_score(AT_THRESHOLD, reference), 55.0);
    ASSERT_LT(lyrics_hit_score(BELOW_THRESHOLD, reference), 55.0);
    ASSERT_GE(lyrics_hit_score(BELOW_THRESHOLD, reference), 54.0);

    struct Case {
        LyricsHits hits;
        std::optional<std::string> expected;
    };
    // The last two rows hold the same two titles in swapped order. Both titles have the same words
    // and thus the same score, so the changed result shows that position decides and not the text.
    const Case cases[] = {
        {{}, std::nullopt},
        {{{BELOW_THRESHOLD, "below"}}, std::nullopt},
        {{{AT_THRESHOLD, "at"}}, "at"},
        {{{BELOW_THRESHOLD, "below"}, {AT_THRESHOLD, "at"}}, "at"},
        // the best wins wherever it stands
        {{{"Marlow Vance - Harbor Lights", "exact"}, {AT_THRESHOLD, "at"}}, "exact"},
        // of equal scores the later hit
        {{{"Marlow Vance - Harbor Lights", "first"}, {"Harbor Lights - Marlow Vance", "second"}},
         "second"},
        {{{"Harbor Lights - Marlow Vance", "second"}, {"Marlow Vance - Harbor Lights", "first"}},
         "first"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(best_lyrics_hit(c.hits, "Harbor Lights", artists), c.expected)
            << (c.hits.empty() ? "no hits" : c.hits.front().second);
    }
}

TEST(LyricsProvider, GetLyricsExtractsTheBestHitAndLogsFailuresAtDebugLevel) {
    StubSite site;
    // The weaker hit stands first on purpose: taking the first one would return "wrong song".
    site.hits = {{"Harbour Lights Trio - Harbor Lights", "trio"},
                 {"Marlow Vance & Ines Calder - Harbor Lights", "marlow"}};
    site.pages = {{"trio", "wrong song"}, {"marlow", "Lamps along the jetty"}};
    EXPECT_EQ(site.get_lyrics("Harbor Lights", ARTISTS), "Lamps along the jetty");
    EXPECT_THAT(site.extracted, ElementsAre("marlow"));

    // An empty page is an answer; the caller decides what it means.
    site.pages["marlow"] = "";
    EXPECT_EQ(site.get_lyrics("Harbor Lights", ARTISTS), "");

    // The capture starts after the two successful calls, so the list at the end holds the failures
    // alone.
    test::LogCapture log("tunara.providers.lyrics", logging::DEBUG);
    // With the page gone extract_lyrics throws, which gives the first line, naming the locator.
    // The failure set next stops the call at the search already, and that line names the query
    // instead.
    site.pages.erase("marlow");
    EXPECT_FALSE(site.get_lyrics("Harbor Lights", ARTISTS));
    site.results_failure = "site down";
    EXPECT_FALSE(site.get_lyrics("Harbor Lights", ARTISTS));
    // lines() includes the level, which messages() leaves out; this is what proves that failures
    // are logged at debug level.
    EXPECT_THAT(log.lines(),
                ElementsAre("DEBUG: Stub: Failed to extract lyrics from marlow: no page marlow",
                            "DEBUG: Stub: Failed to get results for Harbor Lights - Marlow Vance, "
                            "Ines Calder: site down"));
}

TEST(LyricsProvider, NoHitsAndWeakHitsGiveNothingWithoutExtracting) {
    StubSite site;
    test::LogCapture log("tunara.providers.lyrics", logging::DEBUG);
    // The stub starts with no hits at all; the second call has one, but its score is too low.
    // Neither is a failure, so no page is opened and nothing is logged.
    EXPECT_FALSE(site.get_lyrics("Harbor Lights", ARTISTS));
    site.hits = {{"Completely Different Song - Somebody Else", "other"}};
    EXPECT_FALSE(site.get_lyrics("Harbor Lights", ARTISTS));
    EXPECT_THAT(site.extracted, IsEmpty());
    EXPECT_THAT(log.messages(), IsEmpty());
}

TEST(LyricsProvider, TheTableBuildsEveryProviderByKey) {
    test::FakeAzLyrics azlyrics;  // AzLyrics would ask the site for its search code
    // The order is part of the check, as the rows are compared with LYRICS_PROVIDERS by index. A
    // new provider needs a row here, at the same position.
    const std::pair<std::string_view, std::string> table[] = {{"genius", "Genius"},
                                                              {"musixmatch", "MusixMatch"},
                                                              {"azlyrics", "AzLyrics"},
                                                              {"synced", "Synced"}};
    // Stops the test when the sizes differ, because the loop would otherwise read past the end of
    // the table.
    ASSERT_EQ(LYRICS_PROVIDERS.size(), std::size(table));
    for (std::size_t i = 0; i < LYRICS_PROVIDERS.size(); ++i) {
        const auto& [key, name] = table[i];
        EXPECT_EQ(LYRICS_PROVIDERS[i].key, key);
        // The token is handed over for each key; the header check below shows which provider turns
        // it into a header.
        const auto provider = make_lyrics_provider(key, "token-of-the-user");
        ASSERT_TRUE(provider) << key;
        EXPECT_EQ(provider->name(), name);
        // Only Genius adds a header: its access token.
        const bool genius = key == "genius";
        EXPECT_EQ(provider->headers().size(), LYRICS_HEADERS().size() + (genius ? 1 : 0)) << key;
        if (genius) {
            // The token header comes last, behind the shared ones, so their order and indexes stay
            // the same for Genius.
            EXPECT_EQ(
                provider->headers().back(),
                (std::pair<std::string, std::string>{"Authorization", "Bearer token-of-the-user"}));
        }
    }
    // An unknown key gives a null pointer and no exception, so a caller has to check the result
    // before using it.
    EXPECT_EQ(make_lyrics_provider("unknown"), nullptr);
}

}  // namespace
}  // namespace tunara
