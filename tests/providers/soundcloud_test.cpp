// The SoundCloud provider and its client against a loopback stand-in of the
// web app and its API.

#include "tunara/providers/audio/soundcloud.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expect_error.hpp"
#include "support/fake_soundcloud.hpp"
#include "support/temp_home.hpp"

namespace tunara {
namespace {

using test::FakeSoundCloud;

// The provider under test is created inside each test, after the fake is up. Each test thus starts
// with no client_id read and with an empty request log.
class SoundCloudTest : public ::testing::Test {
protected:
    test::TempHome home_;
    FakeSoundCloud soundcloud_;
};

TEST(SoundCloudSecondTerm, DropsTheArtistPrefixAndTheBracketedTail) {
    // The cut falls after the first hyphen, even inside a word, and the spaces around it stay. In
    // the fourth case "a-" goes, then everything from "(remix" to the end, leaving "b - song ". A
    // parenthesis followed by a space or by nothing does not start a tail, so the last two terms
    // are unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"paper lanterns", "paper lanterns"},
        {"the lamplighters - paper lanterns", " paper lanterns"},
        {"paper lanterns (live at the harbour)", "paper lanterns "},
        {"a-b - song (remix) [x] (edit)", "b - song "},
        {"song (", "song ("},
        {"song ( live)", "song ( live)"},
    };
    for (const auto& [term, expected] : cases) EXPECT_EQ(soundcloud_second_term(term), expected) << term;
}

TEST_F(SoundCloudTest, TracksOfBothSearchesWithoutPreviewsOrUnplayables) {
    SoundCloud provider;
    EXPECT_EQ(provider.name(), "SoundCloud");
    // No hyphen or parenthesis: both searches use the same term, and every
    // track shows up twice.
    const auto results = provider.get_results(std::string(FakeSoundCloud::DEFAULT_QUERY));
    // Two usable tracks from each of two searches make four results. Duplicates are kept, with the
    // second search's results after the first's, so indexes 0 and 2 are the same track.
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(results[1], results[3]);

    const Result& full = results[0];
    EXPECT_EQ(full.source(), "soundcloud");
    EXPECT_EQ(full.url(), "https://soundcloud.com/thelamplighters/paper-lanterns");
    EXPECT_EQ(full.name(), "Paper Lanterns");
    EXPECT_TRUE(full.verified());
    // The length is in seconds and keeps its fraction.
    EXPECT_DOUBLE_EQ(full.duration(), 201.012);
    EXPECT_EQ(full.author(), "The Lamplighters");
    // The numeric id of the API becomes a string in the result.
    EXPECT_EQ(full.result_id(), "2234860001");
    EXPECT_EQ(full.isrc_search(), false);
    EXPECT_EQ(full.search_query(), "paper lanterns");
    EXPECT_EQ(full.views(), 182734);
    EXPECT_EQ(full.explicit_(), false);  // even when the publisher marks it explicit
    EXPECT_EQ(full.album(), "Lantern Season");

    const Result& cover = results[1];
    EXPECT_EQ(cover.result_id(), "4172650006");
    EXPECT_FALSE(cover.verified());  // a user without the flag
    EXPECT_FALSE(cover.views());     // a null play count
    EXPECT_FALSE(cover.album());     // no albums hold it

    // The second search is sent even when its term equals the first one.
    EXPECT_EQ(soundcloud_.count("GET", "/search"), 2u);
    // The log also holds the requests for the start page and its scripts, so only the search
    // requests are checked for the item limit and the client_id.
    for (const auto& request : soundcloud_.requests()) {
        if (request.path == "/search") {
            EXPECT_EQ(request.param("limit"), "20");
            EXPECT_EQ(request.param("client_id"), soundcloud_.client_id());
        }
    }
    // The client_id is read once, from the last script of the start page.
    EXPECT_EQ(soundcloud_.count("GET", "/assets/49-app.js"), 1u);
}

TEST_F(SoundCloudTest, SecondSearchUsesTheShortenedTerm) {
    SoundCloud provider;
    const auto results = provider.get_results("the lamplighters - paper lanterns (live)");
    // The fake has no answer for either term, so the result is empty. The test is about the terms
    // that were sent.
    EXPECT_TRUE(results.empty());
    std::vector<std::string> queries;
    for (const auto& request : soundcloud_.requests()) {
        if (request.path == "/search") queries.push_back(request.param("q").value_or(""));
    }
    // The prefix goes up to the hyphen and the tail from the parenthesis on, but the space on each
    // side of the remaining words is sent as it is.
    EXPECT_EQ(queries, (std::vector<std::string>{"the lamplighters - paper lanterns (live)", " paper lanterns "}));
}

TEST_F(SoundCloudTest, SearchTakesTwentyItemsFollowingFurtherPages) {
    // Builds one page of users with ids from first to first + count - 1. An empty next leaves out
    // next_href altogether, which marks the last page.
    auto page = [](int first, int count, const std::string& next) {
        std::string items;
        for (int i = first; i < first + count; ++i) {
            if (!items.empty()) items += ",";
            items += R"({"kind": "user", "id": )" + std::to_string(i) + R"(, "username": "u"})";
        }
        return R"({"collection": [)" + items + "]" +
               (next.empty() ? std::string() : R"(, "next_href": ")" + next + "\"") + "}";
    };
    // Each page links to the next through a different search term, which is how the fake tells the
    // pages apart.
    soundcloud_.set_search_answer("many", page(0, 12, soundcloud_.url("/search?q=many-2&offset=12")));
    soundcloud_.set_search_answer("many-2", page(12, 12, soundcloud_.url("/search?q=many-3&offset=24")));
    SoundCloudClient client;
    const auto items = client.search("many", 20);
    ASSERT_EQ(items.size(), 20u);
    // The first page gives ids 0 to 11 and the second is cut after eight items, ids 12 to 19.
    // Twenty are then reached, although the second page still links to a third.
    EXPECT_EQ(items.back().id, 19);
    EXPECT_EQ(soundcloud_.count("GET", "/search"), 2u);  // the third page is never asked for
}

