// M3U playlists: entry lines, the file-name patterns and their groups,
// formats found on disk, and sanitised names.

#include "tunara/output/m3u.hpp"

#include "support/songs.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/files.hpp"
#include "tunara/formatter/formatter.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::make_song;
using test::read_file;
using test::TempDir;

// Leaves out the artist, so that an expected line is just the song's name and extension, such as
// "A1.mp3".
constexpr const char* LINE_TEMPLATE = "{title}.{output-ext}";

// The songs differ only in their name and list; an empty list_name stands for a song that came
// from no list.
Song listed(std::string name, std::optional<std::string> list_name) {
    Song song = make_song(std::move(name), {"Marlow Vance"}, "Paper Lanterns", 214, "id");
    song.list_name = std::move(list_name);
    return song;
}

// Runs in a fresh folder as the working directory.
class InTempDir : public ::testing::Test {
protected:
    TempDir dir_;
    // Read while the fixture is built, before SetUp changes it. The working directory belongs to
    // the whole process, so later tests depend on TearDown putting it back.
    fs::path previous_ = fs::current_path();

    void SetUp() override { fs::current_path(dir_.path()); }
    void TearDown() override { fs::current_path(previous_); }

    // Every file below the folder, by its path relative to it, with its text.
    [[nodiscard]] std::map<std::string, std::string> files() const {
        // Folders are passed over, so an empty one made by a test does not show. Comparing the
        // whole map catches files that should not be there as well as missing ones.
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
            if (entry.is_regular_file()) {
                found[fs::relative(entry.path(), dir_.path()).string()] = read_file(entry.path());
            }
        }
        return found;
    }
};

using M3UContent = InTempDir;
using GenM3UFiles = InTempDir;

TEST_F(M3UContent, OneLinePerSongFromTheFileNameBuilder) {
    Song song = test::full_song();
    const std::string expected =
        create_file_name(song, DEFAULT_M3U_OUTPUT, "mp3").string() + "\n" +
        create_file_name(song, DEFAULT_M3U_OUTPUT, "mp3", {.short_ = true}).string() + "\n";
    // The first check ties the content to create_file_name, including the short form; the ones
    // after it fix the literal text, so that a change in both functions at once is still noticed.
    EXPECT_EQ(create_m3u_content({song}, DEFAULT_M3U_OUTPUT, "mp3") +
                  create_m3u_content({song}, DEFAULT_M3U_OUTPUT, "mp3", {.short_ = true}),
              expected);
    EXPECT_EQ(create_m3u_content({song}, DEFAULT_M3U_OUTPUT, "mp3"),
              "#EXTINF:215, First, Second - Title.mp3\n");
    // A template without keys names a folder; one without the extension gets it.
    EXPECT_EQ(create_m3u_content({song, song}, "Music", "opus"),
              "Music/First, Second - Title.opus\nMusic/First, Second - Title.opus\n");
    EXPECT_EQ(create_m3u_content({song}, "{album}/{title}", "flac"), "Album/Title.flac\n");
    EXPECT_EQ(create_m3u_content({}, DEFAULT_M3U_OUTPUT, "mp3"), "");
}

TEST_F(M3UContent, ADurationNoTrackHasIsWrittenAsAbsent) {
    // As a save file or a tag may hold them.
    for (const int seconds : {-1511828489, -1, 86401}) {
        Song song = listed("Harbor Lights", std::nullopt);
        song.duration = seconds;
        EXPECT_EQ(create_m3u_content({song}, DEFAULT_M3U_OUTPUT, "mp3"),
                  "#EXTINF:None, Marlow Vance - Harbor Lights.mp3\n")
            << seconds;
    }
}

