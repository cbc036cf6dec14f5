/*
 * Runs YTMusicClient searches against FakeYTMusic, which hands out prepared answers and records
 * the requests it gets. Each searching test builds its own fake first, then calls the client and
 * checks two sides: the parsed results, field by field, and the recorded requests, which show how
 * many pages were fetched and what was sent. The paging and failure tests replace answers between
 * searches, so the order of set-up and call matters there. The last two tests use the shared
 * client from get_ytm_client() on several threads and collect their findings for checking after
 * the join.
 */
#include "support/expect_error.hpp"
#include "support/fake_ytmusic.hpp"

#include "tunara/net/url.hpp"
#include "tunara/services/ytmusic/ytmusic_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <thread>

namespace tunara {
namespace {

using test::FakeYTMusic;
using json = nlohmann::ordered_json;

// Gives an empty vector both for a missing artist list and for a list with no entries, so tests
// that care about the difference check the optional itself.
std::vector<std::string> names(const std::optional<std::vector<YTMusicArtist>>& artists) {
    std::vector<std::string> out;
    if (artists) {
        for (const auto& artist : *artists) out.push_back(artist.name);
    }
    return out;
}

TEST(YTMusicSearch, SongsPassReadsEveryRowAndFollowsTheContinuation) {
    FakeYTMusic ytm;
    YTMusicClient client("de");
    const auto results = client.search("harbour lights", "songs", true, 50);

    // ASSERT rather than EXPECT: the test must stop here on a short list, because the lines below
    // index up to results[6].
    ASSERT_EQ(results.size(), 7u);  // five rows on the first page, two on the second
    EXPECT_EQ(ytm.requests_to("search"), 2u);

    const auto& first = results[0];
    EXPECT_EQ(first.result_type, "song");
    EXPECT_EQ(first.category, "Songs");
    EXPECT_EQ(first.video_id, "sngAAAAAAA1");
    EXPECT_EQ(first.title, "Harbour Lights");
    EXPECT_EQ(names(first.artists), (std::vector<std::string>{"Maren Holt", "The Tidewater Band"}));
    EXPECT_EQ(first.artists->at(0).id, "UCmarenHolt0000000000001");
    ASSERT_TRUE(first.album);
    EXPECT_EQ(first.album->name, "Salt and Static");
    EXPECT_EQ(first.album->id, "MPREb_saltStatic01");
    EXPECT_EQ(first.duration, "3:41");
    // Derived from the text above: 3:41 is 3 * 60 + 41 = 221 seconds.
    EXPECT_EQ(first.duration_seconds, 221);
    EXPECT_EQ(first.is_explicit, true);
    // The expected text holds a non-breaking space; an ordinary space would not match.
    EXPECT_EQ(first.views, "1.2M\u00a0plays");

    // Missing pieces of one row leave only that row's values empty.
    EXPECT_FALSE(results[1].album);
    EXPECT_EQ(results[1].duration_seconds, 242);
    EXPECT_EQ(results[1].is_explicit, false);
    EXPECT_EQ(results[2].album->name, "Quiet Rooms");
    // EXPECT_FALSE on an optional tests for presence, so a duration holding an empty string would
    // fail here.
    EXPECT_FALSE(results[2].duration);
    EXPECT_FALSE(results[2].duration_seconds);
    EXPECT_EQ(results[3].title, "Lights Over Harbour");
    EXPECT_FALSE(results[3].artists);
    // The row still counts among the seven and keeps its title, so callers must check video_id
    // before using it.
    EXPECT_FALSE(results[4].video_id);  // cannot be played
    EXPECT_EQ(results[4].title, "Harbour Lights (Demo)");

    // Index 5 is the first row of the second page: continuation rows are appended in order and
    // carry the same category as the first page.
    EXPECT_EQ(results[5].video_id, "sngAAAAAAA6");
    EXPECT_EQ(results[5].category, "Songs");
    EXPECT_EQ(results[6].artists->at(0).name, "Ivo Lind");
}

TEST(YTMusicSearch, RequestsCarryTheWebAppContextAndTheContinuationToken) {
    FakeYTMusic ytm;
    YTMusicClient client("de");
    (void)client.search("harbour lights", "songs", true, 50);

    const auto bodies = ytm.bodies("search");
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[0]["query"], "harbour lights");
    // The expected value keeps its percent-encoding (%3D for =) inside the JSON body.
    EXPECT_EQ(bodies[0]["params"], "EgWKAQIIAUICCAFqDBAOEAoQAxAEEAkQBQ%3D%3D");
    EXPECT_EQ(bodies[0]["context"]["client"]["hl"], "de");
    EXPECT_EQ(bodies[0]["context"]["client"]["clientName"], "WEB_REMIX");
    EXPECT_TRUE(bodies[0]["context"]["client"]["clientVersion"].get<std::string>().starts_with("1.20"));

