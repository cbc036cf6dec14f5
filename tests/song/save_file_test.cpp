/*
 * Checks that songs and sync data survive the way to JSON text and back, that files are replaced
 * whole, and that bad input is refused with a SaveFileError. The song built by accented_song() is
 * the common reference: it is compared with stored fixtures in both encodings, and its JSON form
 * is edited key by key to make incomplete or foreign input. The text functions are tested directly
 * where the disk plays no part, and the reading and writing functions work on temporary folders or
 * the fixtures. A sync file wraps the same songs together with a type and the queries they came
 * from.
 */
#include "support/deep_json.hpp"
#include "support/expect_error.hpp"
#include "support/temp_home.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/types/song_json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include <sys/stat.h>

namespace tunara {
namespace {

using nlohmann::ordered_json;
using test::read_file;
using test::TempDir;
namespace fs = std::filesystem;

const fs::path FIXTURES = fs::path(TUNARA_TEST_FIXTURES) / "song";

// Writes without the code under test. Binary mode keeps the bytes as given, and the temporary
// stream is closed at the end of the statement, so the text is on disk when the function returns.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The song both accented fixtures hold: accents, a character beyond the
// basic plane, quotes, a backslash and line breaks in the lyrics.
Song accented_song() {
    // The fixtures are compared byte for byte, so a value changed here must change in both of them
    // too.
    Song song;
    song.name = "Café del Mar 🌊";
    song.artists = std::vector<std::string>{"Ünal Ekin", "Zoë \"Z\" Hart"};
    song.artist = "Ünal Ekin";
    song.genres = std::vector<std::string>{};
    song.disc_number = 1;
    song.disc_count = 1;
    song.album_name = "Señales";
    song.album_artist = "Ünal Ekin";
    song.duration = 187;
    song.year = 1999;
    song.date = "1999-03-12";
    song.track_number = 4;
    song.tracks_count = 11;
    song.song_id = "6qW3eR8tY1uI4oP7aS2dG5";
    song.explicit_ = true;
    song.url = "https://open.spotify.com/track/6qW3eR8tY1uI4oP7aS2dG5";
    song.copyright_text = "© 1999 Faro";
    song.download_url = "https://music.youtube.com/watch?v=q1w2e3";
    song.lyrics = "Olas\\sol\n\tnoche";
    song.album_id = "5mN4bV3cX2zL1kJ9hG8fD7";
    song.artist_id = "0pL9oK8iJ7uH6yG5tF4rD3";
    song.album_type = "single";
    return song;
}

TEST(SaveFileWriting, WritesAnEmptyListAsBrackets) {
    EXPECT_EQ(save_file_text({}, SaveFileEncoding::utf8), "[]");
    TempDir dir;
    write_save_file(dir.path() / "none.tunara", {}, SaveFileEncoding::ascii);
    EXPECT_EQ(read_file(dir.path() / "none.tunara"), "[]");
}

TEST(SaveFileWriting, KeepsOrEscapesCharactersOutsideAscii) {
    const struct {
        SaveFileEncoding encoding;
        const char* fixture;
    } cases[] = {{SaveFileEncoding::utf8, "accented_utf8.tunara"},
                 {SaveFileEncoding::ascii, "accented_ascii.tunara"}};
    // Each encoding is checked three ways: the text in memory, the bytes on disk, and the fixture
    // read back into an equal song.
    for (const auto& c : cases) {
        const std::string expected = read_file(FIXTURES / c.fixture);
        EXPECT_EQ(save_file_text({accented_song()}, c.encoding), expected) << c.fixture;
        TempDir dir;
        write_save_file(dir.path() / "out.tunara", {accented_song()}, c.encoding);
        EXPECT_EQ(read_file(dir.path() / "out.tunara"), expected) << c.fixture;
        EXPECT_EQ(read_save_file(FIXTURES / c.fixture), std::vector<Song>{accented_song()})
            << c.fixture;
    }
    const std::string ascii = read_file(FIXTURES / "accented_ascii.tunara");
    EXPECT_NE(ascii.find(R"("Caf\u00e9 del Mar \ud83c\udf0a")"), std::string::npos);
    EXPECT_NE(read_file(FIXTURES / "accented_utf8.tunara").find("\"Café del Mar 🌊\""),
              std::string::npos);
}

TEST(SaveFileWriting, ReplacesAnOldFileWholeAndLeavesNothingElseBehind) {
    TempDir dir;
    const fs::path path = dir.path() / "songs.tunara";
    write_text(path, "old content");
    ::chmod(path.c_str(), 0600);

    write_save_file(path, {accented_song(), accented_song()}, SaveFileEncoding::utf8);

    // Both copies of the same song come back: duplicates are kept.
    EXPECT_EQ(read_save_file(path).size(), 2u);
    // The mode set on the old file must carry over to the new content. A replacement that took
    // default permissions could open a private file to other users.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::vector<fs::path> entries(fs::directory_iterator(dir.path()), fs::directory_iterator{});
    EXPECT_EQ(entries, std::vector<fs::path>{path});
}

TEST(SaveFileWriting, ReportsAFolderThatCannotBeWritten) {
    TempDir dir;
    // The list is empty, but the file is still written, so the fault shows. The message puts the
    // save file's prefix before the path and the system's reason.
    EXPECT_ERROR(write_save_file(dir.path() / "missing" / "songs.tunara", {}, SaveFileEncoding::utf8),
                 SaveFileError,
                 "Cannot write the save file: Cannot write " + (dir.path() / "missing" / "songs.tunara").string() +
                     ": No such file or directory");
    // A folder standing where the file should go is left alone.
    fs::create_directory(dir.path() / "taken.tunara");
    EXPECT_ERROR(write_save_file(dir.path() / "taken.tunara", {}, SaveFileEncoding::utf8), SaveFileError,
                 "Cannot write the save file: Cannot write " + (dir.path() / "taken.tunara").string() +
                     ": Is a directory");
    EXPECT_TRUE(fs::is_directory(dir.path() / "taken.tunara"));
    // The one entry is the folder made above: neither "missing" nor a temporary file was left by
    // the failed writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

TEST(SaveFileReading, ReadsMissingOptionalKeysAsEmptyAndAYearAsText) {
    ordered_json dict = song_to_json(accented_song());
    for (const char* key : {"download_url", "lyrics", "popularity", "album_id", "artist_id"}) {
        dict.erase(key);
    }
    // The year given as text must be read as the number 1999, which the expected song still holds.
    dict["year"] = "1999";
    const auto songs = parse_save_file(ordered_json::array({dict}).dump(4));

    Song expected = accented_song();
    // The key "popularity" is erased as well but needs no reset here, since accented_song() never
    // sets it.
    expected.download_url = expected.lyrics = expected.album_id = expected.artist_id = std::nullopt;
    EXPECT_EQ(songs, std::vector<Song>{expected});
}

TEST(SaveFileReading, TakesRealsAndZeroOrOneWrittenByOtherWriters) {
    ordered_json dict = song_to_json(accented_song());
    // The fraction is cut off, so 215.5 seconds are read as 215.
    dict["duration"] = 215.5;
    dict["track_number"] = 12.0;
    dict["explicit"] = 1;
    Song expected = accented_song();
    expected.duration = 215;
    expected.track_number = 12;
    expected.explicit_ = true;
    EXPECT_EQ(parse_save_file(ordered_json::array({dict}).dump(4)), std::vector<Song>{expected});
}

TEST(SaveFileReading, RefusesTheWholeFileForAnythingButAListOfSongs) {
    ordered_json foreign = song_to_json(accented_song());
    foreign["mood"] = "calm";
    ordered_json incomplete = song_to_json(accented_song());
    // Unlike the keys that may be absent, "isrc" has to be there even though accented_song() gives
    // it no value.
    incomplete.erase("isrc");
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {sync_file_text({{"https://open.spotify.com/playlist/x"}, {}}), "The save file does not hold a list of songs"},
        {"{}", "The save file does not hold a list of songs"},
        {"[" + song_to_json(accented_song()).dump() + ", " + foreign.dump() + "]",
         "The save file holds an invalid song (number 2): Unknown song key: \"mood\""},
        {"[" + incomplete.dump() + "]", "The save file holds an invalid song (number 1): Missing song key: \"isrc\""},
        {"[1]", "The save file holds an invalid song (number 1): A song must be a JSON object, not number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_ERROR(parse_save_file(c.text), SaveFileError, c.message);
    }
    // The JSON reader's own account of the fault follows.
    EXPECT_THAT([] { parse_save_file("[{\"name\": "); },
                ::testing::ThrowsMessage<SaveFileError>(::testing::StartsWith("The save file is not valid JSON: ")));
    TempDir dir;
    EXPECT_ERROR(read_save_file(dir.path() / "absent.tunara"), SaveFileError,
                 "Cannot open the save file " + (dir.path() / "absent.tunara").string() +
                     ": No such file or directory");
}

TEST(SaveFileReading, RefusesJsonNestedTooDeepAsInvalidJson) {
    for (const auto& deep : test::deep_json_values()) {
        SCOPED_TRACE(deep.name);
        const std::string in_a_song = "[{\"name\": " + deep.text + "}]";
        // The value is tried as the whole document and as a song's name, so the depth limit must
        // hold wherever the nesting starts.
        for (const std::string& text : {deep.text, in_a_song}) {
            EXPECT_THAT([&] { parse_save_file(text); },
                        ::testing::ThrowsMessage<SaveFileError>(::testing::AllOf(
                            ::testing::StartsWith("The save file is not valid JSON: "),
                            ::testing::EndsWith("nested more than 512 levels deep"))));
        }
        // Depth is checked before shape: these texts must be reported as invalid JSON and not with
        // the message for something that is not a sync file. The nesting sits at the top, among
        // the songs and in the query.
        for (const std::string& text :
             {deep.text, R"({"type": "sync", "query": [], "songs": )" + in_a_song + "}",
              R"({"type": "sync", "query": )" + deep.text + R"(, "songs": []})"}) {
            EXPECT_THAT([&] { parse_sync_file(text); },
                        ::testing::ThrowsMessage<SaveFileError>(
                            ::testing::StartsWith("The save file is not valid JSON: ")));
        }
    }
}

TEST(SyncFile, IsWrittenWithTypeQueriesAndSongsAndReadBack) {
    // No encoding is passed to sync_file_text here, so the unescaped name in the expected text
    // also fixes UTF-8 as its default.
    const SyncFile sync{{"https://open.spotify.com/playlist/3pQ8", "artist: Zoë"}, {}};
    EXPECT_EQ(sync_file_text(sync),
              "{\n"
              "    \"type\": \"sync\",\n"
              "    \"query\": [\n"
              "        \"https://open.spotify.com/playlist/3pQ8\",\n"
              "        \"artist: Zoë\"\n"
              "    ],\n"
              "    \"songs\": []\n"
              "}");

    TempDir dir;
    // The second song is made from a url alone, so a song with almost nothing known must survive
    // the round trip too.
    const SyncFile full{sync.query, {accented_song(), from_missing_data({{"url", "u"}})}};
    write_sync_file(dir.path() / "sync.tunara", full);
    EXPECT_EQ(read_sync_file(dir.path() / "sync.tunara"), full);
    EXPECT_NE(read_file(dir.path() / "sync.tunara").find("Café"), std::string::npos);
    write_sync_file(dir.path() / "ascii.tunara", full, SaveFileEncoding::ascii);
    EXPECT_EQ(read_sync_file(dir.path() / "ascii.tunara"), full);
}

TEST(SyncFile, NeedsItsTypeQueriesAndSongsInAnyOrder) {
    const std::string song = song_to_json(accented_song()).dump();
    // The keys stand in the reverse of the order in which they are written.
    EXPECT_EQ(parse_sync_file(R"({"songs": [)" + song + R"(], "query": ["q"], "type": "sync"})"),
              (SyncFile{{"q"}, {accented_song()}}));
}

TEST(SyncFile, RefusesAnythingElseWithTheOneMessage) {
    const std::string song = song_to_json(accented_song()).dump();
    // All of these are well-formed JSON with the wrong content. One null or number among the
    // queries is enough to refuse the file, and so is an empty query list beside recorded songs.
    // An ordinary save file fails as well, being a list and not an object.
    const std::string not_sync[] = {
        // Without queries a later run would take every recorded song for gone.
        R"({"type": "sync", "songs": [)" + song + "]}",
        R"({"type": "sync", "query": null, "songs": [)" + song + "]}",
        R"({"type": "sync", "query": [], "songs": [)" + song + "]}",
        R"({"type": "sync", "query": ["a link", null], "songs": [)" + song + "]}",
        read_file(FIXTURES / "accented_utf8.tunara"),
        "[]",
        R"({"type": "plain", "query": [], "songs": []})",
        R"({"query": [], "songs": []})",
        R"({"type": "sync", "query": []})",
        R"({"type": "sync", "query": [], "songs": null})",
        R"({"type": "sync", "query": "a link", "songs": []})",
        R"({"type": "sync", "query": [3], "songs": []})",
        R"("sync")",
    };
    for (const auto& text : not_sync) {
        SCOPED_TRACE(text);
        EXPECT_ERROR(parse_sync_file(text), SaveFileError, "Sync file is not a valid sync file.");
    }
    // A missing file is reported by its path and not as a bad sync file, so the caller can tell
    // the two apart. This relies on no fixture having that name.
    EXPECT_ERROR(read_sync_file(FIXTURES / "absent.tunara"), SaveFileError,
                 "Cannot open the save file " + (FIXTURES / "absent.tunara").string() + ": No such file or directory");
    // The rest of the message is the JSON reader's own.
    EXPECT_THROW(parse_sync_file("{\"type\": "), SaveFileError);
}

}  // namespace
}  // namespace tunara
