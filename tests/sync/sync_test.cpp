// The sync operation over a fake Spotify playlist and the fake download
// world of the pipeline tests: first run, a later run after the playlist
// lost a song and changed its order, and the argument rules.
#include "download/pipeline_fixture.hpp"
#include "support/ended_process.hpp"
#include "support/expect_error.hpp"
#include "support/fake_spotify.hpp"
#include "tunara/console/sync.hpp"
#include "tunara/types/save_file.hpp"
#include "tunara/utils/spotify/spotify.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace tunara::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

class SyncTest : public PipelineTest {
protected:
    void SetUp() override {
        for (const auto& track : spotify_fixture("tracks")) {
            tracks_[track["id"].get<std::string>()] = track;
        }
        set_playlist({std::string(FakeSpotify::TRACK_ID), std::string(FakeSpotify::SECOND_TRACK_ID),
                      std::string(FakeSpotify::THIRD_TRACK_ID)});
    }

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
        options.output = (music() / "{list-position} {title}.{output-ext}").string();
        return options;
    }

    [[nodiscard]] std::string playlist_link() const {
        return FakeSpotify::web_link("playlist", FakeSpotify::PLAYLIST_ID);
    }
    [[nodiscard]] pipeline_fs::path sync_file() const {
        return music().parent_path() / "list.sync.tunara";
    }

    // The first run: every song of the playlist downloaded.
    std::vector<std::string> first_run() {
        DownloaderOptions options = sync_settings();
        options.save_file = sync_file().string();
        sync({playlist_link()}, downloader(options));
        return music_files();
    }

    std::string title(std::string_view id) const {
        return tracks_.at(std::string(id))["name"].get<std::string>();
    }

    FakeSpotify spotify_;
    FakeSpotifyClient spotify_client_;
    std::map<std::string, nlohmann::ordered_json> tracks_;
};

TEST_F(SyncTest, FirstRunWritesTheSyncFileAndDownloads) {
    const auto files = first_run();
    EXPECT_EQ(files.size(), 3u);
    const SyncFile recorded = read_sync_file(sync_file());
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

    set_playlist({std::string(FakeSpotify::THIRD_TRACK_ID), std::string(FakeSpotify::TRACK_ID)});
    DownloaderOptions options = sync_settings();
    options.sync_remove_lrc = true;
    const auto downloads_before = source().downloaded.size();
    sync({sync_file().string()}, downloader(options));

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
    std::ofstream(music() / stale_partial_name("4 Gone", ".m4a")) << "half a file";
    set_playlist({std::string(FakeSpotify::THIRD_TRACK_ID), std::string(FakeSpotify::TRACK_ID)});
    sync({sync_file().string()}, downloader(sync_settings()));

    EXPECT_EQ(music_files().size(), 2u);
    for (const auto& name : music_files()) EXPECT_FALSE(name.starts_with(".")) << name;
}

TEST_F(SyncTest, WithoutDeletingOnlyTheSyncFileChangesAndNewNamesAreDownloaded) {
    first_run();
    set_playlist({std::string(FakeSpotify::THIRD_TRACK_ID), std::string(FakeSpotify::TRACK_ID)});
    DownloaderOptions options = sync_settings();
    options.sync_without_deleting = true;
    sync({sync_file().string()}, downloader(options));

    EXPECT_EQ(music_files().size(), 5u);  // three old names and two new ones
    EXPECT_EQ(read_sync_file(sync_file()).songs.size(), 2u);
}

TEST_F(SyncTest, RefusesWrongCombinations) {
    const std::string wrong =
        "Wrong combination of arguments. Either provide a query and a save path. Or a single sync "
        "file in the query";
    DownloaderOptions with_save = sync_settings();
    with_save.save_file = sync_file().string();
    EXPECT_ERROR(sync({}, downloader(sync_settings())), SyncError, wrong);
    EXPECT_ERROR(sync({"a", "b"}, downloader(sync_settings())), SyncError, wrong);
    EXPECT_ERROR(sync({"x.sync.tunara"}, downloader(with_save)), SyncError,
                 "Cannot create a sync file with a .tunara file in the query.");
    std::ofstream(sync_file()) << "[]";
    EXPECT_ERROR(sync({sync_file().string()}, downloader(sync_settings())), SaveFileError,
                 INVALID_SYNC_FILE);
    EXPECT_TRUE(source().downloaded.empty());
}

}  // namespace
}  // namespace tunara::test