TEST_F(SoundCloudTest, NumbersBeyondSixtyFourBits) {
    // An id that cannot be held drops its track; a play count that cannot
    // be held is the largest count.
    struct Case {
        // Both numbers are kept as text, so they reach the JSON unrounded and in the notation
        // written here.
        const char* id;
        const char* plays;
        std::optional<std::int64_t> views;  // absent: no result
    };
    // 18446744073709551616 is 2^64, one more than even an unsigned integer can hold, so its track
    // is dropped. A count of -4 is raised to 0, and 104.0 and 12.0 are whole numbers that are
    // accepted as 104 and 12.
    const Case cases[] = {
        {"1e20", "5", std::nullopt},
        {"1e300", "5", std::nullopt},
        {"-1e300", "5", std::nullopt},
        {"18446744073709551616", "5", std::nullopt},
        {"101", "1e20", INT64_MAX},
        {"102", "1e300", INT64_MAX},
        {"103", "-4", 0},
        {"104.0", "12.0", 12},
    };
    std::string collection;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (i > 0) collection += ",";
        // Every track has a title, a link, a length and a stream, so the id is the only thing that
        // can get it dropped. The link ends in the index of the case, which identifies the track
        // later.
        collection += std::string(R"({"kind": "track", "id": )") + cases[i].id +
                      R"(, "title": "t", "permalink_url": "https://soundcloud.com/u/t)" +
                      std::to_string(i) + R"(", "full_duration": 200000, "playback_count": )" +
                      cases[i].plays +
                      R"(, "media": {"transcodings": [{"url": "https://api.invalid/stream/hls"}]},)"
                      R"( "user": {"username": "u"}})";
    }
    soundcloud_.set_search_answer("big numbers", R"({"collection": [)" + collection + "]}");
    SoundCloud provider;
    const auto results = provider.get_results("big numbers");

    std::vector<std::pair<std::string, std::optional<std::int64_t>>> seen;
    // The term has no hyphen or parenthesis, so both searches return the same tracks and the list
    // is two equal halves. The first half is compared in detail, the second only through the total
    // size.
    for (std::size_t i = 0; i < results.size() / 2; ++i) {
        seen.emplace_back(results[i].url(), results[i].views());
    }
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Dropped cases still use up their index, so the expected links run from t4 to t7.
        if (cases[i].views) expected.emplace_back("https://soundcloud.com/u/t" + std::to_string(i), cases[i].views);
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(results.size(), 2 * expected.size());
    // The last case wrote its id as 104.0, yet the result shows it without a fraction.
    EXPECT_EQ(results.back().result_id(), "104");
}

TEST_F(SoundCloudTest, ARotatedClientIdIsDiscoveredAgainOnce) {
    SoundCloud provider;
    (void)provider.get_results("nothing here");
    // The earlier search found nothing but made the provider read and keep the first client_id,
    // which is now out of date.
    soundcloud_.rotate_client_id("rotatedClientId00000000000000002");
    const auto results = provider.get_results(std::string(FakeSoundCloud::DEFAULT_QUERY));
    EXPECT_EQ(results.size(), 4u);
    // One read of the script belongs to the first call and one to the change of id. The second
    // call makes two searches, so the new id must be kept after the first of them.
    EXPECT_EQ(soundcloud_.count("GET", "/assets/49-app.js"), 2u);
}

TEST_F(SoundCloudTest, ApiFailuresPropagate) {
    // A 429 is reported to the caller with its status and body, not turned into an empty list that
    // would look like a song nobody has.
    soundcloud_.route("GET", "/search", [](const test::FakeRequest&) {
        return test::FakeResponse::json(R"({"error": "rate limited"})", 429);
    });
    SoundCloud provider;
    EXPECT_ERROR((void)provider.get_results("paper lanterns"), AudioProviderError,
                 R"(SoundCloud answered 429 to the search request: {"error": "rate limited"})");
}

}  // namespace
}  // namespace tunara
