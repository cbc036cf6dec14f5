// The rules of tag writing and reading that a round trip does not show:
// separators, genre casing, the explicit marker, covers, lyrics detection,
// popularity and the errors users meet.

#include "metadata/tag_fixture.hpp"
#include "support/expect_error.hpp"
#include "tunara/media/metadata/detail/tag_values.hpp"
#include "tunara/media/metadata/metadata.hpp"
#include "tunara/search/known_songs.hpp"

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/xiphcomment.h>

#include <fstream>
#include <tuple>

namespace tunara::test {
namespace {

using nlohmann::json;

// Checks single rules of tag writing and reading, each with the smallest input that shows it. The
// table and value tests call lookups and helpers directly, without a file. The TagRules tests make
// an audio file, change one thing about the common song or the call, embed, and read back with the
// program's reader; where that reader hides the stored form, independent_tags looks instead, and
// tests that rest on it are skipped without mutagen. The last test runs gather_known_songs over a
// small folder tree, one file of which has a damaged tag.
TEST(TagTables, DerivedMapsLetTheLaterKeyWin) {
    // The reverse map holds one song field per tag, so where two fields share a tag, one has to
    // win. "\251" is the single byte A9 that starts this atom name, not the two-byte UTF-8 form of
    // the sign.
    EXPECT_EQ(table_value(M4A_TO_SONG, "\251day"), "year");
    EXPECT_EQ(table_value(MP3_TO_SONG, "TDRC"), "year");
    EXPECT_EQ(table_value(MP3_TO_SONG, "TRCK"), "track_number");
    EXPECT_EQ(M4A_TAG_PRESET.size(), TAG_PRESET.size());
    // The value is the text "NULL", not a null, and the entry has to stay last.
    EXPECT_EQ(MP3_TAG_PRESET.back(), (std::pair<std::string, std::string>{"explicit", "NULL"}));
    // A fixed count, so adding or removing a mapping has to be matched here.
    EXPECT_EQ(TAG_TO_SONG.size(), 16U);
}

// A letter is raised when no letter stands before it, and other letters are lowered. Hence "r&b"
// gives "R&B" and "2000s" gives "2000S", because "&" and digits are not letters; "é" shows that
// letters beyond ASCII count too.
TEST(TagValues, GenreIsTitleCased) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hip hop", "Hip Hop"}, {"k-pop", "K-Pop"}, {"dance POP", "Dance Pop"},
        {"r&b", "R&B"},         {"émo rap", "Émo Rap"}, {"2000s indie", "2000S Indie"},
    };
    for (const auto& [genre, expected] : cases) EXPECT_EQ(detail::title_case(genre), expected) << genre;
}

// The tag has to open its line and have two digits for the minutes; two or three digits after the
// point both pass. A tag on the fifth line still counts, one on the sixth does not.
TEST(TagValues, LyricsAreSyncedOnlyWhenTheFirstFiveLinesHoldATimeTag) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"[00:01.50]one", true},
        {"[ar:Someone]\n[ti:Song]\n\n[00:01.500]one", true},
        {"a\nb\nc\nd\ne\n[00:01.50]six", false},
        {"a\nb\nc\nd\n[00:01.50]five", true},
        {"text [00:01.50] in the middle", false},
        {"[0:01.50]one digit minutes", false},
        {"", false},
    };
    for (const auto& [lyrics, synced] : cases) EXPECT_EQ(detail::is_synced_lyrics(lyrics), synced) << lyrics;
}

TEST(TagValues, SyncedEntriesSkipLinesWithoutATime) {
    // The second time tag inside the line is removed from the text and makes no entry of its own.
    // Entries keep the order of the lines, not of their times.
    const auto entries = detail::synced_entries("[ar:Someone]\n[01:02.50]Hello [01:02.50]again\nplain\n[00:00.123]x");
    const std::vector<std::pair<std::string, std::int64_t>> expected = {{"Hello again", 62050}, {"x", 123}};
    EXPECT_EQ(entries, expected);
}

// The frame counts 32-bit milliseconds; a time tag beyond them (as far as
// overflowing 64 bits) is no time of the song.
TEST(TagValues, SyncedEntriesSkipTimesTheFrameCannotHold) {
    // The limit is met exactly: 71582 * 60000 + 47295 = 4294967295, the largest 32-bit number, so
    // .295 is kept and .296 is dropped. The long minute count would exceed 64 bits once turned
    // into milliseconds.
    const auto entries = detail::synced_entries(
        "[00:01.00]first\n[00:111111111111111111.99]overflow\n[71582:47.296]past\n[71582:47.295]"
        "last");
    const std::vector<std::pair<std::string, std::int64_t>> expected = {{"first", 1000},
                                                                        {"last", 4294967295}};
    EXPECT_EQ(entries, expected);
}

