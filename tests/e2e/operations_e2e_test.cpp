// The built tunara against a world of fake services, through the real
// yt-dlp and ffmpeg: what the download, save and url operations leave on
// disk and print, judged by mutagen and ffmpeg.

#include "e2e/e2e_support.hpp"
#include "e2e/e2e_world.hpp"
#include "fake_world/shared_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tunara::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace e2e;

// The *_FILE constants are names without an extension, so one constant serves every format: the
// stem "a" with "m4a" gives "a.m4a".
std::string file(std::string_view stem, std::string_view ext = "mp3") {
    return std::string(stem) + "." + std::string(ext);
}

// Drops a trailing carriage return and then any line left empty, so "a\r\n\r\nb" gives "a" and
// "b". The order matters: a line holding only a carriage return becomes empty first and is then
// skipped.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Puts "|" after every value, so "a" and "b" give "a|b|". A substring check on the result holds
// whether a file stores its artists as several values or as one.
std::string joined(const std::vector<std::string>& values) {
    std::string out;
    for (const auto& value : values) out += value + "|";
    return out;
}

// The world and its download counters are shared by the tests of the suite, so a test cannot
// expect absolute counts. The fixture notes the counters before the test body runs and reports
// only the difference.
class OperationsEndToEnd : public SharedWorldSuite<OperationsEndToEnd> {
protected:
    // Media downloads per song since the test began.
    std::map<std::string, std::size_t> downloads_since_start() const {
        std::map<std::string, std::size_t> out;
        for (const auto id : {SIGNAL_FIRES, COLD_MERIDIAN, LITTLE_LIGHTHOUSE, NORTHBOUND}) {
            // at() throws for an id that was not counted at the start, so this list of songs and
            // the one in at_start_ must stay the same.
            out[std::string(id)] = world().downloads(id) - at_start_.at(std::string(id));
        }
        return out;
    }

    static std::string link(std::string_view id) { return FakeWorld::track_link(id); }

    WorldRun run_{world()};

private:
    // Runs while the fixture is being built, before the test body can download anything. The song
    // without findable audio, UNDERTOW, is not counted.
    std::map<std::string, std::size_t> at_start_ = [] {
        std::map<std::string, std::size_t> counts;
        for (const auto id : {SIGNAL_FIRES, COLD_MERIDIAN, LITTLE_LIGHTHOUSE, NORTHBOUND}) {
            counts[std::string(id)] = world().downloads(id);
        }
        return counts;
    }();
};

