// The sync operation over a fake Spotify playlist and the fake download
// world of the pipeline tests: first run, a later run after the playlist
// lost a song and changed its order, and the argument rules.
#include "download/pipeline_fixture.hpp"
#include "support/ended_process.hpp"
#include "support/expect_error.hpp"
#include "support/fake_spotify.hpp"
#include "tunara/console/sync.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>

namespace tunara::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Adds a fake Spotify with a three-song playlist to the download world of PipelineTest. A typical
// test calls first_run(), changes the playlist with set_playlist(), syncs again from the sync
// file, then compares the music folder, the log and the rewritten sync file. Positions are part of
// the file names, so a change of order shows up on disk.
class SyncTest : public PipelineTest {
protected:
    void SetUp() override {
        SpotifyRetryPolicy quick;
        // Some tests make lookups fail with status 500; a backoff of one millisecond keeps any
        // retries from slowing them down. TearDown puts the default policy back, since the setting
        // outlives the test object.
        quick.backoff = std::chrono::milliseconds(1);
        set_spotify_retry_policy(quick);
        // Keeps the track records by id, so that playlists can be put together in any order and
        // expected titles come from the same data as the answers.
        for (const auto& track : spotify_fixture("tracks")) {
            tracks_[track["id"].get<std::string>()] = track;
        }
        set_playlist({std::string(FakeSpotify::TRACK_ID), std::string(FakeSpotify::SECOND_TRACK_ID),
                      std::string(FakeSpotify::THIRD_TRACK_ID)});
    }

    // Publishes the playlist with these songs in this order; calling it again between two runs is
    // how a test removes or reorders songs. Each id must be one of the fixture's tracks, as at()
    // throws for others.
    void set_playlist(const std::vector<std::string>& ids) {
        std::vector<nlohmann::ordered_json> entries;
        for (const auto& id : ids) {
            entries.push_back({{"added_at", "2024-02-01T20:11:05Z"},
                               {"is_local", false},
                               {"item", tracks_.at(id)}});
        }
        spotify_.add_playlist(spotify_fixture("playlist"), entries);
    }

    [[nodiscard]] DownloaderOptions sync_settings() const {
        DownloaderOptions options = settings();
        // The list position leads the name, so a song that goes from place 1 to place 2 needs its
        // file renamed from "1 Title.m4a" to "2 Title.m4a".
        options.output = (music() / "{list-position} {title}.{output-ext}").string();
        return options;
    }

    [[nodiscard]] std::string playlist_link() const {
        return FakeSpotify::web_link("playlist", FakeSpotify::PLAYLIST_ID);
    }
    [[nodiscard]] pipeline_fs::path sync_file() const {
        // One level above music(), so the sync file does not lie among the songs whose names the
        // tests compare.
        return music().parent_path() / "list.sync.tunara";
    }

    // The first run: every song of the playlist downloaded.
    std::vector<std::string> first_run() {
        DownloaderOptions options = sync_settings();
        // A query together with a save path makes a first run. Later runs pass the sync file as
        // the only query and leave save_file unset.
        options.save_file = sync_file().string();
        sync({playlist_link()}, downloader(options));
        return music_files();
    }

    std::string title(std::string_view id) const {
        return tracks_.at(std::string(id))["name"].get<std::string>();
    }

    // Undoes the quick policy of SetUp for the tests that follow in this process.
    void TearDown() override { set_spotify_retry_policy({}); }

    // The name sync_settings() gives a song at that place: position 2 makes "2 <title>.m4a".
    std::string file_of(std::string_view id, int position) const {
        return std::to_string(position) + " " + title(id) + ".m4a";
    }
    // A multiset ignores the order of the songs but still notices one recorded twice; a song
    // without a name counts as an empty string.
    static std::multiset<std::string> names(const std::vector<Song>& songs) {
        std::multiset<std::string> result;
        for (const Song& song : songs) result.insert(song.name.value_or(""));
        return result;
    }

