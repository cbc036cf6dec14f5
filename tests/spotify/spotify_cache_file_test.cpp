/*
 * Checks the Spotify lookup cache kept on disk: its JSON text form, what is saved into it, how
 * saved answers are used and which contents stop the client from starting. Each fixture test gets
 * a temporary home and a fake service, and client() creates the shared client with the cache file
 * turned on. Creating the client reads the file, so a test that needs certain contents writes them
 * before calling client(). Saving is a separate step, made through save_spotify_cache.
 */
#include "support/deep_json.hpp"
#include "support/expect_error.hpp"
#include "support/fake_spotify.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/json_text.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "tunara/services/spotify/spotify_cache.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace tunara {
namespace {

using json = nlohmann::ordered_json;
using test::FakeSpotify;
using test::read_file;
using test::TempHome;
namespace fs = std::filesystem;

struct CapturedLog : LogHandler {
    std::vector<std::string> lines;
    void handle(const LogRecord& record) override { lines.push_back(record.message()); }
};

class SpotifyCacheFileTest : public ::testing::Test {
protected:
    // The client is shared by the whole process, so it is dropped before and after each test;
    // otherwise the next init would fail.
    void SetUp() override { SpotifyClient::reset_for_testing(); }
    void TearDown() override { SpotifyClient::reset_for_testing(); }

    static SpotifyClient& client() {
        SpotifyClientSettings s;
        s.client_id = FakeSpotify::CLIENT_ID;
        s.client_secret = FakeSpotify::CLIENT_SECRET;
        s.use_cache_file = true;
        return SpotifyClient::init(s);
    }
    [[nodiscard]] fs::path cache_file() const { return home.path() / ".tunara" / ".spotify_cache"; }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the fake starts and outlasts it.
    TempHome home;
    FakeSpotify fake;
};

TEST(JsonText, SeparatesLikeTheCacheFilesDo) {
    const json value = json::parse(R"({"b": [1, 2.0, {"x": null}], "a": "caf\u00e9 \ud83c\udf0a /", "e": {}, "f": []})");
    EXPECT_EQ(json_text(value),
              R"({"b": [1, 2.0, {"x": null}], "a": "caf\u00e9 \ud83c\udf0a /", "e": {}, "f": []})");
    EXPECT_EQ(json_text(value, false),
              "{\"b\": [1, 2.0, {\"x\": null}], \"a\": \"caf\xC3\xA9 \xF0\x9F\x8C\x8A /\", \"e\": {}, \"f\": []}");
    // Broken UTF-8 from the web must not stop a cache from being written.
    EXPECT_EQ(json_text(json("a\xFF")), R"("a\ufffd")");
}

TEST_F(SpotifyCacheFileTest, IsCreatedEmptyWhenMissing) {
    ASSERT_FALSE(fs::exists(cache_file()));
    client();
    EXPECT_EQ(read_file(cache_file()), "{}");
}

TEST_F(SpotifyCacheFileTest, KeepsOnlyTrackLookups) {
    json odd = test::spotify_fixture("tracks")[0];
    odd["id"] = "1oDdTrAcK0000000000000";
    odd["name"] = "Caf\u00e9 \U0001F30A";
    fake.add_track(odd);

    SpotifyClient& spotify = client();
    spotify.track(FakeSpotify::TRACK_ID);
    spotify.track("1oDdTrAcK0000000000000");
    spotify.search("glass harbour");
    spotify.playlist(FakeSpotify::PLAYLIST_ID);
    spotify.album_tracks(FakeSpotify::ALBUM_ID);
    spotify.album(FakeSpotify::ALBUM_ID);
    // Six different lookups give six entries in memory, of which the file checked below holds the
    // two track lookups.
    EXPECT_EQ(spotify.cache().size(), 6u);

    auto capture = std::make_shared<CapturedLog>();
    Logger& logger = get_logger("tunara.utils.spotify");
    // The logger outlives this test, so its handler and level are put back once the save is done.
    logger.set_level(logging::DEBUG);
    logger.add_handler(capture);
    save_spotify_cache(spotify.cache());
    logger.remove_handler(capture);
    logger.set_level(logging::NOTSET);
    EXPECT_EQ(capture->lines, std::vector<std::string>{"Saving Spotify cache to " + cache_file().string()});

    const std::string text = read_file(cache_file());
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as below 0x80.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"(Caf\u00e9 \ud83c\udf0a)"), std::string::npos) << text.substr(0, 200);

    const json saved = json::parse(text);
    std::vector<std::string> keys;
    for (auto it = saved.begin(); it != saved.end(); ++it) keys.push_back(it.key());
    // The keys stand sorted in the file, 1oDd before 2xR7, although the 2xR7 track was looked up
    // first. The ordered JSON type keeps the file's order, which makes this visible.
    EXPECT_EQ(keys, (std::vector<std::string>{R"({"url": "tracks/1oDdTrAcK0000000000000", "data": "null"})",
                                              R"({"url": "tracks/2xR7kQp4LmN8vB3cZ1sT6d", "data": "null"})"}));
    EXPECT_EQ(saved[keys[0]]["name"], "Caf\u00e9 \U0001F30A");
}

