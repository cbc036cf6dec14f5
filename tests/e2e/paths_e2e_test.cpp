// The built tunara given names that cannot become paths as they are: an
// album named "..", titles made of dots, a line break or a NUL, a folder
// name longer than a file system takes, and a sync file whose entries name
// "..". Every song still gets a usable file, and nothing is written, moved
// or deleted outside the output folder.

#include "e2e/e2e_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tunara::test {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

std::string id_of(const std::string& prefix, int number) {
    std::string id = prefix + std::to_string(number);
    return id + std::string(22 - id.size(), '0');
}

std::string long_album() {
    std::string name;
    for (int i = 0; i < 150; ++i) name += "\xC3\xA9";  // 300 bytes
    return name;
}

struct NamedSong {
    std::string title;
    std::string album;
    std::string file;  // below the output folder, by "{album}/{title}.{output-ext}"
};

std::vector<NamedSong> named_songs() {
    return {
        {"Up Here", "..", "_/Up Here.mp3"},
        {".", "One Dot", "One Dot/_.mp3"},
        {"..", "Two Dots", "Two Dots/_.mp3"},
        {"...", "Three Dots", "Three Dots/_.mp3"},
        {"Two\nLines", "Line Break", "Line Break/TwoLines.mp3"},
        {std::string("Nul\0Byte", 8), "Nul", "Nul/NulByte.mp3"},
        {"Far Away", long_album(), long_album().substr(0, 254) + "/Far Away.mp3"},
    };
}

// One album per song, all in one playlist.
json names_world() {
    json albums = json::array();
    json songs = json::array();
    json ids = json::array();
    int number = 0;
    for (const auto& song : named_songs()) {
        ++number;
        albums.push_back({{"id", id_of("4PathAlbum", number)},
                          {"name", song.album},
                          {"artists", {"Ada Voss"}},
                          {"release_date", "2021-05-05"},
                          {"cover", "navy"}});
        songs.push_back({{"id", id_of("6PathSong", number)},
                         {"title", song.title},
                         {"artists", {"Ada Voss"}},
                         {"album", id_of("4PathAlbum", number)},
                         {"track_number", 1},
                         {"isrc", "QZPAT210000" + std::to_string(number)}});
        ids.push_back(id_of("6PathSong", number));
    }
    return {
        {"media_seconds", 1},
        {"albums", albums},
        {"songs", songs},
        {"playlists",
         json::array({{{"id", "3PathList000000000001"}, {"name", "Odd Names"}, {"songs", ids}}})}};
}

// Every entry below a folder, by its path relative to it.
std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

TEST(HostileNames, EverySongGetsAUsableFileInsideTheOutputFolder) {
    FakeWorld world(names_world());
    WorldRun run(world);
    const auto result = run.tunara({"download", world.playlist_link(), "--output",
                                    "inner/{album}/{title}.{output-ext}", "--simple-tui"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;

    // Nothing beside the output folder, which is all the music folder holds.
    for (const auto& name : listing(run.music())) {
        EXPECT_TRUE(name.starts_with("inner")) << name;
    }
    for (const auto& song : named_songs()) {
        SCOPED_TRACE(song.file);
        const fs::path path = run.in_music("inner/" + song.file);
        ASSERT_TRUE(fs::exists(path)) << result.out << result.err;
        EXPECT_TRUE(decodes_fully(path));
        const auto tags = read_tags(path);
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->first("artist"), "Ada Voss");
    }
}

// The second run of a sync works out the old files' paths from the recorded
// songs, so a sync file with an entry whose names are ".." must not make it
// delete or move a file outside the output folder.
TEST(HostileNames, ASyncFileThatNamesTheFolderAboveTouchesNothingOutside) {
    const std::string harbour = id_of("4SyncAlbum", 1);
    const std::vector<std::string> songs = {id_of("6SyncSong", 1), id_of("6SyncSong", 2),
                                            id_of("6SyncSong", 3)};
    json world_description = {
        {"media_seconds", 1},
        {"albums",
         json::array({{{"id", harbour}, {"name", "Harbour Lights"}, {"artists", {"Ada Voss"}}}})},
        {"songs", json::array({{{"id", songs[0]},
                                {"title", "Keeper"},
                                {"artists", {"Ada Voss"}},
                                {"album", harbour}},
                               {{"id", songs[1]},
                                {"title", "Tide Clock"},
                                {"artists", {"Ada Voss"}},
                                {"album", harbour}},
                               {{"id", songs[2]},
                                {"title", "Victim"},
                                {"artists", {"Ada Voss"}},
                                {"album", harbour}}})},
        {"playlists", json::array({{{"id", "3SyncList000000000001"},
                                    {"name", "Harbour"},
                                    {"songs", {songs[0], songs[1]}}}})}};
    FakeWorld world(world_description);
    WorldRun run(world);
    const std::vector<std::string> options = {"--output", "inner/{album}/{title}.{output-ext}",
                                              "--simple-tui"};
    const auto with_options = [&](std::vector<std::string> args) {
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    const auto first =
        run.tunara(with_options({"sync", world.playlist_link(), "--save-file", "x.sync.tunara"}));
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_TRUE(fs::exists(run.in_music("inner/Harbour Lights/Keeper.mp3")));

    // Keeper's recorded album is "..": its old path is the user's own
    // Keeper.mp3 beside the output folder, which a rename would replace.
    // Victim is no longer in the playlist: its old path is the user's
    // Victim.mp3, which the clean-up would delete.
    json sync = json::parse(read_file(run.in_music("x.sync.tunara")));
    json victim;
    for (json& song : sync["songs"]) {
        if (song["name"] == "Keeper") song["album_name"] = "..";
        if (song["name"] == "Tide Clock") victim = song;
    }
    ASSERT_FALSE(victim.is_null());
    victim["name"] = "Victim";
    victim["album_name"] = "..";
    victim["url"] = FakeWorld::track_link(songs[2]);
    victim["song_id"] = songs[2];
    sync["songs"].push_back(victim);
    std::ofstream(run.in_music("x.sync.tunara")) << sync.dump(4);
    std::ofstream(run.in_music("Keeper.mp3")) << "the user's own file";
    std::ofstream(run.in_music("Victim.mp3")) << "another file of the user's";

    const auto second = run.tunara(with_options({"sync", "x.sync.tunara"}));
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(read_file(run.in_music("Keeper.mp3")), "the user's own file");
    EXPECT_EQ(read_file(run.in_music("Victim.mp3")), "another file of the user's");
    EXPECT_TRUE(decodes_fully(run.in_music("inner/Harbour Lights/Keeper.mp3")));
    EXPECT_TRUE(decodes_fully(run.in_music("inner/Harbour Lights/Tide Clock.mp3")));
}

}  // namespace
}  // namespace tunara::test
