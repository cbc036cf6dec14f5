#include "support/run_program.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace tunara {
namespace {

using test::read_file;
using test::run_tunara;
using test::TempHome;
namespace fs = std::filesystem;

// The client is created at start-up, before the operation runs: its cache
// file exists even when the operation then fails (and a failed operation
// leaves it as it was).
TEST(SpotifyStartUp, TheClientIsCreatedWithTheCommandLineSettings) {
    TempHome home;
    const fs::path cache = home.path() / ".tunara" / ".spotify_cache";
    run_tunara({"url", "some song", "--audio", "piped"});
    EXPECT_FALSE(fs::exists(cache));

    const auto result = run_tunara({"url", "some song", "--use-cache-file", "--audio", "piped"});
    EXPECT_EQ(result.status, 1) << result.err;
    ASSERT_TRUE(fs::exists(cache)) << result.err;
    EXPECT_EQ(read_file(cache), "{}");
}

}  // namespace
}  // namespace tunara
