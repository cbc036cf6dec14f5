// Building a downloader from settings, and the two provider chains.
#include "tunara/download/downloader.hpp"
#include "tunara/config/config.hpp"

#include "support/expect_error.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tunara {
namespace {

using test::LogCapture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Settings that build without network or credentials.
DownloaderOptionalOptions quiet(DownloaderOptionalOptions extra = {}) {
    // Settings given by name take the first entry of a key: the extras win.
    extra.emplace_back("audio_providers", std::vector<std::string>{"youtube-music"});
    extra.emplace_back("lyrics_providers", std::vector<std::string>{});
    return extra;
}

std::optional<std::string> proxy_parameter() {
    const auto value = GlobalConfig::get_parameter("proxies");
    if (const auto* map = std::get_if<std::map<std::string, std::string>>(&value)) {
        return map->at("https");
    }
    return std::nullopt;
}

TEST(DownloaderConstruction, MergesGivenValuesOverTheDefaults) {
    test::TempHome home;
    const auto downloader = Downloader::create(quiet({{"format", std::monostate{}},
                                                      {"threads", std::int64_t{8}},
                                                      {"not_a_setting", std::string("dropped")}}));
    EXPECT_EQ(downloader->settings().format, "mp3");
    EXPECT_EQ(downloader->settings().threads, 8);
    EXPECT_EQ(downloader->scan_formats(), std::vector<std::string>{"mp3"});
    EXPECT_EQ(downloader->audio_providers().size(), 1u);
    EXPECT_EQ(downloader->audio_providers()[0]->name(), "YouTubeMusic");
}

TEST(DownloaderConstruction, ModernisesRestrictAndPrefersDetectFormatsForScanning) {
    test::TempHome home;
    const auto downloader = Downloader::create(
        quiet({{"restrict", true}, {"detect_formats", std::vector<std::string>{"m4a", "opus"}}}));
    EXPECT_EQ(std::get<std::string>(downloader->settings().restrict), "strict");
    EXPECT_EQ(downloader->scan_formats(), (std::vector<std::string>{"m4a", "opus"}));
}

TEST(DownloaderConstruction, RefusesBadSettingsWithTheUsersMessage) {
    test::TempHome home;
    struct Case {
        DownloaderOptionalOptions settings;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{{"audio_providers", std::vector<std::string>{}}},
         "No audio providers specified. Please specify at least one."},
        {quiet({{"audio_providers", std::vector<std::string>{"vinyl"}}}),
         "Invalid audio provider: vinyl"},
        {quiet({{"lyrics_providers", std::vector<std::string>{"synced", "oracle"}}}),
         "Invalid lyrics provider: oracle"},
        {quiet({{"lyrics_providers", std::vector<std::string>{"genius"}},
                {"genius_token", std::string()}}),
         "Genius token not found in settings"},
        {quiet({{"proxy", std::string("http://proxy.example:8080")}}),
         "Invalid proxy server: http://proxy.example:8080"},
        {quiet({{"proxy", std::string("socks5://10.0.0.1:1080")}}),
         "Invalid proxy server: socks5://10.0.0.1:1080"},
        {quiet({{"proxy", std::string("https://user:secret@10.0.0.1:123456")}}),
         "Invalid proxy server: https://user:********@10.0.0.1:123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_ERROR((void)Downloader::create(c.settings), DownloaderError, c.message);
    }
}

TEST(DownloaderConstruction, FailsWithoutFfmpegAnywhere) {
    test::TempHome home;
    test::TempDir empty;
    test::ScopedEnv path("PATH", empty.path().string());
    // Found out on a worker: reported by the first wait and every job.
    const auto without = Downloader::create(quiet());
    EXPECT_ERROR(without->wait_ready(), DownloaderError, "ffmpeg is not installed");
    std::vector<Song> songs(1);
    EXPECT_ERROR((void)without->download_multiple_songs(songs), DownloaderError,
                 "ffmpeg is not installed");
    // A program named by path is taken as it is.
    const auto named =
        Downloader::create(quiet({{"ffmpeg", std::string("/opt/ffmpeg/bin/ffmpeg")}}));
    EXPECT_EQ(named->ffmpeg(), "/opt/ffmpeg/bin/ffmpeg");
}

TEST(DownloaderConstruction, PublishesTheProxyAndClearsItForTheNextDownloader) {
    test::TempHome home;
    LogCapture log("tunara.download", logging::DEBUG);
    {
        const auto with_proxy =
            Downloader::create(quiet({{"proxy", std::string("http://user:pass@10.0.0.1:8080")},
                                      {"genius_token", std::string("token-value")}}));
        EXPECT_EQ(proxy_parameter(), "http://user:pass@10.0.0.1:8080");
    }
    EXPECT_THAT(log.messages(), Contains("Setting proxy server: http://user:********@10.0.0.1:8080"));
    for (const auto& line : log.messages()) {
        EXPECT_THAT(line, Not(HasSubstr("pass@"))) << line;
        EXPECT_THAT(line, Not(HasSubstr("token-value"))) << line;
    }
    const auto without_proxy = Downloader::create(quiet());
    EXPECT_EQ(proxy_parameter(), std::nullopt);
}

TEST(DownloaderConstruction, LoadsTheArchive) {
    test::TempHome home;
    test::TempDir folder;
    const auto archive = folder.path() / "archive.txt";
    std::ofstream(archive) << "https://open.spotify.com/track/a\nhttps://open.spotify.com/track/b\n";
    const auto downloader = Downloader::create(quiet({{"archive", archive.string()}}));
    EXPECT_EQ(downloader->url_archive().size(), 2u);
    const auto missing =
        Downloader::create(quiet({{"archive", (folder.path() / "none.txt").string()}}));
    EXPECT_EQ(missing->url_archive().size(), 0u);
}

// A source that finds a fixed answer, or nothing.
class FixedSource : public AudioProvider {
public:
    FixedSource(std::string name, std::optional<std::string> answer)
        : name_(std::move(name)), answer_(std::move(answer)) {}
    std::optional<std::string> search(const Song&, bool) override { return answer_; }
    [[nodiscard]] std::string name() const override { return name_; }

private:
    std::string name_;
    std::optional<std::string> answer_;
};

class FixedLyrics : public LyricsProvider {
public:
    FixedLyrics(std::string name, std::optional<std::string> answer)
        : name_(std::move(name)), answer_(std::move(answer)) {}
    std::optional<std::string> get_lyrics(const std::string&, const std::vector<std::string>&,
                                          const LyricsOptions&) override {
        return answer_;
    }
    [[nodiscard]] std::string name() const override { return name_; }

private:
    std::string name_;
    std::optional<std::string> answer_;
};

Song song() {
    Song s;
    s.name = "Title";
    s.artists = std::vector<std::string>{"Artist"};
    s.artist = "Artist";
    return s;
}

TEST(DownloaderSearch, AsksTheProvidersInOrderAndLogsEachMiss) {
    test::TempHome home;
    const auto downloader = Downloader::create(quiet());
    downloader->wait_ready();  // its set-up logs too
    auto& providers = downloader->audio_providers();
    providers.clear();
    providers.push_back(std::make_unique<FixedSource>("YouTubeMusic", std::nullopt));
    providers.push_back(std::make_unique<FixedSource>("YouTube", "https://youtube/watch?v=1"));
    LogCapture log("tunara.download", logging::DEBUG);
    EXPECT_EQ(downloader->search(song()), "https://youtube/watch?v=1");
    EXPECT_THAT(log.messages(), ElementsAre("YouTubeMusic failed to find " + song().display_name()));

    providers.pop_back();
    EXPECT_ERROR(downloader->search(song()), LookupError,
                 "No results found for song: " + song().display_name());
}

TEST(DownloaderSearch, TakesTheFirstLyricsFound) {
    test::TempHome home;
    const auto downloader = Downloader::create(quiet());
    downloader->wait_ready();  // its set-up logs too
    auto& providers = downloader->lyrics_providers();
    providers.push_back(std::make_unique<FixedLyrics>("Genius", std::string()));
    providers.push_back(std::make_unique<FixedLyrics>("Synced", "la la"));
    providers.push_back(std::make_unique<FixedLyrics>("AzLyrics", "never asked"));
    LogCapture log("tunara.download", logging::DEBUG);
    EXPECT_EQ(downloader->search_lyrics(song()), "la la");
    EXPECT_THAT(log.messages(),
                ElementsAre("Genius failed to find lyrics for " + song().display_name(),
                            "Found lyrics for " + song().display_name() + " on Synced"));
    providers.erase(providers.begin() + 1, providers.end());
    EXPECT_EQ(downloader->search_lyrics(song()), std::nullopt);
}

}  // namespace
}  // namespace tunara
