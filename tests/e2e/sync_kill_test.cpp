// A sync run killed with SIGKILL while it moves, deletes, rewrites the sync
// file or downloads must leave a folder from which a rerun of the sync
// reaches exactly the folder an uninterrupted run leaves.

#include "e2e/e2e_support.hpp"
#include "fake_world/shared_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace tunara::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string PLAYLIST = "3SyncKillPlaylist00001";
const std::string ALBUM = "4SyncKillAlbum00000001";
// The index into this list identifies a song throughout: song_id(i) is the id of TITLES[i].
const std::vector<std::string> TITLES = {"Amber Pier",   "Birch Signal", "Cinder Row",
                                         "Delta Hum",    "Echo Quarry",  "Flint Harbour",
                                         "Gull Station", "Hollow Tide"};

// Pads with zeros to 22 characters: index 0 gives "6SyncKill1" and twelve zeros. The ids are
// distinct only for indexes below 9, because index 9 would give "6SyncKill10" and eleven zeros,
// the same text as index 0.
std::string song_id(std::size_t index) {
    std::string id = "6SyncKill" + std::to_string(index + 1);
    return id + std::string(22 - id.size(), '0');
}

// Eight songs; the playlist first holds the first six.
json sync_kill_world() {
    json songs = json::array();
    json ids = json::array();
    for (std::size_t i = 0; i < TITLES.size(); ++i) {
        songs.push_back({{"id", song_id(i)},
                         {"title", TITLES[i]},
                         {"artists", {"Ilse Marrow"}},
                         {"album", ALBUM},
                         {"duration", 200 + static_cast<int>(i)},
                         {"track_number", i + 1},
                         {"isrc", "QZSYK240000" + std::to_string(i + 1)}});
        // Indexes 0 to 5 take positions 1 to 6 in the first sync; Gull Station and Hollow Tide
        // exist in the world but are not listed yet.
        if (i < 6) ids.push_back(song_id(i));
    }
    return {
        {"media_seconds", 30},
        {"albums", json::array({{{"id", ALBUM},
                                 {"name", "Moving Parts"},
                                 {"artists", {"Ilse Marrow"}},
                                 {"cover", "teal"}}})},
        {"songs", songs},
        {"playlists", json::array({{{"id", PLAYLIST}, {"name", "Shuffle Yard"}, {"songs", ids}}})}};
}

// Two songs leave, the four that stay come in reverse order (every file
// moves) and two new songs are added to be downloaded.
std::vector<std::string> changed_playlist() {
    // Amber Pier (index 0) and Echo Quarry (index 4) are gone. Flint Harbour moves from 6 to 2,
    // Delta Hum from 4 to 3, Cinder Row from 3 to 4 and Birch Signal from 2 to 6. Hollow Tide and
    // Gull Station are new, at 1 and 5.
    return {song_id(7), song_id(5), song_id(3), song_id(2), song_id(6), song_id(1)};
}

const std::vector<std::string> SYNC_OPTIONS = {"--output", "{list-position} - {title}.{output-ext}",
                                               "--threads", "2", "--simple-tui"};

// Builds the command line for the finished, the killed and the repeated runs alike, so that they
// differ in nothing but the kill.
std::vector<std::string> sync_args(const WorldRun& run, std::vector<std::string> words) {
    words.insert(words.end(), SYNC_OPTIONS.begin(), SYNC_OPTIONS.end());
    return run.with_credentials(words);
}

// The sync file's songs, whole; they come in the order their resolution
// finished, which differs from run to run.
std::multiset<std::string> sorted_songs(const json& sync) {
    // A multiset, so a song listed twice by a rerun would not go unnoticed. The ordered JSON type
    // keeps the keys as they stand in the file, so the dumped texts also compare key order.
    std::multiset<std::string> songs;
    for (const json& song : sync["songs"]) songs.insert(song.dump());
    return songs;
}

// Every entry of the folder, hidden ones included, by name.
std::set<std::string> listing(const fs::path& folder) {
    // Temporary files and subfolders left by a killed run count as entries here, which is what
    // makes the comparison with the reference strict. Paths are relative because each run has its
    // own folder.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += name + " | ";
    return out;
}

// A moment to kill at: as soon as the condition on the music folder holds,
// after a further pause.
struct KillPoint {
    std::string what;
    // Polled again and again while the program runs, so it may only look at the folder and must
    // not change it. The second argument is the sync file's text before the run.
    std::function<bool(const fs::path& music, const std::string& sync_text_before)> reached;
    // Counted from the moment the condition was seen to hold, not from the start of the program.
    milliseconds pause;
};

// An old name disappears both when its file is moved and when it is deleted, so this one check
// serves both kinds of kill point.
bool gone(const fs::path& music, const std::string& name) {
    return !fs::exists(music / name);
}
bool there(const fs::path& music, const std::string& name) {
    return fs::exists(music / name);
}

class SyncKill : public SharedWorldSuite<SyncKill> {
public:
    // A little latency, so that resolving the playlist takes a while.
    static std::unique_ptr<FakeWorld> make_world() {
        return std::make_unique<FakeWorld>(sync_kill_world(),
                                           FakeWorldOptions{.latency = milliseconds(15)});
    }
};

