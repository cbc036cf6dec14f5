// A meta run killed with SIGKILL while it retags leaves the hidden copy it
// was tagging beside the song; the next run removes it, and never takes it
// for a song of its own.

#include "e2e/e2e_support.hpp"
#include "e2e/e2e_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace tunara::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace e2e;

// The hidden files of a folder, by name.
std::set<std::string> hidden_files(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) names.insert(name);
    }
    return names;
}

// Five minutes of tone without tags, so that copying and tagging one takes
// long enough for the kill to land inside it.
void make_long_untagged_mp3(const fs::path& path) {
    const ProgramResult result = run_program(
        "/usr/bin/env", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                         "sine=frequency=440:duration=300", "-b:a", "96k", "-map_metadata", "-1",
                         "-id3v2_version", "0", "-write_id3v1", "0", path.string()});
    ASSERT_EQ(result.status, 0) << result.err;
}

TEST(MetaKill, TheCopyOfAKilledRetagIsRemovedByTheNextRunAndNeverTaggedAsASong) {
    FakeWorld world(e2e_world());
    WorldRun run(world);
    const std::vector<std::string_view> stems = {SIGNAL_FIRES_FILE, COLD_MERIDIAN_FILE,
                                                 LITTLE_LIGHTHOUSE_FILE, NORTHBOUND_FILE};
    const fs::path first = run.in_music(std::string(stems.front()) + ".mp3");
    ASSERT_NO_FATAL_FAILURE(make_long_untagged_mp3(first));
    for (const auto stem : stems) {
        const fs::path file = run.in_music(std::string(stem) + ".mp3");
        if (file != first) fs::copy_file(first, file);
    }

    const fs::path log = run.home() / "killed-meta.log";
    const pid_t pid =
        start_tunara(run.with_credentials({"meta", run.music().string()}), log, run.options());
    const auto started = Clock::now();
    while (hidden_files(run.music()).empty()) {
        int status = 0;
        ASSERT_NE(::waitpid(pid, &status, WNOHANG), pid)
            << "meta ended before it retagged: " << read_file(log);
        ASSERT_LT(Clock::now() - started, std::chrono::seconds(60)) << read_file(log);
    }
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(wait_program(pid), 128 + SIGKILL);
    wait_for_orphans(run.home());
    const std::set<std::string> left = hidden_files(run.music());
    ASSERT_FALSE(left.empty());

    const auto rerun = run.tunara({"meta", run.music().string()});
    ASSERT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    EXPECT_THAT(hidden_files(run.music()), ::testing::IsEmpty());
    EXPECT_EQ(audio_files(run.music()).size(), stems.size());
    for (const auto& name : left) {
        EXPECT_THAT(rerun.out + rerun.err, Not(HasSubstr(name)));
    }
    for (const auto stem : stems) {
        SCOPED_TRACE(stem);
        const auto tags = read_tags(run.in_music(std::string(stem) + ".mp3"));
        ASSERT_TRUE(tags);
        EXPECT_FALSE(tags->first("title").empty());
        EXPECT_TRUE(tags->cover);
    }
}

}  // namespace
}  // namespace tunara::test