    FakeSpotify spotify_;
    FakeSpotifyClient spotify_client_;
    std::map<std::string, nlohmann::ordered_json> tracks_;
};

TEST_F(SyncTest, FirstRunWritesTheSyncFileAndDownloads) {
    const auto files = first_run();
    EXPECT_EQ(files.size(), 3u);
    const SyncFile recorded = read_sync_file(sync_file());
    // The query is stored as well as the songs, which is what lets a later run start from the sync
    // file alone.
    EXPECT_EQ(recorded.query, std::vector<std::string>{playlist_link()});
    EXPECT_EQ(recorded.songs.size(), 3u);
}

TEST_F(SyncTest, ALaterRunDeletesWhatLeftAndMovesWhatWasReordered) {
    first_run();
    const std::string first = title(FakeSpotify::TRACK_ID);
    const std::string second = title(FakeSpotify::SECOND_TRACK_ID);
    const std::string third = title(FakeSpotify::THIRD_TRACK_ID);
    // Lyric companions follow their songs with sync_remove_lrc.
    std::ofstream(music() / ("1 " + first + ".lrc")) << "[00:01.00] la\n";
    std::ofstream(music() / ("2 " + second + ".lrc")) << "[00:01.00] la\n";

    // First, second, third becomes third, first: the second song has left, the third moves from 3
    // to 1 and the first from 1 to 2.
    set_playlist({std::string(FakeSpotify::THIRD_TRACK_ID), std::string(FakeSpotify::TRACK_ID)});
    DownloaderOptions options = sync_settings();
    options.sync_remove_lrc = true;
    // The source's list already holds the downloads of the first run, so only the difference tells
    // whether this run fetched anything.
    const auto downloads_before = source().downloaded.size();
    sync({sync_file().string()}, downloader(options));

    // The first song's lyrics moved from 1 to 2 along with it, and the second song's went with the
    // deleted song.
    EXPECT_THAT(music_files(), ElementsAre("1 " + third + ".m4a", "2 " + first + ".lrc",
                                           "2 " + first + ".m4a"));
    EXPECT_THAT(log_.messages(), Contains("1 old songs were deleted."));
    EXPECT_THAT(log_.messages(), Contains("Renaming '" + (music() / ("1 " + first + ".m4a")).string() +
                                          "' to '" + (music() / ("2 " + first + ".m4a")).string() +
                                          "'"));
    EXPECT_EQ(read_sync_file(sync_file()).songs.size(), 2u);
    EXPECT_EQ(source().downloaded.size(), downloads_before);  // both found at their new names
}

// A download killed in an earlier run left a partial file beside the songs;
// the sync that moves and deletes songs there clears it.
TEST_F(SyncTest, MovingAndDeletingClearTheLeftoversOfEndedRuns) {
    first_run();
    // Stands in for the partial file of a process that has ended. Its title belongs to no song of
    // the playlist, so moving or deleting songs by name would not touch it.
    std::ofstream(music() / stale_partial_name("4 Gone", ".m4a")) << "half a file";
    set_playlist({std::string(FakeSpotify::THIRD_TRACK_ID), std::string(FakeSpotify::TRACK_ID)});
    sync({sync_file().string()}, downloader(sync_settings()));

    EXPECT_EQ(music_files().size(), 2u);
    // Catches a leftover under its hidden name, which the count alone would not identify.
    for (const auto& name : music_files()) EXPECT_FALSE(name.starts_with(".")) << name;
}

TEST_F(SyncTest, WithoutDeletingOnlyTheSyncFileChangesAndNewNamesAreDownloaded) {
    first_run();
    // The third song now belongs at 1 and the first at 2. Neither "1 <third>" nor "2 <first>"
    // exists yet, though both songs are on disk under their old positions.
    set_playlist({std::string(FakeSpotify::THIRD_TRACK_ID), std::string(FakeSpotify::TRACK_ID)});
    DownloaderOptions options = sync_settings();
    options.sync_without_deleting = true;
    sync({sync_file().string()}, downloader(options));

    EXPECT_EQ(music_files().size(), 5u);  // three old names and two new ones
    // The file lists the two songs of the current playlist, even though the second song's file is
    // still in the folder.
    EXPECT_EQ(read_sync_file(sync_file()).songs.size(), 2u);
}