TEST_F(OperationsEndToEnd, TrackLinkGivesOneWholeMp3WithItsMetadataCoverAndSyncedLyrics) {
    const auto result = run_.tunara({"download", link(SIGNAL_FIRES), "--lyrics", "synced"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    EXPECT_THAT(audio_files(run_.music()), ElementsAre(file(SIGNAL_FIRES_FILE)));
    const fs::path path = run_.in_music(file(SIGNAL_FIRES_FILE));
    EXPECT_EQ(container_of(path), "mp3");
    EXPECT_TRUE(decodes_fully(path));
    const auto tags = read_tags(path);
    ASSERT_TRUE(tags);
    // The fake media is about two seconds long. The tolerance leaves room for the padding that
    // lossy encoders add.
    EXPECT_NEAR(tags->seconds, 2.0, 0.3);
    EXPECT_EQ(tags->first("title"), "Signal Fires");
    // Both artists must be there, but how the tag separates them is left open.
    EXPECT_THAT(joined(tags->values.at("artist")), HasSubstr("Orla Penhallow"));
    EXPECT_THAT(joined(tags->values.at("artist")), HasSubstr("Bram Okafor"));
    EXPECT_EQ(tags->first("album"), "Paper Fleet");
    EXPECT_EQ(tags->first("albumartist"), "Orla Penhallow");
    EXPECT_EQ(tags->first("tracknumber"), "1/3");
    EXPECT_EQ(tags->first("isrc"), "QZE2E2200001");
    EXPECT_THAT(tags->first("date"), ::testing::StartsWith("2022"));
    EXPECT_TRUE(tags->cover);
    EXPECT_THAT(tags->first("lyrics"), HasSubstr("Every beacon answering the light"));
    // Exactly one fetch of the media: a second download of the same song would show here even
    // though the file on disk would look the same.
    EXPECT_EQ(downloads_since_start()[std::string(SIGNAL_FIRES)], 1u);
}

TEST_F(OperationsEndToEnd, EveryOutputFormatComesOutWholeInItsContainerWithTags) {
    struct Case {
        std::string format;
        std::string container;  // as ffprobe names it
    };
    // The container can differ from the extension: Opus audio sits in an Ogg container, and
    // ffprobe names the whole MP4 family with one comma-separated list.
    const std::vector<Case> cases = {
        {"mp3", "mp3"}, {"flac", "flac"}, {"ogg", "ogg"}, {"opus", "ogg"},
        {"m4a", "mov,mp4,m4a,3gp,3g2,mj2"}, {"wav", "wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // A run of its own for each format, because the check below expects the new file to be the
        // only audio file in the folder.
        WorldRun run(world());
        const auto result = run.tunara({"download", link(COLD_MERIDIAN), "--format", c.format});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        const fs::path path = run.in_music(file(COLD_MERIDIAN_FILE, c.format));
        ASSERT_THAT(audio_files(run.music()), ElementsAre(path.filename().string()));
        EXPECT_EQ(container_of(path), c.container);
        EXPECT_TRUE(decodes_fully(path));
        const auto tags = read_tags(path);
        ASSERT_TRUE(tags);
        EXPECT_NEAR(tags->seconds, 2.0, 0.3);
        EXPECT_EQ(tags->first("title"), "Cold Meridian");
        EXPECT_EQ(tags->first("artist"), "Orla Penhallow");
        EXPECT_EQ(tags->first("album"), "Paper Fleet");
        EXPECT_TRUE(tags->cover);
    }
}

TEST_F(OperationsEndToEnd, PlaylistWithAnUnfindableSongSucceedsAndWritesTheSideFiles) {
    // Kept in a variable because the second run at the end of the test must use the very same
    // archive and side files.
    const std::vector<std::string> args = {
        "download",    world().playlist_link(), "--print-errors", "--save-errors", "errors.txt",
        "--archive",   "archive.txt",           "--m3u",          "road-tests.m3u8",
        "--save-file", "road-tests.tunara"};
    const auto result = run_.tunara(args);
    // One song of the playlist has no audio to be found, yet the status stays 0. Only a batch in
    // which every song fails is expected to end with 1, as the outage test below shows.
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    EXPECT_THAT(audio_files(run_.music()),
                UnorderedElementsAre(file(SIGNAL_FIRES_FILE), file(NORTHBOUND_FILE), file(COLD_MERIDIAN_FILE)));
    for (const auto& name : audio_files(run_.music())) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(decodes_fully(run_.in_music(name)));
        const auto tags = read_tags(run_.in_music(name));
        ASSERT_TRUE(tags);
        EXPECT_TRUE(tags->cover);
    }

    const std::string error_line = link(UNDERTOW) +
                                   " - LookupError: No results found for song: Kestrel Avenue - Quiet Undertow";
    // The same line must be both printed and saved, since --print-errors and --save-errors are
    // given together.
    EXPECT_THAT(result.out + result.err, HasSubstr(error_line));
    EXPECT_THAT(read_file(run_.in_music("errors.txt")), HasSubstr(error_line));

    // The failed song must not be in the archive, or a later run would take it for one already
    // downloaded.
    EXPECT_THAT(lines_of(read_file(run_.in_music("archive.txt"))),
                UnorderedElementsAre(link(SIGNAL_FIRES), link(NORTHBOUND), link(COLD_MERIDIAN)));

    // Playlist order, the unfound song left out; an entry is one line,
    // "#EXTINF:<seconds>, <file name>".
    std::vector<std::string> entries;
    for (const auto& line : lines_of(read_file(run_.in_music("road-tests.m3u8")))) {
        ASSERT_TRUE(line.starts_with("#EXTINF:")) << line;
        // Cuts at the first ", ", so "#EXTINF:2, A - B, C.mp3" gives "A - B, C.mp3" and a comma
        // within the file name survives.
        entries.push_back(line.substr(line.find(", ") + 2));
    }
    EXPECT_THAT(entries, ElementsAre(file(SIGNAL_FIRES_FILE), file(NORTHBOUND_FILE), file(COLD_MERIDIAN_FILE)));

    // Every song of the batch, the failed one with its data too.
    const json saved = json::parse(read_file(run_.in_music("road-tests.tunara")));
    ASSERT_TRUE(saved.is_array());
    std::vector<std::string> names;
    for (const json& song : saved) names.push_back(song.value("name", ""));
    // The order is checked here because the lines below pick songs by position: 0 is Signal Fires
    // and 2 is Quiet Undertow, the song that failed.
    EXPECT_THAT(names, ElementsAre("Signal Fires", "Northbound Static", "Quiet Undertow", "Cold Meridian"));
    EXPECT_THAT(saved[0]["download_url"].get<std::string>(), HasSubstr(world().video_id(SIGNAL_FIRES)));
    EXPECT_EQ(saved[2]["album_name"], "Winter Signal");

    // The archive now holds every found song: a second run downloads nothing.
    const auto before = downloads_since_start();
    const auto again = run_.tunara(args);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    // The files from the first run are still there as well, so the counters show that nothing was
    // fetched, and the file count that nothing was added or removed.
    EXPECT_EQ(downloads_since_start(), before);
    EXPECT_EQ(audio_files(run_.music()).size(), 3u);
}

TEST_F(OperationsEndToEnd, FetchAlbumsDownloadsEveryTrackOfTheAlbumOnce) {
    struct Case {
        std::string what;
        std::string query;
    };
    // In the second case the query already lists the three tracks and --fetch-albums brings them
    // in once more, so each has to be recognised as a duplicate.
    const std::vector<Case> cases = {
        {"a track link brings in its album", link(SIGNAL_FIRES)},
        {"an album link names its own tracks again", world().album_link()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorldRun run(world());
        // Counted anew for each case: the world is shared, so the downloads of the first case are
        // already in the counters when the second begins.
        std::map<std::string, std::size_t> before;
        for (const auto id : {SIGNAL_FIRES, COLD_MERIDIAN, LITTLE_LIGHTHOUSE}) {
            before[std::string(id)] = world().downloads(id);
        }
        const auto result = run.tunara({"download", c.query, "--fetch-albums"});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_THAT(audio_files(run.music()),
                    UnorderedElementsAre(file(SIGNAL_FIRES_FILE), file(COLD_MERIDIAN_FILE),
                                         file(LITTLE_LIGHTHOUSE_FILE)));
        for (const auto id : {SIGNAL_FIRES, COLD_MERIDIAN, LITTLE_LIGHTHOUSE}) {
            EXPECT_EQ(world().downloads(id) - before[std::string(id)], 1u) << id;
        }
        const auto tags = read_tags(run.in_music(file(LITTLE_LIGHTHOUSE_FILE)));
        ASSERT_TRUE(tags);
        // In the first case this song is reached only through the album, so its track number shows
        // that such songs get full metadata too.
        EXPECT_EQ(tags->first("tracknumber"), "3/3");
    }
}

TEST_F(OperationsEndToEnd, SaveWritesTheResolvedSongsWithoutDownloadingAudio) {
    const auto result = run_.tunara({"save", world().playlist_link(), "--save-file", "road.tunara"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // All four songs count, Quiet Undertow included: without --preload no audio is looked up, so
    // nothing can fail to be found.
    EXPECT_THAT(result.out + result.err, HasSubstr("Saved 4 songs to road.tunara"));

    // Songs come in the order their completion finished.
    const json saved = json::parse(read_file(run_.in_music("road.tunara")));
    ASSERT_EQ(saved.size(), 4u);
    // Keyed by name because the order in the file is not fixed. The map sorts its keys, which is
    // why the names are expected in alphabetical order below.
    std::map<std::string, json> by_name;
    for (const json& song : saved) {
        by_name[song.value("name", "")] = song;
        EXPECT_TRUE(song["download_url"].is_null()) << song.dump();
    }
    EXPECT_THAT(by_name, ::testing::ElementsAre(::testing::Key("Cold Meridian"), ::testing::Key("Northbound Static"),
                                                ::testing::Key("Quiet Undertow"), ::testing::Key("Signal Fires")));
    // Completely resolved: the playlist listing alone has neither the
    // album's label nor the artist's genres.
    EXPECT_EQ(by_name["Northbound Static"]["isrc"], "QZE2E1900001");
    EXPECT_EQ(by_name["Signal Fires"]["publisher"], "Driftwood Tapes");
    EXPECT_EQ(by_name["Signal Fires"]["genres"], json::array({"chamber pop"}));
    EXPECT_THAT(audio_files(run_.music()), IsEmpty());
    // Covers downloads that left no file behind, which the empty folder alone would not reveal.
    for (const auto& [id, count] : downloads_since_start()) EXPECT_EQ(count, 0u) << id;
}

TEST_F(OperationsEndToEnd, SaveWithPreloadKeepsOnlyTheSongsItFoundAudioFor) {
    const auto result =
        run_.tunara({"save", world().playlist_link(), "--save-file", "road.tunara", "--preload"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // Three and not four: --preload looks up the audio, and Quiet Undertow has none to be found.
    EXPECT_THAT(result.out + result.err, HasSubstr("Saved 3 songs to road.tunara"));

    const json saved = json::parse(read_file(run_.in_music("road.tunara")));
    ASSERT_EQ(saved.size(), 3u);
    std::map<std::string, std::string> urls;
    // get throws if the URL is null, so a song saved without its audio link fails the test here.
    for (const json& song : saved) urls[song.value("song_id", "")] = song["download_url"].get<std::string>();
    for (const auto id : {SIGNAL_FIRES, NORTHBOUND, COLD_MERIDIAN}) {
        // Checked first because operator[] would insert an empty URL for a missing song and hide
        // which of the two went wrong.
        ASSERT_TRUE(urls.contains(std::string(id))) << id;
        EXPECT_THAT(urls[std::string(id)], HasSubstr("watch?v=" + world().video_id(id)));
    }
}

TEST_F(OperationsEndToEnd, SaveToDashPrintsTheListAndNothingElseOnStandardOutput) {
    const auto result = run_.tunara({"save", link(NORTHBOUND), "--save-file", "-"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // With exceptions turned off, text that is not JSON gives a discarded value. That is no array,
    // so the next line fails and prints the output, where a throw would lose it.
    const json saved = json::parse(result.out, nullptr, false);
    ASSERT_TRUE(saved.is_array()) << result.out;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["name"], "Northbound Static");
    EXPECT_EQ(saved[0]["album_name"], "Winter Signal");
    // The closing message must be absent from standard error too, and the array check above
    // already rules it out on standard output.
    EXPECT_THAT(result.err, ::testing::Not(HasSubstr("Saved ")));
    // Other tests find a relative save file in the music folder, so an empty folder shows that "-"
    // was not taken for a file name.
    EXPECT_TRUE(fs::is_empty(run_.music()));
}

TEST_F(OperationsEndToEnd, UrlPrintsTheDirectStreamOfEveryFoundSong) {
    const auto result = run_.tunara({"url", world().playlist_link()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    std::vector<std::string> streams;
    for (const auto& line : lines_of(result.out)) streams.push_back(line);
    // The lines must be exactly these three URLs in any order, so a message on standard output
    // would fail the check. The notice about the unfound song below can therefore only come from
    // standard error.
    EXPECT_THAT(streams, UnorderedElementsAre(world().media().media_url(world().video_id(SIGNAL_FIRES)),
                                              world().media().media_url(world().video_id(NORTHBOUND)),
                                              world().media().media_url(world().video_id(COLD_MERIDIAN))));
    EXPECT_THAT(result.out + result.err, HasSubstr("Kestrel Avenue - Quiet Undertow generated an exception"));
    EXPECT_THAT(audio_files(run_.music()), IsEmpty());
}

// Spotify answering 404 for every track (a 404 is given up on soonest): the
// playlist is read but no song can be completed. No operation takes that for
// an empty result: each ends with status 1, and the save file of an earlier
// run stays as it was.
TEST_F(OperationsEndToEnd, ASpotifyOutageFailsSaveUrlAndDownloadAndKeepsTheSaveFile) {
    // Runs before the outage begins, so that a good save file exists for the failing runs to leave
    // alone.
    const auto good = run_.tunara({"save", world().playlist_link(), "--save-file", "road.tunara"});
    ASSERT_EQ(good.status, 0) << good.out << good.err;
    const std::string saved = read_file(run_.in_music("road.tunara"));

    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The two saves differ only in whether their file already exists, and the message has to say
    // which: left as it was, or nothing written.
    const std::vector<Case> cases = {
        {{"save", world().playlist_link(), "--save-file", "road.tunara"},
         "Lookups failed for 4 songs (see the errors above). The save file road.tunara was left as "
         "it "
         "was. Run the save again later."},
        {{"save", world().playlist_link(), "--save-file", "new.tunara"},
         "Lookups failed for 4 songs (see the errors above). Nothing was written to new.tunara."},
        {{"url", world().playlist_link()}, "No link was found for any of the 4 songs"},
        {{"download", world().playlist_link()}, "All 4 songs failed to download"},
    };
    // Matches only requests for tracks, so the playlist itself can still be read and all four
    // songs are known by the time their lookups fail. It is declared outside the loop so that it
    // covers every case.
    const SpotifyOutage outage(world(), "tracks/", FakeSpotify::error_answer(404));
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const auto result = run_.tunara(c.args);
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_THAT(result.out + result.err, HasSubstr(c.message));
        // The text stops before the plural ending, so it catches both "song" and "songs".
        EXPECT_THAT(result.out + result.err, ::testing::Not(HasSubstr("Saved 0 song")));
        EXPECT_EQ(result.out, "");
        // Compared after every case, not only after the save to this file, so a url or download
        // run that touched it would be caught as well.
        EXPECT_EQ(read_file(run_.in_music("road.tunara")), saved);
        EXPECT_FALSE(fs::exists(run_.in_music("new.tunara")));
        EXPECT_THAT(audio_files(run_.music()), IsEmpty());
    }
}

}  // namespace
}  // namespace tunara::test
