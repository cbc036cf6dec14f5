// Numbers in Spotify's answers that no track has (a negative track or disc
// number, a length of 2^63-1 ms, a popularity of 1000), through the built
// tunara: none of them reaches a tag or an M3U line.

#include "e2e/e2e_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>

namespace tunara::test {
namespace {

using ::testing::UnorderedElementsAre;
using json = nlohmann::json;

// Feeds the built program a fake Spotify album with impossible numbers, once through a download
// and once through a save with an M3U list. odd_world builds the description, and each test gives
// it to a FakeWorld, runs the program in a WorldRun and reads back what was written. Both tests
// also check good values beside the bad ones, so dropping a whole song or all its numbers would
// fail too.
constexpr std::string_view ALBUM = "4E2EOddNumbers00000001";
constexpr std::string_view FIRST = "6E2EOddFirstTrack00001";
constexpr std::string_view MINUS = "6E2EOddMinusNumbers002";  // track -1 on disc -7, the last entry
constexpr std::string_view ENDLESS = "6E2EOddEndlessTrack003";  // 2^63-1 ms long

// All three songs share one album, which is where the track total of 3 in both tests comes from.
// Neither test requests FIRST; it only counts towards that total. "duration" is in seconds (190
// comes back as #EXTINF:190), while "duration_ms" carries the 64-bit maximum directly, as that
// many seconds would overflow once turned into milliseconds.
nlohmann::ordered_json odd_world() {
    using ordered = nlohmann::ordered_json;
    const auto s = [](std::string_view text) { return std::string(text); };
    return {{"media_seconds", 2.0},
            {"albums", ordered::array({{{"id", s(ALBUM)},
                                        {"name", "Odd Numbers"},
                                        {"artists", {"Ivo Marchetti"}},
                                        {"release_date", "2021-02-03"}}})},
            {"songs", ordered::array({{{"id", s(FIRST)},
                                       {"title", "First Light"},
                                       {"artists", {"Ivo Marchetti"}},
                                       {"album", s(ALBUM)},
                                       {"duration", 200},
                                       {"track_number", 1}},
                                      {{"id", s(ENDLESS)},
                                       {"title", "Endless Loop"},
                                       {"artists", {"Ivo Marchetti"}},
                                       {"album", s(ALBUM)},
                                       {"duration_ms", std::numeric_limits<std::int64_t>::max()},
                                       {"track_number", 2}},
                                      {{"id", s(MINUS)},
                                       {"title", "Below Zero"},
                                       {"artists", {"Ivo Marchetti"}},
                                       {"album", s(ALBUM)},
                                       {"duration", 190},
                                       {"track_number", -1},
                                       {"disc_number", -7},
                                       {"popularity", 1000}}})}};
}

TEST(RemoteNumbersEndToEnd, NoTagGetsANumberNoTrackHas) {
    FakeWorld world(odd_world());
    for (const std::string format : {"mp3", "flac"}) {
        SCOPED_TRACE(format);
        WorldRun run(world);
        // The odd numbers must not fail the download: status 0 is required before the tags are
        // read.
        const auto result =
            run.tunara({"download", FakeWorld::track_link(MINUS), "--format", format});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        const auto tags = read_tags(run.in_music("Ivo Marchetti - Below Zero." + format));
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->first("title"), "Below Zero");
        for (const char* key : {"tracknumber", "discnumber", "disctotal"}) {
            EXPECT_FALSE(tags->values.contains(key)) << key << ": " << tags->first(key);
        }
        // ID3 has no separate frame for the track total, which is the part after the slash in the
        // track number's frame, so only FLAC can show it without a number.
        if (format == "flac") {
            EXPECT_EQ(tags->first("tracktotal"), "3");
        }
    }
}

TEST(RemoteNumbersEndToEnd, SavedSongsAndM3ULinesLeaveThemEmpty) {
    FakeWorld world(odd_world());
    WorldRun run(world);
    const auto result =
        run.tunara({"save", FakeWorld::track_link(ENDLESS), FakeWorld::track_link(MINUS),
                    "--save-file", "odd.tunara", "--m3u", "odd.m3u8"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // Songs come in the order their lookups finished.
    std::vector<std::string> lines;
    std::istringstream m3u(read_file(run.in_music("odd.m3u8")));
    for (std::string line; std::getline(m3u, line);) lines.push_back(line);
    // Matches the whole file, so an extra line fails as well. The unusable length is written as
    // None, and the good one stays 190.
    EXPECT_THAT(lines, UnorderedElementsAre("#EXTINF:None, Ivo Marchetti - Endless Loop.mp3",
                                            "#EXTINF:190, Ivo Marchetti - Below Zero.mp3"));
    const json saved = json::parse(read_file(run.in_music("odd.tunara")));
    ASSERT_EQ(saved.size(), 2u);
    std::map<std::string, json> by_name;
    for (const json& song : saved) by_name[song["name"].get<std::string>()] = song;
    // Indexing a missing song or key yields null, so the null checks alone would pass on absent
    // data. Track number 2 here and the total of 3 below prove that both songs were really saved.
    EXPECT_TRUE(by_name["Endless Loop"]["duration"].is_null());
    EXPECT_EQ(by_name["Endless Loop"]["track_number"], 2);
    for (const char* key : {"track_number", "disc_number", "disc_count", "popularity"}) {
        EXPECT_TRUE(by_name["Below Zero"][key].is_null())
            << key << ": " << by_name["Below Zero"][key];
    }
    EXPECT_EQ(by_name["Below Zero"]["tracks_count"], 3);
}

}  // namespace
}  // namespace tunara::test