// A later run while some lookups fail: the song that left is still known to
// have left and the song that moved still moves, but the song whose lookup
// failed keeps its file and its recorded entry, and the run fails after the
// downloads.
TEST_F(SyncTest, ALaterRunKeepsTheFilesOfSongsWhoseLookupFailed) {
    first_run();
    const auto first = std::string(FakeSpotify::TRACK_ID);
    const auto second = std::string(FakeSpotify::SECOND_TRACK_ID);
    const auto third = std::string(FakeSpotify::THIRD_TRACK_ID);
    // Fixes the starting point: the checks further down mean something only if each song first lay
    // at its original position.
    ASSERT_THAT(music_files(),
                UnorderedElementsAre(file_of(first, 1), file_of(second, 2), file_of(third, 3)));
    const SyncFile recorded = read_sync_file(sync_file());
    // The third song leaves, the second should go from 2 to 1 and the first from 1 to 2. Only the
    // lookup of the second fails, so one run covers a deletion, a move and a song left alone.
    set_playlist({second, first});
    spotify_.set_outage("tracks/" + second, FakeSpotify::error_answer(500));

    EXPECT_ERROR(
        sync({sync_file().string()}, downloader(sync_settings())), SyncError,
        "1 song could not be checked: their lookups failed (see the errors above), so the "
        "files of those already synced were kept as they were and the sync file still lists "
        "them. Run the sync again later to bring them up to date.");
    // The third song is gone and the first has moved to 2. The second keeps its old 2 although the
    // playlist now has it at 1; the two names differ by title, so they do not collide.
    EXPECT_THAT(music_files(), UnorderedElementsAre(file_of(first, 2), file_of(second, 2)));
    EXPECT_THAT(log_.messages(), Contains("1 old songs were deleted."));
    const SyncFile rewritten = read_sync_file(sync_file());
    EXPECT_EQ(rewritten.query, recorded.query);
    // An assertion that stops the test, because the entries are read by index below.
    ASSERT_EQ(rewritten.songs.size(), 2u);
    // The resolved song comes first in the rewritten file and the kept entry after it.
    EXPECT_EQ(rewritten.songs[0].name, title(first));
    EXPECT_EQ(rewritten.songs[0].list_position, 2);
    // The recorded entry as it was: it still names the file where it lies.
    const auto old_second = std::find_if(recorded.songs.begin(), recorded.songs.end(),
                                         [](const Song& song) { return song.list_position == 2; });
    // The iterator is dereferenced next, so a search that found nothing must stop the test here.
    ASSERT_NE(old_second, recorded.songs.end());
    EXPECT_EQ(rewritten.songs[1], *old_second);

    // Once the lookups work again, the kept song moves like any other.
    spotify_.clear_faults();
    sync({sync_file().string()}, downloader(sync_settings()));
    // The second song goes from its kept position 2 to 1. That works only because the previous run
    // left its recorded entry pointing at the file.
    EXPECT_THAT(music_files(), UnorderedElementsAre(file_of(second, 1), file_of(first, 2)));
    EXPECT_EQ(names(read_sync_file(sync_file()).songs),
              (std::multiset<std::string>{title(first), title(second)}));
}

