// The Piped provider against a loopback stand-in of a Piped instance, with a
// stand-in media-extraction program that echoes the record it is given.

#include "tunara/providers/audio/piped.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <variant>

#include <nlohmann/json.hpp>

#include "support/expect_error.hpp"
#include "support/fake_piped.hpp"
#include "support/fixtures.hpp"
#include "support/temp_home.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/config/config.hpp"

namespace tunara {
namespace {

using test::FakePiped;

// gtest builds a new fixture for each test, so a route or streams answer set in one does not reach
// the next. home_ is declared first and therefore outlives piped_.
class PipedTest : public ::testing::Test {
protected:
    test::TempHome home_;
    FakePiped piped_;
};

TEST_F(PipedTest, SongsPassGivesVerifiedResultsWithTheUploaderAsArtist) {
    Piped provider;
    const auto results = provider.get_results("paper lanterns", {.filter = "music_songs"});
    ASSERT_EQ(results.size(), 2u);  // the channel and the playlist are skipped
    const Result& first = results[0];
    EXPECT_EQ(first.source(), "piped");
    // The link is built on the instance's own base URL, so that later metadata and view requests
    // can be traced back to an id on it.
    EXPECT_EQ(first.url(), piped_.base_url() + "/watch?v=pipSong0001");
    EXPECT_EQ(first.result_id(), "pipSong0001");
    EXPECT_TRUE(first.verified());
    EXPECT_EQ(first.name(), "Paper Lanterns");
    EXPECT_DOUBLE_EQ(first.duration(), 201.0);
    EXPECT_EQ(first.author(), "The Lamplighters");
    EXPECT_EQ(first.artists(), std::vector<std::string>{"The Lamplighters"});
    // A term without the shape of an ISRC sets the flag to false; it is not left empty.
    EXPECT_EQ(first.isrc_search(), false);
    EXPECT_EQ(first.search_query(), "paper lanterns");
    // Search results come without a view count. get_views reads it from the streams answer when it
    // is asked for.
    EXPECT_FALSE(first.views());
    EXPECT_EQ(results[1].result_id(), "pipSong0002");

    // back() is the latest request, here the search just made. It shows that the term and the
    // filter travel as query parameters.
    const auto request = piped_.requests().back();
    EXPECT_EQ(request.param("q"), "paper lanterns");
    EXPECT_EQ(request.param("filter"), "music_songs");
    EXPECT_EQ(request.header("accept"), "*/*");
}

// With no options given, the provider falls back to music_videos. The results then differ from
// those of the songs pass: they are unverified, and their artists are absent, not an empty list.
TEST_F(PipedTest, WithoutAFilterTheVideosAreSearchedForUnverifiedResults) {
    Piped provider;
    const auto results = provider.get_results("USAT29900609");
    EXPECT_EQ(piped_.requests().back().param("filter"), "music_videos");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].verified());
    EXPECT_FALSE(results[0].artists());
    // USAT29900609 has the shape of an ISRC (US, AT2, 99, 00609), so the term alone sets this
    // flag.
    EXPECT_EQ(results[0].isrc_search(), true);
}

// The order matters as well as the names: passes run from first to last, and a good verified song
// can end the search before the videos are asked for.
TEST_F(PipedTest, PassesAreSongsThenVideosWithIsrcSupport) {
    Piped provider;
    EXPECT_EQ(provider.name(), "Piped");
    EXPECT_TRUE(provider.supports_isrc());
    const auto passes = provider.get_results_opts();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].filter, "music_songs");
    EXPECT_EQ(passes[1].filter, "music_videos");
}

TEST_F(PipedTest, AnErrorStatusNamesTheTermAndTheAnswer) {
    // The body is HTML, not JSON, so the status has to be dealt with before any parsing. The
    // message then quotes the body as it came.
    piped_.route("GET", "/search", [](const test::FakeRequest&) {
        return test::FakeResponse::text("<html>bad gateway</html>", 502);
    });
    Piped provider;
    EXPECT_ERROR((void)provider.get_results("paper lanterns", {.filter = "music_songs"}), AudioProviderError,
                 "Failed to get results for paper lanterns from Piped: <html>bad gateway</html>");
}

// Calls the conversion directly on a stored streams answer, without a request. The id and the page
// link are passed in by the caller and must come out unchanged in the record.
TEST_F(PipedTest, StreamsBecomeFormatsOfTheRecord) {
    const auto record = nlohmann::json::parse(
        piped_info_record(test::fixture_text("piped/streams.json"), "pipSong0001", "https://i/watch?v=pipSong0001"));
    EXPECT_EQ(record["title"], "Paper Lanterns");
    EXPECT_EQ(record["id"], "pipSong0001");
    EXPECT_EQ(record["view_count"], 48213);
    EXPECT_EQ(record["extractor"], "Generic");
    EXPECT_EQ(record["webpage_url"], "https://i/watch?v=pipSong0001");
    const auto& formats = record["formats"];
    ASSERT_EQ(formats.size(), 3u);
    // opus is offered as webm, any other codec (or none) as m4a
    const std::vector<std::tuple<std::string, std::string, nlohmann::json>> expected = {
        {"webm", "130", 3183547}, {"m4a", "129", 3109279}, {"m4a", "48", -1}};
    // The bit rate is compared as text and the size as a number. The last entry has size -1 and
    // still has to appear in the list.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(formats[i]["ext"], std::get<0>(expected[i])) << i;
        EXPECT_EQ(formats[i]["abr"], std::get<1>(expected[i])) << i;
        EXPECT_EQ(formats[i]["filesize"], std::get<2>(expected[i])) << i;
    }
    EXPECT_EQ(formats[0]["url"], "https://proxy.invalid/videoplayback?itag=251");
}

