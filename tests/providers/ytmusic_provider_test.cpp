#include "tunara/net/endpoints.hpp"
#include "tunara/providers/audio/ytmusic.hpp"
#include "tunara/types/result.hpp"
#include "tunara/utils/ytmusic_client.hpp"

#include <gtest/gtest.h>

namespace tunara {
namespace {

YTMusicSearchResult hit(std::optional<std::string> video_id, std::optional<std::string> title,
                        std::optional<std::vector<YTMusicArtist>> artists,
                        std::optional<YTMusicAlbumRef> album, std::optional<std::string> duration) {
    YTMusicSearchResult result;
    result.result_type = "song";
    result.video_id = std::move(video_id);
    result.title = std::move(title);
    result.artists = std::move(artists);
    result.album = std::move(album);
    result.duration = std::move(duration);
    return result;
}

TEST(YouTubeMusicResults, KeepOnlyHitsThatCanBeDownloadedAndMatched) {
    const std::vector<YTMusicArtist> artists = {{"Sailor Mae", "UCsailor"}};
    YTMusicAlbumRef album;
    album.name = "Salt Static";
    const std::vector<YTMusicSearchResult> hits = {
        hit("vid00000001", "Harbour Lights", artists, album, "3:41"),
        hit(std::nullopt, "Unplayable", artists, album, "3:20"),       // no video: skipped
        hit("vid00000002", "No Artists", std::nullopt, album, "3:00"),  // no artists: skipped
        hit("vid00000003", "Bare Video", artists, std::nullopt, std::nullopt),
    };
    const std::vector<Result> results = ytmusic_results(hits, "Sailor Mae - Harbour Lights");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].url(), youtube_music_watch_url("vid00000001"));
    EXPECT_EQ(results[0].name(), "Harbour Lights");
    EXPECT_EQ(results[0].duration(), 221);
    EXPECT_EQ(results[0].album(), "Salt Static");
    EXPECT_EQ(results[1].url(), youtube_music_watch_url("vid00000003"));
    EXPECT_FALSE(results[1].album().has_value());
}

}  // namespace
}  // namespace tunara