class TagRules : public testing::Test {
protected:
    std::filesystem::path audio(const std::string& encoding) { return tag_test_audio(folder.path(), encoding); }
    // Returns a new song on each call, so a test can change its copy without touching later ones.
    Song song() { return tagged_song(cover.url("/cover.jpg")); }

    TempDir folder;
    CoverHost cover;
};

// Nothing in the file tells which separator was used. Reading with the wrong one leaves the
// artists as one entry, and reading with ";" leaves "3/12" as text because the slash no longer
// splits it.
TEST_F(TagRules, Id3SeparatorMustMatchOnReading) {
    struct Case {
        std::string written;
        std::string read;
        json artists;
        json track_number;
    };
    // TRCK is always number "/" total, whatever the separator.
    const std::vector<Case> cases = {
        {"/", "/", {"First", "Second"}, 3},
        {";", ";", {"First", "Second"}, "3/12"},
        {"/", ";", {"First/Second"}, "3/12"},
        {";", "/", {"First;Second"}, 3},
    };
    for (const auto& c : cases) {
        const auto file = audio("mp3");
        embed_metadata(file, song(), c.written);
        const auto values = get_file_metadata(file, c.read);
        ASSERT_TRUE(values);
        // Converted to plain json first, since the expected value is of that type and the file's
        // values keep their key order.
        EXPECT_EQ(json((*values)["artists"]), c.artists) << c.written << " read with " << c.read;
        EXPECT_EQ(json((*values)["track_number"]), c.track_number) << c.written << " read with " << c.read;
        // Only this extra look at the stored frame depends on mutagen, so the rest of the test
        // runs without it.
        if (have_mutagen() && c.written == c.read) {
            EXPECT_EQ(independent_tags(file)["TPE1"], json({"First" + c.written + "Second"}));
        }
    }
}

TEST_F(TagRules, ExplicitMarkerOnlyInM4a) {
    // Both values are needed: an M4A must give an explicit false, while the other containers have
    // no such key for either value.
    for (const bool explicit_song : {true, false}) {
        // Declared as std::string so that the comparison below is of text; with const char* it
        // would compare pointers.
        for (const std::string encoding : {"m4a", "mp3", "flac"}) {
            const auto file = audio(encoding);
            Song s = song();
            s.explicit_ = explicit_song;
            embed_metadata(file, s);
            const auto values = get_file_metadata(file);
            ASSERT_TRUE(values);
            if (encoding == "m4a") {
                EXPECT_EQ((*values)["explicit"], explicit_song);
            } else {
                EXPECT_FALSE(values->contains("explicit")) << encoding;
            }
        }
    }
}

TEST_F(TagRules, SkipAlbumArtStillWritesTextAndLyrics) {
    for (const std::string encoding : {"mp3", "m4a", "flac", "ogg"}) {
        const auto file = audio(encoding);
        Song s = song();
        s.lyrics = "la la";
        // The separator is passed only because the flag that skips the cover comes after it.
        embed_metadata(file, s, "/", true);
        const auto values = get_file_metadata(file);
        ASSERT_TRUE(values);
        EXPECT_TRUE((*values)["album_art"].is_null()) << encoding;
        EXPECT_EQ((*values)["lyrics"], "la la") << encoding;
        EXPECT_EQ((*values)["name"], "Title ü") << encoding;
    }
    // Shows that the cover was not even requested, which a missing picture alone would not prove.
    EXPECT_EQ(cover.count("GET", "/cover.jpg"), 0U);
}

TEST_F(TagRules, CoverThatCannotBeFetchedIsLeftOut) {
    for (const std::string path : {"/missing.jpg", "/closed"}) {
        // Drops the connection instead of answering, so a broken transfer is covered as well as a
        // missing picture.
        cover.route("GET", "/closed", [](const FakeRequest&) { return FakeResponse::dropped(); });
        const auto file = audio("mp3");
        Song s = song();
        s.cover_url = cover.url(path);
        embed_metadata(file, s);
        const auto values = get_file_metadata(file);
        ASSERT_TRUE(values);
        EXPECT_TRUE((*values)["album_art"].is_null()) << path;
        // A tag besides the cover shows that the failed fetch did not end the writing.
        EXPECT_EQ((*values)["isrc"], "USUM71703861") << path;
    }
}