    std::vector<test::FakeRequest> searches;
    // The record also holds the start page request, so searches are picked out by path before
    // being indexed.
    for (const auto& request : ytm.requests()) {
        if (request.path == "/youtubei/v1/search") searches.push_back(request);
    }
    ASSERT_EQ(searches.size(), 2u);
    EXPECT_EQ(searches[0].param("alt"), "json");
    EXPECT_EQ(searches[0].header("Cookie"), "SOCS=CAI");
    EXPECT_EQ(searches[0].header("X-Goog-Visitor-Id"), std::string(FakeYTMusic::VISITOR_ID));
    // The client is never handed the fake's address in this test, yet must send it as its Origin.
    EXPECT_EQ(searches[0].header("Origin"), ytm.base_url());
    EXPECT_FALSE(searches[0].param("ctoken"));
    // The token from the first page goes out under two parameter names, ctoken and continuation,
    // with the same value.
    EXPECT_EQ(searches[1].param("ctoken"), std::string(FakeYTMusic::SONGS_CONTINUATION));
    EXPECT_EQ(searches[1].param("continuation"), std::string(FakeYTMusic::SONGS_CONTINUATION));
    // The start page is asked once for the visitor ID, not per request.
    EXPECT_EQ(ytm.requests_to(""), 1u);
}

TEST(YTMusicSearch, FilterAndSpellingSwitchSelectTheSearchOptions) {
    struct Case {
        std::optional<std::string_view> filter;
        bool ignore_spelling;
        // Empty means that the request body must have no params key at all, not an empty one.
        std::optional<std::string> params;
    };
    const std::vector<Case> cases = {
        {"songs", true, "EgWKAQIIAUICCAFqDBAOEAoQAxAEEAkQBQ%3D%3D"},
        {"songs", false, "EgWKAQIIAWoMEA4QChADEAQQCRAF"},
        {"videos", true, "EgWKAQIQAUICCAFqDBAOEAoQAxAEEAkQBQ%3D%3D"},
        {"videos", false, "EgWKAQIQAWoMEA4QChADEAQQCRAF"},
        {std::nullopt, true, "EhGKAQ4IARABGAEgASgAOAFAAUICCAE%3D"},
        {std::nullopt, false, std::nullopt},
    };
    FakeYTMusic ytm;
    YTMusicClient client;
    for (const auto& c : cases) {
        (void)client.search("x", c.filter, c.ignore_spelling, 1);
        // One fake serves the whole table, so the newest recorded body belongs to the current
        // case. The limit of 1 means a first page with a row in it is enough.
        const json body = ytm.bodies("search").back();
        SCOPED_TRACE(c.params.value_or("(none)"));
        if (c.params) {
            // value() falls back to an empty string, so a missing key shows up as a plain
            // mismatch.
            EXPECT_EQ(body.value("params", ""), *c.params);
        } else {
            EXPECT_FALSE(body.contains("params"));
        }
        EXPECT_EQ(body["context"]["client"]["hl"], "en");
    }

    // Counted after the table has run, so the check below proves that a bad filter is refused
    // before a search request is sent.
    const std::size_t before = ytm.requests_to("search");
    EXPECT_ERROR((void)client.search("x", "albums"), YTMusicError,
                 "Invalid filter provided: \"albums\". Use one of: songs, videos, or no filter");
    EXPECT_EQ(ytm.requests_to("search"), before);
}

TEST(YTMusicSearch, VideosPassHasNoAlbumAndNoExplicitFlag) {
    FakeYTMusic ytm;
    YTMusicClient client("de");
    const auto results = client.search("harbour lights", "videos", true, 50);

    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(ytm.requests_to("search"), 1u);  // no further page
    EXPECT_EQ(results[0].result_type, "video");
    EXPECT_EQ(names(results[0].artists), std::vector<std::string>{"Maren Holt"});
    EXPECT_FALSE(results[0].album);
    EXPECT_FALSE(results[0].is_explicit);
    EXPECT_EQ(results[0].views, "2.3M views");
    EXPECT_EQ(results[0].duration_seconds, 235);
    EXPECT_EQ(names(results[1].artists), std::vector<std::string>{"Pier Sessions"});
    EXPECT_FALSE(results[1].duration);
    EXPECT_EQ(results[2].video_id, "vidBBBBBBB3");
    // Tested on the optional directly, since names() would also return an empty vector for a list
    // that is present but empty.
    EXPECT_FALSE(results[2].artists);  // an empty artist column
}

TEST(YTMusicSearch, UnfilteredSearchReadsTheTopResultAndDropsTypeWordsAndPages) {
    FakeYTMusic ytm;
    YTMusicClient client("de");
    const auto results = client.search("USRC17607839");

    // A result without a video ID appears as "?" and so breaks the comparison below, which also
    // fixes the order of the results.
    std::vector<std::string> ids;
    for (const auto& result : results) ids.push_back(result.video_id.value_or("?"));
    // The album row opens a page and plays nothing: it is left out.
    EXPECT_EQ(ids, (std::vector<std::string>{"sngAAAAAAA1", "vidBBBBBBB1", "sngCCCCCCC1", "vidCCCCCCC2",
                                             "epiCCCCCCC3"}));
    ASSERT_EQ(results.size(), 5u);

    const auto& card = results[0];
    EXPECT_EQ(card.result_type, "song");
    EXPECT_EQ(card.category, "Top result");
    // The whole list is compared, so a type word taken for an artist would show up as an extra
    // name.
    EXPECT_EQ(names(card.artists), std::vector<std::string>{"Maren Holt"});
    EXPECT_EQ(card.album->name, "Salt and Static");
    EXPECT_EQ(card.duration_seconds, 221);

    EXPECT_EQ(results[1].result_type, "video");
    EXPECT_EQ(results[2].result_type, "song");
    EXPECT_EQ(names(results[2].artists), std::vector<std::string>{"Ivo Lind"});
    EXPECT_EQ(results[2].album->name, "Quiet Rooms");
    EXPECT_EQ(results[2].views, "301K plays");
    EXPECT_EQ(results[3].result_type, "video");
    EXPECT_EQ(names(results[3].artists), std::vector<std::string>{"Pier Sessions"});
    EXPECT_EQ(results[3].duration_seconds, 130);
    EXPECT_EQ(results[4].result_type, "episode");
    EXPECT_EQ(names(results[4].artists), std::vector<std::string>{"Coast Cast"});
}

TEST(YTMusicSearch, LimitStopsFetchingPagesAndCutsTheList) {
    FakeYTMusic ytm;
    // Builds 30 rows with consecutive IDs: rows(30) gives gen30 to gen59.
    auto rows = [](int first) {
        std::vector<json> out;
        for (int i = first; i < first + 30; ++i) {
            out.push_back(FakeYTMusic::song_row("gen" + std::to_string(i), "Song " + std::to_string(i), "Artist",
                                                "Album", "3:00"));
        }
        return out;
    };
    ytm.set_search_answer("songs", FakeYTMusic::search_page(rows(0), "p2"), "many");
    ytm.set_continuation("p2", FakeYTMusic::search_continuation_page(rows(30), "p3"));
    ytm.set_continuation("p3", FakeYTMusic::search_continuation_page(rows(60)));

    YTMusicClient client;
    // Two pages give 30 + 30 = 60 rows, which covers the limit of 50. So p3 is not requested, and
    // the list is cut after gen49.
    const auto results = client.search("many", "songs", true, 50);
    EXPECT_EQ(results.size(), 50u);
    EXPECT_EQ(ytm.requests_to("search"), 2u);
    EXPECT_EQ(results.back().video_id, "gen49");

    // A page that brings nothing new ends the paging instead of looping.
    ytm.set_continuation("p3", FakeYTMusic::search_continuation_page({}, "p3"));
    EXPECT_EQ(client.search("many", "songs", true, 100).size(), 60u);
}

TEST(YTMusicSearch, AnswersWithoutResultsAreEmptyAndFailuresAreErrors) {
    FakeYTMusic ytm;
    YTMusicClient client;

    ytm.set_search_answer("songs", FakeYTMusic::search_page({}), "nothing at all");
    EXPECT_TRUE(client.search("nothing at all", "songs", true, 50).empty());

    // A blocked client gets answers without contents: no results, no error.
    ytm.set_search_answer("", json{{"responseContext", json::object()}}, "blocked");
    EXPECT_TRUE(client.search("blocked").empty());

    ytm.fail_next("search", 500);
    EXPECT_ERROR((void)client.search("a"), YTMusicError, "YouTube Music answered 500 to search: Injected failure");

    // The text is not valid JSON. The parse failure must reach the caller as a YTMusicError, like
    // the HTTP failure above.
    ytm.route("POST", "/youtubei/v1/search",
              [](const test::FakeRequest&) { return test::FakeResponse::json("{not json"); });
    EXPECT_ERROR((void)client.search("a"), YTMusicError, "YouTube Music sent an unreadable answer to search");
}

TEST(YTMusicSearch, ConcurrentSearchesOnTheSharedClient) {
    FakeYTMusic ytm;
    YTMusicClient& client = get_ytm_client();
    const auto expected = client.search("harbour lights", "songs", true, 50);
    ASSERT_EQ(expected.size(), 7u);

    constexpr int threads = 6;
    constexpr int rounds = 4;
    std::vector<std::thread> workers;
    // Each worker writes its own int element and the main thread reads them after the joins, so no
    // lock is needed.
    std::vector<int> good(threads, 0);
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it; the other captured objects
        // outlive the joins below.
        workers.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                const auto songs = client.search("harbour lights", "songs", true, 50);
                const auto videos = client.search("harbour lights", "videos", true, 50);
                // The size comparison comes first, so back() is not called on an empty list.
                if (songs.size() == expected.size() && songs.back().video_id == expected.back().video_id &&
                    videos.size() == 3) {
                    ++good[t];
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(good[t], rounds) << "thread " << t;
    // Each round sends two song pages and one video page: 2 + 6 * 4 * 3 = 74 requests, counting
    // the two for the expected list.
    EXPECT_EQ(ytm.requests_to("search"), 2u + threads * rounds * 3u);
}

TEST(YTMusicSearch, SharedClientIsOneInstanceForTheWholeProcess) {
    std::set<const YTMusicClient*> seen;
    std::mutex mutex;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            // Fetched before taking the lock, so that the calls from different threads can
            // overlap; the mutex guards just the set.
            const YTMusicClient* client = &get_ytm_client();
            std::lock_guard lock(mutex);
            seen.insert(client);
        });
    }
    for (auto& worker : workers) worker.join();
    seen.insert(&get_ytm_client());
    // The set holds addresses, so a second instance seen by a worker or by the main thread would
    // raise its size to 2.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(get_ytm_client().language(), "en");
}

}  // namespace
}  // namespace tunara
