// The built tunara keeping a folder in step with a playlist that changes
// between two sync runs: which files are deleted, moved and kept, what the
// sync file remembers, and the refusals of a wrong command line.

#include "e2e/e2e_support.hpp"
#include "e2e/e2e_world.hpp"
#include "fake_world/shared_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tunara::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace e2e;

// The playlist's position leads the file name, so a reordered playlist
// moves files.
const std::vector<std::string> SYNC_OPTIONS = {"--output", "{list-position} - {title}.{output-ext}",
                                               "--lyrics", "synced", "--generate-lrc"};

// Works on its own copy of the arguments and appends the shared options, then the extra ones.
// Every run of a scenario gets the same name pattern this way, so file names change only through a
// song's position in the playlist.
std::vector<std::string> with_options(std::vector<std::string> args,
                                      const std::vector<std::string>& extra = {}) {
    args.insert(args.end(), SYNC_OPTIONS.begin(), SYNC_OPTIONS.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Looks at the folder itself and not below it. The set makes the result independent of the order
// in which the directory is read.
std::set<std::string> lrc_files(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".lrc") names.insert(entry.path().filename().string());
    }
    return names;
}

// Keeps the order of the file. A song without a name gives an empty string, which then fails the
// comparison with the expected names.
std::vector<std::string> song_names(const json& songs) {
    std::vector<std::string> names;
    for (const json& song : songs) names.push_back(song.value("name", ""));
    return names;
}

class SyncEndToEnd : public SharedWorldSuite<SyncEndToEnd> {
protected:
    // Every test starts from the playlist as the world describes it.
    void SetUp() override { world().set_playlist_songs(ROAD_TESTS, original_); }

    // The first run of every scenario: the whole playlist, the sync file
    // written, one file per found song plus the LRC of the song with
    // synced lyrics.
    void first_sync(const WorldRun& run) {
        // The playlist link together with a save path is what creates the sync file; later runs
        // pass only that file.
        const auto result = run.tunara(
            with_options({"sync", world().playlist_link(), "--save-file", "x.sync.tunara"}));
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        // Number 3 is absent because the third song has no audio to be found. Its place still
        // counts, so Cold Meridian is 4.
        ASSERT_THAT(audio_files(run.music()),
                    UnorderedElementsAre("1 - Signal Fires.mp3", "2 - Northbound Static.mp3",
                                         "4 - Cold Meridian.mp3"));
        ASSERT_THAT(lrc_files(run.music()), ElementsAre("1 - Signal Fires.lrc"));
        const json saved = json::parse(read_file(run.in_music("x.sync.tunara")));
        EXPECT_EQ(saved["type"], "sync");
        // The link is stored in the file, which is how a later run given nothing but the file can
        // see the changed playlist.
        EXPECT_EQ(saved["query"], json::array({world().playlist_link()}));
        // In the order their resolution finished.
        EXPECT_THAT(song_names(saved["songs"]),
                    UnorderedElementsAre("Signal Fires", "Northbound Static", "Quiet Undertow",
                                         "Cold Meridian"));
    }

    // Signal Fires leaves the playlist; Cold Meridian moves to the front
    // and Northbound Static to the back.
    void change_playlist() {
        world().set_playlist_songs(ROAD_TESTS, {std::string(COLD_MERIDIAN), std::string(UNDERTOW),
                                                std::string(NORTHBOUND)});
    }

    // One sum is enough to show that neither song was fetched, as long as the counters only grow.
    // Signal Fires is left out because it is not in the changed playlist.
    std::size_t downloads_of_kept_songs() const {
        return world().downloads(COLD_MERIDIAN) + world().downloads(NORTHBOUND);
    }

    // Compares the title in the tags with the one the file name promises, so two files moved onto
    // each other's names would be noticed. Missing tags end only this helper, and the calling test
    // goes on.
    static void expect_whole_and_tagged(const WorldRun& run, const std::string& name,
                                        const std::string& title) {
        SCOPED_TRACE(name);
        const fs::path path = run.in_music(name);
        EXPECT_EQ(container_of(path), "mp3");
        EXPECT_TRUE(decodes_fully(path));
        const auto tags = read_tags(path);
        ASSERT_TRUE(tags);
        EXPECT_NEAR(tags->seconds, 2.0, 0.3);
        EXPECT_EQ(tags->first("title"), title);
        EXPECT_TRUE(tags->cover);
    }