// The slash in a selector means "otherwise", so a missing container falls back to the best format.
// Opus asks for webm because the record labels opus streams that way; mp3 has no container to
// prefer and takes the best outright.
TEST_F(PipedTest, FormatSelectorFollowsTheOutputFormat) {
    EXPECT_EQ(piped_format_selector("m4a"), "best[ext=m4a]/best");
    EXPECT_EQ(piped_format_selector("opus"), "best[ext=webm]/best");
    EXPECT_EQ(piped_format_selector("mp3"), "best");
    Piped provider({.output_format = "opus"});
    EXPECT_EQ(provider.audio_handler().options().format, "best[ext=webm]/best");
}

// The script prints the record the provider built, so the values checked at the end have gone from
// the streams answer into the record, through the program and back into MediaInfo.
TEST_F(PipedTest, MetadataComesFromTheStreamsAnswerThroughTheProxy) {
    // A stand-in extraction program that prints the record it was handed.
    test::TempDir bin;
    const auto program = bin.path() / "echo-record";
    // The script steps through its arguments and prints the file named after --load-info-json,
    // ignoring the others. The unnamed stream closes at the end of this statement, so the script
    // is complete before it is run.
    std::ofstream(program) << "#!/bin/sh\nwhile [ $# -gt 0 ]; do\n"
                              "  if [ \"$1\" = --load-info-json ]; then cat \"$2\"; echo; fi\n"
                              "  shift\ndone\n";
    ::chmod(program.c_str(), 0755);
    ::setenv("TUNARA_YT_DLP", program.c_str(), 1);
    // The fake is its own proxy: a proxied request names the whole URL.
    GlobalConfig::set_parameter("proxies", std::map<std::string, std::string>{{"http", piped_.base_url()}});

    // Made after the program path and the proxy are set, so both are in place whenever the
    // provider reads them.
    Piped provider;
    const std::string url = piped_.base_url() + "/watch?v=pipSong0001";
    const MediaInfo info = provider.get_download_metadata(url);
    const std::int64_t views = provider.get_views(url);
    // The proxy setting and the environment variable belong to the whole process, so both are
    // taken back before the checks to keep them from later tests.
    GlobalConfig::set_parameter("proxies", std::monostate{});
    ::unsetenv("TUNARA_YT_DLP");

    EXPECT_EQ(info.id, "pipSong0001");
    EXPECT_EQ(info.title, "Paper Lanterns");
    EXPECT_EQ(info.view_count, 48213);
    EXPECT_EQ(views, 48213);
    // front() is the first request, the one made for the metadata. A direct request would have
    // only the path /streams/pipSong0001 as its target; the whole URL shows that it went through
    // the proxy.
    const auto streams = piped_.requests().front();
    EXPECT_EQ(streams.target, piped_.base_url() + "/streams/pipSong0001");
}

// Counts too large for a signed 64-bit integer are held at its maximum, whether written as 1e20 or
// as 18446744073709551615, which is 2^64 - 1. A whole number written as 4821.0 becomes 4821, and
// null counts as no view count. An empty expected value marks the case that must throw.
TEST_F(PipedTest, ViewCountsBeyondSixtyFourBitsAreTheLargestCount) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1e20", std::numeric_limits<std::int64_t>::max()},
        {"1e300", std::numeric_limits<std::int64_t>::max()},
        {"18446744073709551615", std::numeric_limits<std::int64_t>::max()},
        {"4821.0", 4821},
        {"null", std::nullopt},
    };
    Piped provider;
    for (const auto& [views, expected] : cases) {
        SCOPED_TRACE(views);
        // The number is spliced in as text so that the parser sees exactly this spelling; building
        // the JSON from a C++ value could change it.
        piped_.set_streams_answer("bigViews001", std::string(R"({"title": "t", "views": )") + views + "}");
        const std::string url = piped_.base_url() + "/watch?v=bigViews001";
        if (expected) {
            EXPECT_EQ(provider.get_views(url), *expected);
        } else {
            EXPECT_ERROR((void)provider.get_views(url), AudioProviderError,
                         "No view count found for " + url + " on Piped");
        }
    }
}

TEST_F(PipedTest, AFailedStreamsRequestNamesTheUrl) {
    Piped provider;
    // The fake answers this id with an error body. The expected text is a raw string, so its \n
    // and \t are backslash pairs: the body must be quoted undecoded.
    const std::string url = piped_.base_url() + "/watch?v=gone0000001";
    // The instance's own answer follows the link.
    EXPECT_ERROR((void)provider.get_download_metadata(url), AudioProviderError,
                 "Failed to get metadata for " + url + " from Piped: " +
                     R"({"error": "com.example.extractor.ContentNotAvailableException: Video unavailable\n\tat ...", "message": "Video unavailable"})");
}

}  // namespace
}  // namespace tunara