TEST_F(SpotifyCacheFileTest, AnswersFromTheFileNeedNoRequest) {
    fs::create_directories(cache_file().parent_path());
    // Each key is itself JSON text, hence the escaped quotes inside it. The second entry is null,
    // which counts as no answer: that track is still requested once.
    std::ofstream(cache_file()) << R"({"{\"url\": \"tracks/2xR7kQp4LmN8vB3cZ1sT6d\", \"data\": \"null\"}": )"
                                << R"({"id": "2xR7kQp4LmN8vB3cZ1sT6d", "name": "From the file"}, )"
                                << R"("{\"url\": \"tracks/4hJ9wE2rY6uI1oP5aS8dF3\", \"data\": \"null\"}": null})";
    SpotifyClient& spotify = client();
    EXPECT_EQ((*spotify.track(FakeSpotify::TRACK_ID))["name"], "From the file");
    EXPECT_EQ((*spotify.track(FakeSpotify::SECOND_TRACK_ID))["name"], "Ember Road");
    EXPECT_EQ(fake.requests_to("tracks/" + std::string(FakeSpotify::TRACK_ID)), 0u);
    EXPECT_EQ(fake.requests_to("tracks/" + std::string(FakeSpotify::SECOND_TRACK_ID)), 1u);
}

TEST_F(SpotifyCacheFileTest, ABrokenFileStopsTheStart) {
    fs::create_directories(cache_file().parent_path());
    std::ofstream(cache_file()) << "[1, 2";
    EXPECT_ERROR(client(), SpotifyError,
                 "The Spotify cache file " + cache_file().string() +
                     " is not a JSON object; delete it to start a new cache");
    // The failed start leaves no half-made client behind, and the user's file stays as it was.
    EXPECT_ERROR(SpotifyClient::instance(), SpotifyError,
                 "Spotify client not created. Call SpotifyClient.init(client_id, client_secret, "
                 "user_auth, cache_path, no_cache, open_browser) first.");
    EXPECT_EQ(read_file(cache_file()), "[1, 2");
}

TEST_F(SpotifyCacheFileTest, AFileNestedTooDeepStopsTheStartLikeABrokenOne) {
    fs::create_directories(cache_file().parent_path());
    for (const auto& deep : test::deep_json_values()) {
        SCOPED_TRACE(deep.name);
        const std::string key = spotify_cache_key(json::object(), "tracks/x");
        // The deep value is tried both as the whole file and as the answer under a well-formed
        // key, so the depth limit has to hold below the top level too.
        for (const std::string& text :
             {deep.text, "{" + json_text(json(key)) + ": " + deep.text + "}"}) {
            // The temporary stream closes at the end of this statement, so the text is on disk
            // before client() reads it.
            std::ofstream(cache_file(), std::ios::trunc) << text;
            SpotifyClient::reset_for_testing();
            EXPECT_ERROR(client(), SpotifyError,
                         "The Spotify cache file " + cache_file().string() +
                             " is not a JSON object; delete it to start a new cache");
        }
    }
}

}  // namespace
}  // namespace tunara