    // The order here sets the numbers in the file names of the first sync, 1 to 4.
    const std::vector<std::string> original_ = {std::string(SIGNAL_FIRES), std::string(NORTHBOUND),
                                                std::string(UNDERTOW), std::string(COLD_MERIDIAN)};
};

TEST_F(SyncEndToEnd, SecondSyncDeletesTheLeftSongMovesTheReorderedOnesAndRewritesTheSyncFile) {
    WorldRun run(world());
    ASSERT_NO_FATAL_FAILURE(first_sync(run));
    change_playlist();
    // Taken after the first sync, which did download both songs, so that equality later means no
    // further fetch.
    const std::size_t kept_before = downloads_of_kept_songs();

    // No save path this time: the sync file serves as the query and is also the file that gets
    // rewritten.
    const auto result = run.tunara(with_options({"sync", "x.sync.tunara"}));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // Only Signal Fires counts as deleted. The two renamed files are not old songs, although their
    // former names vanish as well.
    EXPECT_THAT(result.out + result.err, HasSubstr("1 old songs were deleted."));

    EXPECT_THAT(audio_files(run.music()),
                UnorderedElementsAre("1 - Cold Meridian.mp3", "3 - Northbound Static.mp3"));
    expect_whole_and_tagged(run, "1 - Cold Meridian.mp3", "Cold Meridian");
    expect_whole_and_tagged(run, "3 - Northbound Static.mp3", "Northbound Static");
    // Moved, not fetched again.
    EXPECT_EQ(downloads_of_kept_songs(), kept_before);

    const json saved = json::parse(read_file(run.in_music("x.sync.tunara")));
    EXPECT_EQ(saved["type"], "sync");
    EXPECT_EQ(saved["query"], json::array({world().playlist_link()}));
    // The song without audio stays in the list, so the sync file mirrors the playlist and not the
    // folder.
    EXPECT_THAT(song_names(saved["songs"]),
                UnorderedElementsAre("Cold Meridian", "Quiet Undertow", "Northbound Static"));

    // A third run with an unchanged playlist has nothing to do.
    const auto third = run.tunara(with_options({"sync", "x.sync.tunara"}));
    ASSERT_EQ(third.status, 0) << third.out << third.err;
    EXPECT_THAT(third.out + third.err, HasSubstr("Nothing to delete..."));
    EXPECT_THAT(audio_files(run.music()),
                UnorderedElementsAre("1 - Cold Meridian.mp3", "3 - Northbound Static.mp3"));
    EXPECT_EQ(downloads_of_kept_songs(), kept_before);
}