TEST_F(TagRules, MissingAlbumArtistTakesTheArtist) {
    for (const std::string encoding : {"mp3", "m4a", "opus"}) {
        const auto file = audio(encoding);
        Song s = song();
        // The expected "First" is the main artist alone, not the joined list of artists.
        s.album_artist.reset();
        embed_metadata(file, s);
        EXPECT_EQ((*get_file_metadata(file))["album_artist"], "First") << encoding;
    }
}

TEST_F(TagRules, PopularityBecomesAPopmRating) {
    if (!have_mutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    // The rating is popularity * 255 / 100 rounded down: 50 gives 127.5 and so 127, 1 gives 2.55
    // and so 2. Zero writes no frame, just like a missing popularity.
    const std::vector<std::pair<std::optional<int>, std::optional<int>>> cases = {
        {100, 255}, {50, 127}, {1, 2}, {0, std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& [popularity, rating] : cases) {
        const auto file = audio("mp3");
        Song s = song();
        s.popularity = popularity;
        embed_metadata(file, s);
        const json tags = independent_tags(file);
        if (rating) {
            EXPECT_EQ(tags["POPM:"]["rating"], *rating) << popularity.value_or(-1);
        } else {
            EXPECT_FALSE(tags.contains("POPM:")) << popularity.value_or(-1);
        }
    }
}

TEST_F(TagRules, NumbersNoTrackHasAreLeftOut) {
    if (!have_mutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    Song s = song();
    // The total of 24 is the one usable number here. In MP3 and WAV it goes down with the bad
    // track number, as both share one frame. M4A stores a pair and puts 0 for the bad half, giving
    // 0 and 24. FLAC and Opus have a separate comment for the total, so it survives alone.
    s.track_number = -1;
    s.tracks_count = 24;
    s.disc_number = -7;
    s.disc_count = -7;
    s.popularity = 1000;
    // Per container: what is there, and what must not be.
    const std::vector<std::tuple<std::string, json, std::vector<std::string>>> cases = {
        {"mp3", json::object(), {"TRCK", "TPOS", "POPM:"}},
        {"wav", json::object(), {"TRCK", "COMM::eng"}},
        {"m4a", {{"trkn", {{0, 24}}}, {"disk", {{0, 0}}}}, {}},
        {"flac", {{"tracktotal", {"24"}}}, {"tracknumber", "discnumber", "disctotal"}},
        {"opus", {{"tracktotal", {"24"}}}, {"tracknumber", "discnumber", "disctotal"}},
    };
    for (const auto& [encoding, present, absent] : cases) {
        SCOPED_TRACE(encoding);
        const auto file = audio(encoding);
        embed_metadata(file, s);
        const json tags = independent_tags(file);
        for (const auto& [key, value] : present.items()) EXPECT_EQ(tags[key], value) << key;
        // The streamed tags[key] is evaluated only when the check fails, which is when the key
        // exists.
        for (const auto& key : absent) EXPECT_FALSE(tags.contains(key)) << key << ": " << tags[key];
    }
}

TEST_F(TagRules, SongComesBackFromTheFile) {
    const auto file = audio("mp3");
    embed_metadata(file, song());
    const auto read = get_song_from_file_metadata(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->artists, (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(read->artist, "First");
    EXPECT_EQ(read->track_number, 3);
    EXPECT_EQ(read->year, 2017);
    EXPECT_EQ(read->url, "https://open.spotify.com/track/abc");
    // The file holds the picture, not the address it came from.
    EXPECT_FALSE(read->cover_url);
}

TEST_F(TagRules, FilesWithoutTagsGiveNothing) {
    const auto bare = folder.path() / "bare.mp3";
    // Copies the audio stream without encoding it again, drops the metadata and writes no ID3v2
    // header.
    run_program("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", audio("mp3").string(), "-map_metadata",
                                    "-1", "-id3v2_version", "0", "-c", "copy", bare.string()});
    // Without this a failed ffmpeg run would show up below as a "File not found" error, hiding the
    // cause.
    ASSERT_TRUE(std::filesystem::exists(bare));
    EXPECT_FALSE(get_file_metadata(bare));
    EXPECT_FALSE(get_song_from_file_metadata(bare));

    const auto text = folder.path() / "notes.txt";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // read.
    std::ofstream(text) << "hello";
    // Reading a file of another kind gives nothing, while writing tags to an unknown format
    // throws, as the next test shows.
    EXPECT_FALSE(get_file_metadata(text));
}

TEST_F(TagRules, ErrorsNameTheFile) {
    const auto missing = folder.path() / "gone.mp3";
    EXPECT_ERROR(get_file_metadata(missing), MetadataError, "File not found: " + missing.string());

    // A known extension with content that is no audio, so the failure comes from loading the file
    // and not from its name.
    const auto fake_mp3 = folder.path() / "fake.m4a";
    std::ofstream(fake_mp3) << "this is no audio at all";
    EXPECT_ERROR(embed_metadata(fake_mp3, song()), MetadataError, "Unable to load file.");
    const auto unknown = folder.path() / "song.xyz";
    std::ofstream(unknown) << "data";
    // Written out by hand because two levels are checked: the outer error has the general message,
    // and the error nested in it names the file and the song link.
    try {
        embed_metadata(unknown, song());
        ADD_FAILURE() << "no error for an unknown format";
    } catch (const MetadataError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to load file.");
        try {
            // Returns normally when nothing is nested, so reaching the next line means that the
            // cause was lost.
            std::rethrow_if_nested(error);
            ADD_FAILURE() << "no cause";
        } catch (const MetadataError& cause) {
            EXPECT_EQ(std::string(cause.what()),
                      "Unrecognized file format for " + unknown.string() + " from https://open.spotify.com/track/abc");
        }
    }

    const auto flac = audio("flac");
    Song s = song();
    embed_metadata(flac, s);
    {
        // A track number that is not a number fails the whole call, naming the file.
        TagLib::FLAC::File file(flac.c_str());
        // The last argument replaces the number written by embed_metadata; with false, "three"
        // would be added beside it.
        file.xiphComment()->addField("TRACKNUMBER", "three", true);
        ASSERT_TRUE(file.save());
    }
    EXPECT_ERROR(get_file_metadata(flac), MetadataError,
                 "The track_number tag of " + flac.string() +
                     " is not a whole number: \"three\". Correct or remove that tag and try again.");
}

}  // namespace
}  // namespace tunara::test

namespace tunara::test {
namespace {

// Files already tagged with a song link are known without asking Spotify; a
// file whose tags cannot be read is skipped and the scan goes on.
TEST(KnownSongs, FilesAreGroupedBySongLinkBelowTheTemplateFolder) {
    TempDir folder;
    CoverHost cover;
    // Two levels of folders show that the scan goes down the whole tree.
    std::filesystem::create_directories(folder.path() / "a" / "b");
    Song song = tagged_song(cover.url("/cover.jpg"));
    const auto first = tag_test_audio(folder.path() / "a", "mp3", "one");
    const auto second = tag_test_audio(folder.path() / "a" / "b", "mp3", "two");
    // Covers are skipped here; only the song link matters to the scan.
    embed_metadata(first, song, "/", true);
    embed_metadata(second, song, "/", true);
    // Carries the same link but is not an MP3, so it must stay out of a scan for "mp3".
    const auto other = tag_test_audio(folder.path(), "m4a", "other");
    embed_metadata(other, song, "/", true);
    // Tagged properly first, so it has the same link and only its track number keeps it out of the
    // result.
    const auto bad = tag_test_audio(folder.path(), "mp3", "bad");
    embed_metadata(bad, song, "/", true);
    {
        // The inner block closes the file before the scan opens it.
        TagLib::MPEG::File file(bad.c_str());
        auto* trck = new TagLib::ID3v2::TextIdentificationFrame("TRCK", TagLib::String::UTF8);
        trck->setText("x/y");
        // Removing the old frame first leaves "x/y" as the only track number. The tag then owns
        // the new frame, so it is not deleted here.
        file.ID3v2Tag()->removeFrames("TRCK");
        file.ID3v2Tag()->addFrame(trck);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3));
    }

    // The scan starts at the part of the template before its first placeholder, here the temporary
    // folder.
    const KnownSongs known = gather_known_songs((folder.path() / "{artists} - {title}.{output-ext}").string(), "mp3");
    ASSERT_EQ(known.size(), 1U);
    // A copy, because the map is const and the list is sorted next to make the check independent
    // of scan order.
    auto files = known.at("https://open.spotify.com/track/abc");
    std::sort(files.begin(), files.end());
    // Paths compare part by part, and the folder "b" sorts before a file name starting with "one".
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{second, first}));  // sorted
}

}  // namespace
}  // namespace tunara::test
