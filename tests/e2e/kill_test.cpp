// A batch killed with SIGKILL while it converts and tags must never leave a
// damaged or untagged file at an output path, and a rerun in skip mode must
// finish the batch without downloading a finished song again.

#include "e2e/e2e_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace tunara::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One song of the batch under both of its names: id is what the fake world counts downloads by,
// file is the path below the music folder that the kill loop and the checks look for.
struct KillSong {
    std::string id;
    std::string title;
    std::string file;  // by the default output template
};

// Six songs long enough that converting one takes a while, so that the
// kills below land inside conversions and tag writing.
std::vector<KillSong> kill_songs() {
    std::vector<KillSong> songs;
    const std::vector<std::string> titles = {"Ash Meadow", "Brass Lantern", "Copper Tide",
                                             "Dune Chorus", "Ember Quay",    "Fern Hollow"};
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // Ids are padded with zeros to 22 characters: "6Kill1" has 6, so 16 zeros follow. A prefix
        // longer than 22 would wrap the unsigned subtraction and make the string constructor
        // throw.
        std::string id = "6Kill" + std::to_string(i + 1);
        id += std::string(22 - id.size(), '0');
        // This must match the name tunara gives the file. With another name the poll loop would
        // not see the file appear, and each point that waits for one would end as a failure.
        songs.push_back({id, titles[i], "Vesna Harrow - " + titles[i] + ".mp3"});
    }
    return songs;
}

json kill_world() {
    json songs = json::array();
    json ids = json::array();
    int track = 0;
    for (const auto& song : kill_songs()) {
        // Braced lists are evaluated from left to right, so duration reads track before the
        // increment and isrc after it: the first song gets 200, track 1 and QZKIL2400001. The ISRC
        // keeps its 12 characters only while the track number has one digit.
        songs.push_back({{"id", song.id},
                         {"title", song.title},
                         {"artists", {"Vesna Harrow"}},
                         {"album", "4KillAlbum000000000001"},
                         {"duration", 200 + track},
                         {"track_number", ++track},
                         {"isrc", "QZKIL240000" + std::to_string(track)}});
        ids.push_back(song.id);
    }
    // The media is 45 seconds long whatever duration the catalogue states, and the length check
    // after the kill relies on this number.
    return {{"media_seconds", 45},
            {"albums", json::array({{{"id", "4KillAlbum000000000001"},
                                     {"name", "Hard Stops"},
                                     {"artists", {"Vesna Harrow"}},
                                     {"cover", "olive"}}})},
            {"songs", songs},
            {"playlists", json::array({{{"id", "3KillPlaylist000000001"}, {"name", "Kill List"}, {"songs", ids}}})}};
}

// Counts by exact output name, so a hidden file still being written does not add to the count.
std::size_t output_files_present(const fs::path& music, const std::vector<KillSong>& songs) {
    std::size_t count = 0;
    for (const auto& song : songs) count += fs::exists(music / song.file) ? 1 : 0;
    return count;
}

// Whether a conversion is writing: its file is hidden until it is whole.
bool conversion_running(const fs::path& music) {
    // With the error code, a music folder that does not exist gives an empty range instead of an
    // exception, and the answer is false.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(music, error)) {
        if (entry.path().filename().string().starts_with(".")) return true;
    }
    return false;
}

// The moment to kill at: once this many files are at output paths (0: from
// the start) and, when asked, a conversion is writing, after a further pause.
struct KillPoint {
    std::string what;
    std::size_t files_present;
    milliseconds pause;
    // Needed where files_present is 0: that count is reached at once, so without this flag the
    // loop would not wait for anything.
    bool converting = false;
};