TEST_F(M3UContent, DetectedFormatsNameTheFirstFileOnDisk) {
    const Song song = listed("Harbor Lights", std::nullopt);
    struct Case {
        const char* what;
        std::vector<std::string> on_disk;
        std::vector<std::string> detect;
        std::string line;
    };
    // The detect list is tried in its own order: with both files there, "mp3" wins because it is
    // listed first. In the third row a wav file exists but is not in the list, so the given "opus"
    // is used.
    const Case cases[] = {
        {"only the flac file exists", {"flac"}, {"mp3", "flac"}, "Harbor Lights.flac\n"},
        {"both exist: the list's order decides", {"flac", "mp3"}, {"mp3", "flac"},
         "Harbor Lights.mp3\n"},
        {"none exists: the given extension", {"wav"}, {"mp3", "flac"}, "Harbor Lights.opus\n"},
        {"an empty list", {"flac"}, {}, "Harbor Lights.opus\n"},
    };
    for (const auto& c : cases) {
        // A file left by the row before would be detected in this one.
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove(entry.path());
        for (const auto& format : c.on_disk) write_file_atomically("Harbor Lights." + format, "");
        EXPECT_EQ(create_m3u_content({song}, LINE_TEMPLATE, "opus", {.detect_formats = c.detect}),
                  c.line)
            << c.what;
    }
}

TEST_F(GenM3UFiles, ThePatternNamesTheFilesAndGroupsTheSongsByList) {
    const std::vector<Song> songs = {listed("A1", "Mix One"), listed("B1", "Mix Two"),
                                     listed("S", std::nullopt), listed("A2", "Mix One")};
    const std::string all = "A1.mp3\nB1.mp3\nS.mp3\nA2.mp3\n";
    struct Case {
        const char* pattern;
        std::map<std::string, std::string> written;
    };
    // A plain {list} writes one file per list and leaves out "S", which has none. An indexed field
    // or a fixed name writes one file with all songs in their given order. An empty pattern, or
    // one that ends in a folder, falls back to the first list's name. The .m3u and .m3u8 endings
    // are kept; anything else, even .txt, gets .m3u8 added.
    const Case cases[] = {
        {"{list}.m3u8", {{"Mix One.m3u8", "A1.mp3\nA2.mp3\n"}, {"Mix Two.m3u8", "B1.mp3\n"}}},
        {"{list}", {{"Mix One.m3u8", "A1.mp3\nA2.mp3\n"}, {"Mix Two.m3u8", "B1.mp3\n"}}},
        {"{list[1]}.m3u8", {{"Mix Two.m3u8", all}}},
        {"{list[1]} after {list[0]}.m3u", {{"Mix Two after Mix One.m3u", all}}},
        {"{list[2]}.m3u8", {{std::string(M3U_NO_LIST_NAME) + ".m3u8", all}}},
        {"", {{"Mix One.m3u8", all}}},
        {"playlists/", {{"playlists/Mix One.m3u8", all}}},
        {"everything", {{"everything.m3u8", all}}},
        {"everything.m3u", {{"everything.m3u", all}}},
        {"everything.txt", {{"everything.txt.m3u8", all}}},
    };
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
        // The folder has to exist for the "playlists/" row, because gen_m3u_files does not create
        // folders.
        fs::create_directory("playlists");
        gen_m3u_files(songs, c.pattern, LINE_TEMPLATE, "mp3");
        EXPECT_EQ(files(), c.written) << c.pattern;
    }
}

TEST_F(GenM3UFiles, SongsOfNoListStillGetAFileWhenTheNameAsksForAList) {
    // The empty pattern writes "S" under M3U_NO_LIST_NAME. The second call, with a plain {list},
    // writes nothing for "T": the one file expected below still holds only "S.mp3".
    gen_m3u_files({listed("S", std::nullopt)}, "", LINE_TEMPLATE, "mp3");
    gen_m3u_files({listed("T", std::nullopt)}, "{list}.m3u8", LINE_TEMPLATE, "mp3");
    EXPECT_EQ(files(), (std::map<std::string, std::string>{
                           {std::string(M3U_NO_LIST_NAME) + ".m3u8", "S.mp3\n"}}));
}

