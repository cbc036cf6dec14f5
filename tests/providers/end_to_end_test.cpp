// One song from search to a downloaded file: the YouTube Music provider finds
// it on the fake service, and the real media-extraction program fetches it
// from the loopback media server.

#include "support/fake_ytmusic.hpp"
#include "support/media_server.hpp"
#include "support/temp_home.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/providers/audio/base.hpp"
#include "tunara/types/song.hpp"
#include "tunara/config/config.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace tunara {
namespace {

using test::FakeYTMusic;

// Follows one id, e2eVideo001, through search, redirect and download. The checks build on each
// other, so the two assertions stop the test before an empty provider or link is dereferenced.
TEST(EndToEnd, YouTubeMusicSearchFindsTheSongAndItsAudioIsDownloaded) {
    test::TempHome home;
    FakeYTMusic ytm;
    test::MediaServer media;
    const std::string video_id = "e2eVideo001";
    media.add(video_id, "m4a");
    ytm.set_search_answer("songs", FakeYTMusic::search_page({FakeYTMusic::song_row(
                                       video_id, "Harbour Lights", "Sailor Mae", "Salt Static", "0:02")}));
    // The videos pass gets an empty page, leaving the song row as the one hit on offer.
    ytm.set_search_answer("videos", FakeYTMusic::search_page({}));
    // The link found by the search leads to /watch on the fake, which sends the extraction program
    // on to the media server's page for the same id.
    ytm.route("GET", "/watch", [&media](const test::FakeRequest& request) {
        return test::FakeResponse::redirect(media.watch_url(request.param("v").value_or("")));
    });

    Song song;
    song.name = "Harbour Lights";
    song.artists = std::vector<std::string>{"Sailor Mae"};
    song.artist = "Sailor Mae";
    song.album_name = "Salt Static";
    // Seconds, equal to the row's "0:02", so the lengths agree when the hit is matched.
    song.duration = 2;
    song.song_id = "e2eTrack";
    song.url = "https://open.spotify.com/track/e2eTrack";

    AudioProviderArgs args;
    args.output_format = "m4a";
    auto provider = make_audio_provider("youtube-music", args);
    ASSERT_TRUE(provider);
    const auto url = provider->search(song);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(*url, youtube_music_watch_url(video_id));

    // Passing true asks for the audio as well as the record; the file checks below depend on it.
    const MediaInfo info = provider->get_download_metadata(*url, true);
    const std::filesystem::path expected = get_temp_path() / (info.id + "." + info.ext);
    EXPECT_EQ(info.ext, "m4a");
    EXPECT_TRUE(std::filesystem::is_regular_file(expected)) << expected;
    EXPECT_GT(std::filesystem::file_size(expected), 0u);
}

}  // namespace
}  // namespace tunara
