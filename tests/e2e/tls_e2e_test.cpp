// The built tunara against the fake world served over HTTPS by an authority
// of the tests' own: trusted through TUNARA_CA_FILE by tunara and by the
// extraction program it runs, and with its connections kept open.

#include "e2e/e2e_support.hpp"
#include "e2e/e2e_world.hpp"
#include "support/test_certificates.hpp"
#include "fake_world/shared_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunara::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using namespace e2e;

class TlsEndToEnd : public SharedWorldSuite<TlsEndToEnd> {
public:
    static std::unique_ptr<FakeWorld> make_world() {
        return std::make_unique<FakeWorld>(e2e_world(),
                                           FakeWorldOptions{.tls = test_certificates().server});
    }

protected:
    ProgramResult tunara(const std::vector<std::string>& args, bool trusted) const {
        ProgramOptions options = run_.options();
        if (trusted) options.environment["TUNARA_CA_FILE"] = test_certificates().authority.string();
        return run_tunara(run_.with_credentials(args), options);
    }

    WorldRun run_{world()};

private:
};

TEST_F(TlsEndToEnd, APlaylistDownloadsWholeOverReusedConnections) {
    ASSERT_THAT(world().environment().at("TUNARA_SPOTIFY_API_URL"), StartsWith("https://"));
    const std::size_t connections_before = world().spotify().connections_accepted();
    const std::size_t requests_before = world().spotify().requests_received();

    // One song at a time, so that at most three requests are in flight at
    // once: a song's lookup and its album and artist asked beside it.
    const auto result =
        tunara({"download", world().playlist_link(), "--lyrics", "synced", "--threads", "1"}, true);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(audio_files(run_.music()),
                UnorderedElementsAre(std::string(SIGNAL_FIRES_FILE) + ".mp3",
                                     std::string(NORTHBOUND_FILE) + ".mp3",
                                     std::string(COLD_MERIDIAN_FILE) + ".mp3"));
    const auto path = run_.in_music(std::string(SIGNAL_FIRES_FILE) + ".mp3");
    EXPECT_TRUE(decodes_fully(path));
    const auto tags = read_tags(path);
    ASSERT_TRUE(tags);
    EXPECT_TRUE(tags->cover);
    EXPECT_THAT(tags->first("lyrics"), HasSubstr("Every beacon answering the light"));

    // Only tunara itself talks to Spotify: all its requests of the run share
    // a connection per request in flight at most.
    const std::size_t connections = world().spotify().connections_accepted() - connections_before;
    const std::size_t requests = world().spotify().requests_received() - requests_before;
    EXPECT_GE(requests, 4u);
    EXPECT_LE(connections, 3u) << connections << " connections for " << requests << " requests";
    // tunara's requests went over HTTP/2; the extraction program's over
    // HTTP/1.1 to the same media server.
    for (const auto& request : world().spotify().requests()) EXPECT_EQ(request.protocol, "HTTP/2");
    std::set<std::string> media_protocols;
    for (const auto& request : world().media().requests()) media_protocols.insert(request.protocol);
    EXPECT_EQ(media_protocols, (std::set<std::string>{"HTTP/1.1", "HTTP/2"}));
}

TEST_F(TlsEndToEnd, WithoutTheAuthorityTheRunFailsSayingWhatToCheck) {
    const auto result = tunara({"download", FakeWorld::track_link(SIGNAL_FIRES)}, false);
    EXPECT_NE(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out + result.err, HasSubstr("TUNARA_CA_FILE"));
    EXPECT_TRUE(audio_files(run_.music()).empty());
}

}  // namespace
}  // namespace tunara::test