TEST_F(GenM3UFiles, ListNamesAndFileNamesAreSanitisedAndAnAbsolutePatternStaysAbsolute) {
    const fs::path elsewhere = dir_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    // Made while the working directory is still dir_, so it must come before the change below. It
    // is the cleaned form of the "Q: A" folder used further down.
    fs::create_directory("Q- A");
    // From here a pattern that lost its leading slash would no longer resolve to the folder the
    // files are expected in.
    fs::current_path(elsewhere);
    // A colon becomes a hyphen, question marks and slashes are dropped, and double quotes turn
    // into single ones: "AC/DC" comes out as "ACDC" and does not make a folder.
    const std::vector<Song> songs = {listed("A1", "Road Trip: Vol? 2"), listed("B1", "AC/DC \"Live\"")};
    gen_m3u_files(songs, (dir_.path() / "{list}.m3u8").string(), LINE_TEMPLATE, "mp3");
    // The text is returned as well as written, and each part of the path is cleaned, the folder
    // "Q: A" as well as the file name.
    EXPECT_EQ(create_m3u_file(dir_.path() / "Q: A" / "a|b?.m3u8", songs, LINE_TEMPLATE, "ogg"),
              "A1.ogg\nB1.ogg\n");
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"Road Trip- Vol 2.m3u8", "A1.mp3\n"},
                                                           {"ACDC 'Live'.m3u8", "B1.mp3\n"},
                                                           {"Q- A/ab.m3u8", "A1.ogg\nB1.ogg\n"}}));
}

// A list's name comes from a service: it can neither climb out of the
// pattern's folder nor make a name the file system refuses.
TEST_F(GenM3UFiles, ListNamesThatCannotBeNamesBecomeUsableOnes) {
    std::string long_name;
    for (int i = 0; i < 150; ++i) long_name += "\xC3\xA9";  // 300 bytes
    // The list name ".." becomes "_", and that folder must be there already. Were ".." kept,
    // all.m3u8 would land beside "lists" instead of below it.
    fs::create_directories("lists/_");
    gen_m3u_files({listed("A1", "..")}, "lists/{list}/all.m3u8", LINE_TEMPLATE, "mp3");
    gen_m3u_files({listed("B1", "."), listed("C1", "Two\nLines"), listed("D1", long_name)},
                  "{list}.m3u8", LINE_TEMPLATE, "mp3");
    // 250 bytes and the 5 of ".m3u8" make 255, the usual limit for a file name. The cut falls
    // between characters, as 250 bytes are 125 whole two-byte letters.
    const std::string fitted = long_name.substr(0, 250) + ".m3u8";
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"lists/_/all.m3u8", "A1.mp3\n"},
                                                           {"_.m3u8", "B1.mp3\n"},
                                                           {"TwoLines.m3u8", "C1.mp3\n"},
                                                           {fitted, "D1.mp3\n"}}));
}

TEST_F(GenM3UFiles, UnsupportedFieldsAndMissingFoldersReachTheCaller) {
    const std::vector<Song> songs = {listed("A1", "Mix One")};
    // An unknown field, an unknown field after a good one, an index that is never closed and an
    // index that is not a number.
    for (const char* pattern :
         {"{name}.m3u8", "{list}-{date}.m3u8", "{list[0]}-{list}x{list[1}.m3u8", "{list[x]}.m3u8"}) {
        EXPECT_THROW(gen_m3u_files(songs, pattern, LINE_TEMPLATE, "mp3"), M3UError) << pattern;
    }
    EXPECT_THROW(gen_m3u_files(songs, "missing/{list}.m3u8", LINE_TEMPLATE, "mp3"), FileError);
    // Also shows that a pattern with good fields before the bad one is refused before anything is
    // written.
    EXPECT_TRUE(files().empty());
}

TEST_F(GenM3UFiles, AListNameWithBracesIsNoField) {
    // If the name were put in and the result searched for fields again, "{2020}" would be taken
    // for an unsupported field and throw. The second call checks the same for the indexed form.
    gen_m3u_files({listed("A1", "Hits {2020}")}, "{list}.m3u8", LINE_TEMPLATE, "mp3");
    gen_m3u_files({listed("B1", "Hits {2021}")}, "{list[0]}.m3u8", LINE_TEMPLATE, "mp3");
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"Hits {2020}.m3u8", "A1.mp3\n"},
                                                           {"Hits {2021}.m3u8", "B1.mp3\n"}}));
}

}  // namespace
}  // namespace tunara