// A failed lookup of a song without a link could be any recorded song:
// nothing is deleted, though songs that did resolve still move.
TEST_F(SyncTest, AFailedSongWithoutALinkHoldsEveryDeletion) {
    first_run();
    const auto first = std::string(FakeSpotify::TRACK_ID);
    const auto second = std::string(FakeSpotify::SECOND_TRACK_ID);
    const auto third = std::string(FakeSpotify::THIRD_TRACK_ID);
    // A save file among the queries, whose song is found by a search.
    Song searched;
    // Only a name and an artist: with no link or id to go by, a failure cannot be tied to one
    // recorded song.
    searched.name = "Unlinked";
    searched.artist = "Nobody Known";
    const auto saved = music().parent_path() / "unlinked.tunara";
    write_save_file(saved, {searched}, SaveFileEncoding::utf8);
    SyncFile recorded = read_sync_file(sync_file());
    // The sync file now has two queries, the playlist link and this save file, so the next run
    // looks up both.
    recorded.query.push_back(saved.string());
    write_sync_file(sync_file(), recorded);
    set_playlist({second, first});
    // Only searches fail; the two playlist songs still resolve by their ids.
    spotify_.set_outage("search", FakeSpotify::error_answer(500));

    EXPECT_THROW(sync({sync_file().string()}, downloader(sync_settings())), SyncError);
    // The second and first songs swap places as usual. The third has left the playlist, yet it
    // keeps its file at 3, because the failed song might have been that one.
    EXPECT_THAT(music_files(),
                UnorderedElementsAre(file_of(second, 1), file_of(first, 2), file_of(third, 3)));
    EXPECT_THAT(log_.messages(), Contains("Nothing to delete..."));
    // The third song stays recorded along with its file, so a later run can still delete it. The
    // unlinked song was never resolved and is not listed.
    EXPECT_EQ(names(read_sync_file(sync_file()).songs),
              (std::multiset<std::string>{title(first), title(second), title(third)}));
}

TEST_F(SyncTest, AFirstRunRecordsAndDownloadsWhatResolvedThenFails) {
    spotify_.set_outage("tracks/" + std::string(FakeSpotify::SECOND_TRACK_ID),
                        FakeSpotify::error_answer(500));
    // Builds the options of first_run() by hand, because here the sync itself has to be checked
    // for the error it throws.
    DownloaderOptions options = sync_settings();
    options.save_file = sync_file().string();
    EXPECT_ERROR(
        sync({playlist_link()}, downloader(options)), SyncError,
        "1 song could not be looked up (see the errors above): the sync file does not list "
        "them yet and they were not downloaded. Run `tunara sync " +
            sync_file().string() + "` later to add them.");
    // The third song keeps number 3: positions come from the playlist, so a failed lookup leaves a
    // gap at 2 and does not renumber the songs after it.
    EXPECT_THAT(music_files(), UnorderedElementsAre(file_of(FakeSpotify::TRACK_ID, 1),
                                                    file_of(FakeSpotify::THIRD_TRACK_ID, 3)));
    // Songs that resolved are recorded although the run fails, so the later sync named in the
    // message has a file to start from.
    EXPECT_EQ(names(read_sync_file(sync_file()).songs),
              (std::multiset<std::string>{title(FakeSpotify::TRACK_ID),
                                          title(FakeSpotify::THIRD_TRACK_ID)}));
}

TEST_F(SyncTest, RefusesWrongCombinations) {
    const std::string wrong =
        "Wrong combination of arguments. Either provide a query and a save path. Or a single sync "
        "file in the query";
    DownloaderOptions with_save = sync_settings();
    with_save.save_file = sync_file().string();
    // No query at all, then two queries without a save path: neither is a first run nor a later
    // one.
    EXPECT_ERROR(sync({}, downloader(sync_settings())), SyncError, wrong);
    EXPECT_ERROR(sync({"a", "b"}, downloader(sync_settings())), SyncError, wrong);
    EXPECT_ERROR(sync({"x.sync.tunara"}, downloader(with_save)), SyncError,
                 "Cannot create a sync file with a .tunara file in the query.");
    // Valid JSON, but an array and not the record of a query and its songs, so it gets past
    // parsing and has to be refused for its shape.
    std::ofstream(sync_file()) << "[]";
    EXPECT_ERROR(sync({sync_file().string()}, downloader(sync_settings())), SaveFileError,
                 INVALID_SYNC_FILE);
    // None of the refused calls got as far as fetching a song.
    EXPECT_TRUE(source().downloaded.empty());
}

}  // namespace
}  // namespace tunara::test