TEST_F(SyncEndToEnd, FlagsDecideWhetherLeftSongsAndTheirLyricsFilesGo) {
    struct Case {
        std::string what;
        std::vector<std::string> flags;
        // The complete expected content, as a set: a leftover file fails the comparison just as a
        // missing one does.
        std::set<std::string> audio;
        std::set<std::string> lrc;
    };
    // In the last case the three old files remain and two are added under new names, five in all.
    // Cold Meridian and Northbound Static are then there twice.
    const std::vector<Case> cases = {
        {"plain: the song goes, its LRC file stays",
         {},
         {"1 - Cold Meridian.mp3", "3 - Northbound Static.mp3"},
         {"1 - Signal Fires.lrc"}},
        {"removing LRC files too",
         {"--sync-remove-lrc"},
         {"1 - Cold Meridian.mp3", "3 - Northbound Static.mp3"},
         {}},
        // Nothing is touched: the old files stay and the songs are fetched
        // again under their new names.
        {"without deleting",
         {"--sync-without-deleting"},
         {"1 - Signal Fires.mp3", "2 - Northbound Static.mp3", "4 - Cold Meridian.mp3",
          "1 - Cold Meridian.mp3", "3 - Northbound Static.mp3"},
         {"1 - Signal Fires.lrc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp restores the playlist once per test, not per case. Without this line the second
        // case would start from the changed playlist and first_sync would find other file names.
        world().set_playlist_songs(ROAD_TESTS, original_);
        WorldRun run(world());
        ASSERT_NO_FATAL_FAILURE(first_sync(run));
        change_playlist();

        const auto result = run.tunara(with_options({"sync", "x.sync.tunara"}, c.flags));
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(audio_files(run.music()), c.audio);
        EXPECT_EQ(lrc_files(run.music()), c.lrc);
        for (const auto& name : audio_files(run.music())) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(decodes_fully(run.in_music(name)));
        }
        // The flags affect only the files in the folder: all three cases must leave the same songs
        // in the sync file.
        const json saved = json::parse(read_file(run.in_music("x.sync.tunara")));
        EXPECT_THAT(song_names(saved["songs"]),
                    UnorderedElementsAre("Cold Meridian", "Quiet Undertow", "Northbound Static"));
    }
}

// While Spotify fails every track lookup, a rerun reads the playlist but
// cannot complete its songs: their files stay where they are, the sync file
// keeps their entries and the run ends with status 1. A song that left the
// playlist is still known to have left (the playlist itself was read whole),
// and once Spotify is back the next run moves the kept files as usual.
TEST_F(SyncEndToEnd, ASpotifyOutageDuringARerunKeepsTheFilesOfTheSongsItCouldNotCheck) {
    WorldRun run(world());
    ASSERT_NO_FATAL_FAILURE(first_sync(run));
    const std::set<std::string> first_files = audio_files(run.music());
    std::optional<SpotifyOutage> outage(std::in_place, world(), "tracks/",
                                        FakeSpotify::error_answer(500));

    const auto unchanged = run.tunara(with_options({"sync", "x.sync.tunara"}));
    EXPECT_EQ(unchanged.status, 1) << unchanged.out << unchanged.err;
    EXPECT_THAT(unchanged.out + unchanged.err, HasSubstr("generated an exception"));
    EXPECT_THAT(unchanged.out + unchanged.err, HasSubstr("4 songs could not be checked"));
    EXPECT_THAT(unchanged.out + unchanged.err, HasSubstr("Nothing to delete..."));
    EXPECT_EQ(audio_files(run.music()), first_files);
    EXPECT_THAT(lrc_files(run.music()), ElementsAre("1 - Signal Fires.lrc"));
    const json kept = json::parse(read_file(run.in_music("x.sync.tunara")));
    EXPECT_EQ(kept["query"], json::array({world().playlist_link()}));
    EXPECT_THAT(song_names(kept["songs"]), UnorderedElementsAre("Signal Fires", "Northbound Static",
                                                                "Quiet Undertow", "Cold Meridian"));

    change_playlist();
    const auto changed = run.tunara(with_options({"sync", "x.sync.tunara"}));
    outage.reset();
    EXPECT_EQ(changed.status, 1) << changed.out << changed.err;
    EXPECT_THAT(changed.out + changed.err, HasSubstr("3 songs could not be checked"));
    EXPECT_THAT(changed.out + changed.err, HasSubstr("1 old songs were deleted."));
    // Not moved to their new positions: their new data is unknown.
    EXPECT_THAT(audio_files(run.music()),
                UnorderedElementsAre("2 - Northbound Static.mp3", "4 - Cold Meridian.mp3"));
    EXPECT_THAT(song_names(json::parse(read_file(run.in_music("x.sync.tunara")))["songs"]),
                UnorderedElementsAre("Northbound Static", "Quiet Undertow", "Cold Meridian"));

    const std::size_t kept_before = downloads_of_kept_songs();
    const auto after = run.tunara(with_options({"sync", "x.sync.tunara"}));
    ASSERT_EQ(after.status, 0) << after.out << after.err;
    EXPECT_THAT(after.out + after.err, HasSubstr("Nothing to delete..."));
    EXPECT_THAT(audio_files(run.music()),
                UnorderedElementsAre("1 - Cold Meridian.mp3", "3 - Northbound Static.mp3"));
    EXPECT_EQ(downloads_of_kept_songs(), kept_before);
}

TEST_F(SyncEndToEnd, WrongCommandLinesAndInvalidSyncFilesEndWithStatusOneAndSayWhy) {
    struct Case {
        std::string what;
        std::vector<std::string> args;
        std::string message;
    };
    // Shared by the two cases that mix up queries and save paths.
    const std::string wrong =
        "Wrong combination of arguments. Either provide a query and a save path. Or a single sync "
        "file in the query";
    // The cases fall into two groups: the first three have a wrong set of arguments, the other
    // three a fitting command line with a file that cannot serve as a sync file.
    const std::vector<Case> cases = {
        {"a query without a save path", {"sync", world().playlist_link()}, wrong},
        {"a sync file and a query", {"sync", "plain.tunara", world().playlist_link()}, wrong},
        {"a sync file given a save path",
         {"sync", "plain.tunara", "--save-file", "new.sync.tunara"},
         "Cannot create a sync file with a .tunara file in the query."},
        {"a plain save file as the sync file",
         {"sync", "plain.tunara"},
         "Sync file is not a valid sync file."},
        {"a sync file without songs",
         {"sync", "nosongs.tunara"},
         "Sync file is not a valid sync file."},
        {"a sync file that is no JSON", {"sync", "broken.tunara"}, "is not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WorldRun run(world());
        // Each stream is a temporary that closes at the end of its statement, so the content is on
        // disk before the program starts.
        std::ofstream(run.in_music("plain.tunara")) << "[]";
        // Has the right type but lacks the songs, which separates this case from the plain list
        // above.
        std::ofstream(run.in_music("nosongs.tunara")) << R"({"type": "sync", "query": []})";
        // Breaks off inside the array, so it fails as JSON before its content can be judged.
        std::ofstream(run.in_music("broken.tunara")) << R"({"type": "sync", "songs": [)";
        const auto result = run.tunara(c.args);
        // Not fatal, so that the checks for files left behind still run when the status is wrong.
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_THAT(result.out + result.err, HasSubstr(c.message));
        EXPECT_THAT(audio_files(run.music()), ::testing::IsEmpty());
        // A refused command must not create the file it was asked to write.
        EXPECT_FALSE(fs::exists(run.in_music("new.sync.tunara")));
        // The existing save file has to keep its exact content, even where the command line named
        // it.
        EXPECT_EQ(read_file(run.in_music("plain.tunara")), "[]");
    }
}

// A sync file whose queries are missing, null, empty or not texts cannot
// say which songs belong to the lists: refused, with every file kept.
TEST_F(SyncEndToEnd, ASyncFileWithoutUsableQueriesIsRefusedAndDeletesNothing) {
    WorldRun run(world());
    ASSERT_NO_FATAL_FAILURE(first_sync(run));
    const std::set<std::string> files = audio_files(run.music());
    const json recorded = json::parse(read_file(run.in_music("x.sync.tunara")));
    struct Case {
        std::string what;
        std::optional<json> query;  // none: the key is left out
    };
    const std::vector<Case> cases = {
        {"no query key", std::nullopt},
        {"a null query", json(nullptr)},
        {"an empty query list", json::array()},
        {"a query that is one text", json(world().playlist_link())},
        {"a query list holding a number", json::array({world().playlist_link(), 7})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json edited = json::object();
        edited["type"] = "sync";
        if (c.query) edited["query"] = *c.query;
        edited["songs"] = recorded["songs"];
        std::ofstream(run.in_music("edited.tunara")) << edited.dump(4);

        const auto result = run.tunara(with_options({"sync", "edited.tunara"}));
        EXPECT_EQ(result.status, 1) << result.out << result.err;
        EXPECT_THAT(result.out + result.err, HasSubstr("Sync file is not a valid sync file."));
        EXPECT_EQ(audio_files(run.music()), files);
        EXPECT_EQ(json::parse(read_file(run.in_music("edited.tunara"))), edited);
    }
}

}  // namespace
}  // namespace tunara::test
