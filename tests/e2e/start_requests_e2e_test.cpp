// What the built tunara asks of services it may not need: a run asks a
// service only once it uses it (meta over complete files asks nothing at
// all), and a YouTube Music that blocks the run still stops it before any
// work, however late the probe's answer comes.

#include "e2e/e2e_support.hpp"
#include "e2e/e2e_world.hpp"
#include "support/fake_ytmusic.hpp"
#include "tunara/net/endpoints.hpp"
#include "fake_world/shared_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunara::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
namespace fs = std::filesystem;
using namespace e2e;

// Every request it gets is recorded and answered 404: a service that the
// run must not need.
struct Unwanted {
    FakeHttpServer server;

    Unwanted() {
        server.route("*", "/{rest*}", [](const FakeRequest&) { return FakeResponse::not_found(); });
    }

    [[nodiscard]] std::vector<std::string> requests() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests())
            seen.push_back(request.method + " " + request.target);
        return seen;
    }
};

class StartRequests : public SharedWorldSuite<StartRequests> {
protected:
    // The run with the named services moved to the unwanted host.
    static ProgramResult tunara(const WorldRun& run, const std::vector<std::string>& args,
                                const std::vector<Endpoint>& moved, const Unwanted& unwanted) {
        ProgramOptions options = run.options();
        for (const auto& info : endpoint_table()) {
            if (std::find(moved.begin(), moved.end(), info.endpoint) != moved.end()) {
                options.environment[std::string(info.variable)] = unwanted.server.base_url();
            }
        }
        return run_tunara(run.with_credentials(args), options);
    }
};

const std::vector<std::string> ALL_LYRICS = {"--lyrics", "genius", "azlyrics", "musixmatch",
                                             "synced"};

TEST_F(StartRequests, MetaOverCompleteFilesAsksNoServiceAtAll) {
    WorldRun run(world());
    const auto downloaded =
        run.tunara({"download", FakeWorld::track_link(SIGNAL_FIRES), "--lyrics", "synced"});
    ASSERT_EQ(downloaded.status, 0) << downloaded.out << downloaded.err;

    // Every service, with YouTube Music among the audio sources and every
    // lyrics site on: the folder needs none of them.
    Unwanted unwanted;
    std::vector<Endpoint> everything;
    for (const auto& info : endpoint_table()) everything.push_back(info.endpoint);
    std::vector<std::string> args = {"meta", run.music().string(), "--audio", "youtube-music",
                                     "youtube"};
    args.insert(args.end(), ALL_LYRICS.begin(), ALL_LYRICS.end());
    const auto result = tunara(run, args, everything, unwanted);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out + result.err, HasSubstr("Song already has metadata"));
    EXPECT_THAT(unwanted.requests(), IsEmpty());
}

TEST_F(StartRequests, ADownloadAsksALyricsSiteNothingWhenAnEarlierOneHadTheLyrics) {
    // Synced lyrics has this song's lyrics, so AZLyrics is never searched,
    // and its set-up is never needed either.
    WorldRun run(world());
    Unwanted unwanted;
    const auto result = tunara(
        run, {"download", FakeWorld::track_link(SIGNAL_FIRES), "--lyrics", "synced", "azlyrics"},
        {Endpoint::azlyrics, Endpoint::azlyrics_search}, unwanted);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const auto tags = read_tags(run.in_music(std::string(SIGNAL_FIRES_FILE) + ".mp3"));
    ASSERT_TRUE(tags);
    EXPECT_THAT(tags->first("lyrics"), HasSubstr("Every beacon answering the light"));
    EXPECT_THAT(unwanted.requests(), IsEmpty());
}

TEST_F(StartRequests, ABlockedYouTubeMusicStopsTheRunBeforeAnyWork) {
    // How the service answers a client it blocks: the probe's search finds nothing.
    FakeYTMusic blocked;
    blocked.set_search_answer(
        "", nlohmann::ordered_json{{"responseContext", nlohmann::ordered_json::object()}});
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"download", {"download", world().playlist_link()}},
        {"sync", {"sync", world().playlist_link(), "--save-file", "mix.tunara"}},
        {"url", {"url", world().playlist_link()}},
        {"meta downloading again", {"meta", ".", "--redownload"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorldRun run(world());
        const std::size_t before = world().downloads(SIGNAL_FIRES);
        std::vector<std::string> args = c.args;
        for (const std::string word : {"--lyrics", "synced", "--save-errors", "errors.txt"})
            args.push_back(word);
        ProgramOptions options = run.options();
        options.environment["TUNARA_YOUTUBE_MUSIC_URL"] = blocked.base_url();
        const auto result = run_tunara(run.with_credentials(args), options);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        const std::string output = result.out + result.err;
        EXPECT_THAT(
            output,
            HasSubstr("You are blocked by YouTube Music. Please use a VPN, change youtube-music to "
                      "piped, or use other audio providers"));
        // A start-up error: no operation failed, so no failure record.
        EXPECT_THAT(output, Not(HasSubstr("An error occurred")));
        EXPECT_FALSE(fs::exists(run.in_music("errors.txt")));
        EXPECT_THAT(audio_files(run.music()), IsEmpty());
        EXPECT_FALSE(fs::exists(run.in_music("mix.tunara")));
        EXPECT_EQ(world().downloads(SIGNAL_FIRES), before);
    }
}

}  // namespace
}  // namespace tunara::test
