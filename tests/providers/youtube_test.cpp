// The YouTube provider against a loopback stand-in of YouTube's web search.

#include "tunara/providers/audio/youtube.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/expect_error.hpp"
#include "support/fake_youtube.hpp"
#include "support/fixtures.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"

namespace tunara {
namespace {

using test::FakeYouTube;

class YouTubeTest : public ::testing::Test {
protected:
    FakeYouTube youtube_;
};

TEST_F(YouTubeTest, OnlyTopLevelVideosWithAnIdBecomeResults) {
    YouTube provider;
    const auto results = provider.get_results("paper lanterns");

    // What a kept video must turn into, in the order of the answer. Durations are in seconds, so
    // 4663.0 stands for 1:17:43 and 201.0 for 3:21.
    struct Expected {
        std::string id, name, author;
        double duration;
        // Zero covers both a text that says there are no views and a missing text; the result does
        // not tell them apart.
        std::int64_t views;
    };
    // Ads, the shelf's recommendation, shorts, the channel, the playlist and
    // the video without an id are left out; the second section still counts.
    const std::vector<Expected> expected = {
        {"ytLamp00001", "The Lamplighters - Paper Lanterns (Official Audio)", "The Lamplighters",
         201.0, 1204577},
        {"ytLamp00002", "Paper Lanterns | Live at the Harbour", "Harbour Sessions", 4663.0, 1},
        {"ytLamp00003", "Paper Lanterns (live now)", "Lantern Radio", 0.0, 0},  // live: no length, "watching"
        {"ytLamp00004", "paper lanterns cover", "Lantern Covers", 307.0, 0},     // simpleText title, "No views"
        {"ytLamp00005", "Paper Lanterns (premiere)", "The Lamplighters", 0.0, 0},  // no view text
    };
    // A fatal check, because the loop below indexes results by the expected count and would read
    // past the end of a shorter list.
    ASSERT_EQ(results.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        const Result& r = results[i];
        EXPECT_EQ(r.result_id(), expected[i].id);
        EXPECT_EQ(r.url(), youtube_.base_url() + "/watch?v=" + expected[i].id);
        EXPECT_EQ(r.name(), expected[i].name);
        EXPECT_EQ(r.author(), expected[i].author);
        EXPECT_DOUBLE_EQ(r.duration(), expected[i].duration);
        EXPECT_EQ(r.views(), expected[i].views);
        EXPECT_EQ(r.source(), "YouTube");
        EXPECT_FALSE(r.verified());
        // Artists and album are optionals, and this checks that they are unset. A search hit gives
        // only a channel name, which goes into the author.
        EXPECT_FALSE(r.artists());
        EXPECT_FALSE(r.album());
        EXPECT_EQ(r.search_query(), "paper lanterns");
    }
}

TEST_F(YouTubeTest, SendsTheWebClientsSearchRequest) {
    YouTube provider;
    (void)provider.get_results("the lamplighters - paper lanterns");
    // Also guards front(), which is undefined on an empty list.
    ASSERT_EQ(youtube_.requests().size(), 1u);
    const auto request = youtube_.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.param("prettyPrint"), "false");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-youtube-client-name"), "1");
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body["query"], "the lamplighters - paper lanterns");
    // The version is sent twice, in the header and in the body. Comparing the two with each other
    // keeps the test valid when the version is raised.
    EXPECT_EQ(body["context"]["client"]["clientVersion"], request.header("x-youtube-client-version"));
    // Number texts are read as English ones.
    EXPECT_EQ(body["context"]["client"]["hl"], "en");
}

TEST_F(YouTubeTest, NoResultsAndFailedAnswers) {
    YouTube provider;
    // Answers are registered per query text, so one provider can meet a different outcome with
    // each search below.
    youtube_.set_answer("nothing at all", test::fixture_text("youtube/search-empty.json"));
    EXPECT_TRUE(provider.get_results("nothing at all").empty());

    // The body is valid JSON, yet the status alone makes the search fail. The message carries both
    // the status and the query.
    youtube_.set_answer("refused", R"({"error": {"code": 403, "status": "PERMISSION_DENIED"}})", 403);
    EXPECT_ERROR((void)provider.get_results("refused"), YouTubeSearchError,
                 "YouTube search failed with status 403 for refused");

    // Text that does not parse is an error, unlike the well-formed answer without hits above,
    // which gives an empty list.
    youtube_.set_answer("garbled", "<html>consent</html>");
    EXPECT_ERROR((void)provider.get_results("garbled"), YouTubeSearchError, "YouTube answered with no JSON");

    // Answers whose parts have unexpected types are read as far as they go.
    EXPECT_TRUE(youtube_results(R"({"contents": []})", "x").empty());
    // The path down to the video is complete, but its id is the number 7 instead of a string. The
    // entry is dropped and no JSON type error escapes.
    EXPECT_TRUE(youtube_results(
                    R"({"contents": {"twoColumnSearchResultsRenderer": {"primaryContents": {"sectionListRenderer": {"contents": [{"itemSectionRenderer": {"contents": [{"videoRenderer": {"videoId": 7}}]}}]}}}}})",
                    "x")
                    .empty());
}

TEST_F(YouTubeTest, AnUnreachableServiceFailsTheSearch) {
    // Stopped before the search, so no answer arrives at all. That surfaces as HttpError, while
    // YouTubeSearchError reports an answer that cannot be used.
    youtube_.stop();
    YouTube provider;
    EXPECT_THROW((void)provider.get_results("paper lanterns"), HttpError);
}

TEST_F(YouTubeTest, SearchChoosesTheMatchingUploadByItsChannel) {
    Song song;
    song.name = "Paper Lanterns";
    song.artists = std::vector<std::string>{"The Lamplighters"};
    song.artist = "The Lamplighters";
    // Equals the length of the first upload exactly. The cover by another channel lasts 307
    // seconds and the live recording 4663.
    song.duration = 201;
    song.song_id = "lanterns";
    song.isrc = "USRC17607839";  // YouTube has no ISRC search: not asked for

    YouTube provider;
    EXPECT_EQ(provider.search(song), youtube_.base_url() + "/watch?v=ytLamp00001");
    // A single request shows that the ISRC caused no extra search. The one query is the artist and
    // title joined by a dash, in lower case.
    ASSERT_EQ(youtube_.requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(youtube_.requests().front().body)["query"],
              "the lamplighters - paper lanterns");
}

}  // namespace
}  // namespace tunara
