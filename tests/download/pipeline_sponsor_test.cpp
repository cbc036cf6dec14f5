// Sponsor segments are asked for and cut out only for YouTube sources, and
// only when the setting is on; the cut file still gets its tags.
#include "pipeline_fixture.hpp"
#include "support/fake_sponsorblock.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using ::testing::Contains;
using ::testing::Not;
using test::FakeDownload;
using test::PipelineTest;

class PipelineSponsor : public PipelineTest {
protected:
    // Each case below uses the id vid1, for which one segment is registered here, so a missing cut
    // must come from the link or the setting and not from a video without segments.
    PipelineSponsor() { service_.add_segment("vid1", "sponsor", 0.2, 0.5); }

    test::FakeSponsorBlock service_;
};

TEST_F(PipelineSponsor, OnlyYouTubeSourcesWithTheSettingOnAreCut) {
    struct Case {
        std::string what;
        bool sponsor_block;
        std::string link;
        bool cut;
    };
    // The third link carries the same v=vid1, which shows that the site decides and not the id in
    // the query.
    const Case cases[] = {
        {"YouTube link", true, youtube_watch_url("vid1"), true},
        {"YouTube Music link", true, youtube_music_watch_url("vid1"), true},
        {"another site", true, "https://media.test/watch?v=vid1", false},
        {"setting off", false, youtube_watch_url("vid1"), false},
    };
    // Builds the expected categories from the program's own table. JSON arrays compare in order,
    // so the request must list the keys in table order.
    nlohmann::json keys = nlohmann::json::array();
    for (const auto& [key, label] : SPONSOR_BLOCK_CATEGORIES()) keys.push_back(std::string(key));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service_.clear_requests();
        test::LogCapture log("tunara", 10);
        // A new title for each case gives it an output file of its own, so no file from an earlier
        // case can count as a duplicate.
        const std::string title = "Song " + std::to_string(n++);
        source().downloads[c.link] = FakeDownload{.id = "vid1", .ext = "m4a"};
        auto options = settings();
        options.ffmpeg = "ffmpeg";
        options.sponsor_block = c.sponsor_block;
        auto& dl = downloader(options);
        Song song = PipelineTest::song(title);
        song.download_url = c.link;
        auto result = dl.search_and_download(song);

        ASSERT_TRUE(result.path) << testing::PrintToString(dl.errors());
        const auto requests = service_.requests();
        // Fatal on a mismatch because front() below needs a request.
        ASSERT_EQ(requests.size(), c.cut ? 1U : 0U);
        const std::string line = "Removing 1 sponsor segments for Artist - " + title;
        if (c.cut) {
            EXPECT_EQ(requests.front().param("videoID"), "vid1");
            // A missing parameter becomes an empty array and fails the comparison instead of the
            // parse.
            EXPECT_EQ(nlohmann::json::parse(requests.front().param("categories").value_or("[]")),
                      keys);
            EXPECT_THAT(log.messages(), Contains(line));
        } else {
            EXPECT_THAT(log.messages(), Not(Contains(line)));
        }
        const auto tags = get_file_metadata(*result.path);
        ASSERT_TRUE(tags);
        EXPECT_EQ((*tags)["name"], title);
    }
}

}  // namespace
}  // namespace tunara