TEST(KillDuringBatch, FilesAtOutputPathsStayWholeAndTaggedAndARerunOnlyFetchesWhatIsMissing) {
    FakeWorld world(kill_world());
    const auto songs = kill_songs();
    const std::string playlist = world.playlist_link();

    // Two threads work on the batch, so two files present roughly means that the first pair is
    // done, and a pause after that aims at the songs that follow.
    const std::vector<KillPoint> points = {
        {"while the first conversions run", 0, milliseconds(50), true},
        {"as the first file appears", 1, milliseconds(0)},
        {"just after the first file appears", 1, milliseconds(40)},
        {"while the first file is tagged", 1, milliseconds(120)},
        {"as the third file appears", 3, milliseconds(0)},
        {"in the middle of the second pair", 2, milliseconds(400)},
    };
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.what);
        // Each point starts with its own run, but the world is shared, so its download counters
        // keep growing from point to point.
        WorldRun run(world);
        const std::vector<std::string> args =
            run.with_credentials({"download", playlist, "--threads", "2", "--simple-tui"});
        const fs::path log = run.home() / "first-run.log";
        const pid_t pid = start_tunara(args, log, run.options());

        const auto started = Clock::now();
        bool ended_early = false;
        // Polls every 2 ms until both conditions hold. WNOHANG returns 0 while the batch still
        // runs and its pid once it has ended, so a batch that finishes too soon is noticed here
        // and not after the 120 second limit.
        while (output_files_present(run.music(), songs) < point.files_present ||
               (point.converting && !conversion_running(run.music()))) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended_early = true;
                break;
            }
            ASSERT_LT(Clock::now() - started, std::chrono::seconds(120)) << read_file(log);
            std::this_thread::sleep_for(milliseconds(2));
        }
        // waitpid has already reaped the process here, so its pid must not be signalled or waited
        // for again. The remaining points still run.
        if (ended_early) {
            ADD_FAILURE() << "the batch ended before the kill point: " << read_file(log);
            continue;
        }
        std::this_thread::sleep_for(point.pause);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        // kill also succeeds on a process that has ended but is not yet reaped. The status 128 + 9
        // = 137 is what proves that the signal, and not a normal end during the pause, stopped the
        // batch.
        EXPECT_EQ(wait_program(pid), 128 + SIGKILL);
        // SIGKILL ends tunara alone, not the programs it had started. Files and counters are read
        // only after this wait, so that a surviving child does not change them between the checks.
        wait_for_orphans(run.home());

        std::map<std::string, std::size_t> downloads_after_kill;
        std::vector<std::string> finished;
        for (const auto& song : songs) {
            // Taken after the kill and not compared with zero, because the counter still includes
            // the downloads of earlier kill points.
            downloads_after_kill[song.id] = world.downloads(song.id);
            const fs::path path = run.in_music(song.file);
            // A missing file is a valid result of the kill. Only a file that exists at its output
            // path has to be whole and tagged.
            if (!fs::exists(path)) continue;
            finished.push_back(song.id);
            SCOPED_TRACE(song.file);
            EXPECT_TRUE(decodes_fully(path));
            const auto tags = read_tags(path);
            ASSERT_TRUE(tags);
            EXPECT_NEAR(tags->seconds, 45.0, 0.5);
            EXPECT_EQ(tags->first("title"), song.title);
            EXPECT_EQ(tags->first("album"), "Hard Stops");
            EXPECT_TRUE(tags->cover);
        }

        // The same arguments again, so the rerun meets the finished files at the same output
        // paths.
        const auto rerun = run_tunara(args, run.options());
        ASSERT_EQ(rerun.status, 0) << rerun.out << rerun.err;
        for (const auto& song : songs) {
            SCOPED_TRACE(song.file);
            const fs::path path = run.in_music(song.file);
            ASSERT_TRUE(fs::exists(path));
            EXPECT_TRUE(decodes_fully(path));
            const auto tags = read_tags(path);
            ASSERT_TRUE(tags);
            EXPECT_EQ(tags->first("title"), song.title);
            EXPECT_TRUE(tags->cover);
            const bool was_finished = std::find(finished.begin(), finished.end(), song.id) != finished.end();
            // Songs without a finished file may be fetched again, so their counters are not
            // checked. A finished song whose counter stood at 3 after the kill must still stand at
            // 3.
            if (was_finished) {
                EXPECT_EQ(world.downloads(song.id), downloads_after_kill[song.id]);
            }
        }
    }
}

}  // namespace
}  // namespace tunara::test