TEST_F(SyncKill, ARerunAfterAKillAnywhereInTheSecondSyncEndsAsAnUninterruptedOne) {
    FakeWorld& world = SyncKill::world();
    // The folder after the first sync, copied for every run below.
    WorldRun seed(world);
    {
        const auto first = run_tunara(
            sync_args(seed, {"sync", world.playlist_link(), "--save-file", "x.sync.tunara"}),
            seed.options());
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        ASSERT_EQ(audio_files(seed.music()).size(), 6u) << joined(listing(seed.music()));
    }
    const std::string first_sync_text = read_file(seed.in_music("x.sync.tunara"));
    world.set_playlist_songs(PLAYLIST, changed_playlist());
    const auto copy_seed = [&](const WorldRun& run) {
        fs::copy(seed.music(), run.music(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    };

    WorldRun reference(world);
    copy_seed(reference);
    {
        const auto second =
            run_tunara(sync_args(reference, {"sync", "x.sync.tunara"}), reference.options());
        ASSERT_EQ(second.status, 0) << second.out << second.err;
        ASSERT_THAT(second.out + second.err, ::testing::HasSubstr("2 old songs were deleted."));
    }
    const std::set<std::string> expected = listing(reference.music());
    ASSERT_EQ(audio_files(reference.music()),
              (std::set<std::string>{"1 - Hollow Tide.mp3", "2 - Flint Harbour.mp3",
                                     "3 - Delta Hum.mp3", "4 - Cinder Row.mp3",
                                     "5 - Gull Station.mp3", "6 - Birch Signal.mp3"}))
        << joined(expected);
    const std::multiset<std::string> expected_sync =
        sorted_songs(json::parse(read_file(reference.in_music("x.sync.tunara"))));

    const auto new_song_downloads = [&] {
        return world.downloads(song_id(6)) + world.downloads(song_id(7));
    };
    std::size_t new_song_downloads_before = 0;
    const std::vector<KillPoint> points = {
        {"while the playlist is resolved", [](const fs::path&, const std::string&) { return true; },
         milliseconds(150)},
        {"as the first file moves",
         [](const fs::path& music, const std::string&) {
             return gone(music, "2 - Birch Signal.mp3");
         },
         milliseconds(0)},
        {"as the first left song is deleted",
         [](const fs::path& music, const std::string&) {
             return gone(music, "1 - Amber Pier.mp3");
         },
         milliseconds(0)},
        {"as the sync file is rewritten",
         [](const fs::path& music, const std::string& before) {
             return read_file(music / "x.sync.tunara") != before;
         },
         milliseconds(0)},
        {"just after the sync file is rewritten",
         [](const fs::path& music, const std::string& before) {
             return read_file(music / "x.sync.tunara") != before;
         },
         milliseconds(30)},
        // Once the media site serves a new song's recording: a pause after
        // the sync file alone would let a fast machine finish the run first.
        {"while the new songs download",
         [&](const fs::path& music, const std::string& before) {
             return read_file(music / "x.sync.tunara") != before &&
                    new_song_downloads() > new_song_downloads_before;
         },
         milliseconds(0)},
        {"as the first new song's file appears",
         [](const fs::path& music, const std::string&) {
             return there(music, "1 - Hollow Tide.mp3") || there(music, "5 - Gull Station.mp3");
         },
         milliseconds(0)},
    };
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.what);
        WorldRun run(world);
        copy_seed(run);
        new_song_downloads_before = new_song_downloads();
        const fs::path log = run.home() / "killed-run.log";
        const pid_t pid =
            start_tunara(sync_args(run, {"sync", "x.sync.tunara"}), log, run.options());

        const auto started = Clock::now();
        bool ended_early = false;
        while (!point.reached(run.music(), first_sync_text)) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended_early = true;
                break;
            }
            ASSERT_LT(Clock::now() - started, std::chrono::seconds(120)) << read_file(log);
        }
        if (ended_early) {
            ADD_FAILURE() << "the sync ended before the kill point: " << read_file(log);
            continue;
        }
        std::this_thread::sleep_for(point.pause);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        EXPECT_EQ(wait_program(pid), 128 + SIGKILL);
        wait_for_orphans(run.home());

        // The sync file is never left half-written.
        EXPECT_TRUE(json::accept(read_file(run.in_music("x.sync.tunara"))));

        const auto rerun = run_tunara(sync_args(run, {"sync", "x.sync.tunara"}), run.options());
        ASSERT_EQ(rerun.status, 0) << rerun.out << rerun.err;
        EXPECT_EQ(listing(run.music()), expected) << joined(listing(run.music()));
        EXPECT_EQ(sorted_songs(json::parse(read_file(run.in_music("x.sync.tunara")))),
                  expected_sync);
        for (const auto& name : audio_files(run.music())) {
            SCOPED_TRACE(name);
            const fs::path path = run.in_music(name);
            EXPECT_TRUE(decodes_fully(path));
            const auto tags = read_tags(path);
            ASSERT_TRUE(tags);
            EXPECT_NEAR(tags->seconds, 30.0, 0.5);
            // The title in the name is the title in the tags: no file was
            // moved onto another song's name.
            EXPECT_EQ(tags->first("title"), name.substr(4, name.size() - 8));
            EXPECT_EQ(tags->first("album"), "Moving Parts");
            EXPECT_TRUE(tags->cover);
        }
    }
}

}  // namespace
}  // namespace tunara::test
