// Files the user gives or keeps (save files, sync files, config.json) that
// are broken or hostile, through the built program: each ends the run with
// status 1 and a message that says what is wrong, never with a signal.

#include "support/deep_json.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tunara {
namespace {

using test::run_tunara;
using test::TempDir;
using test::TempHome;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Runs that get as far as Spotify meet a closed port.
const test::ProgramOptions CLOSED_SERVICES{
    .environment = {{"TUNARA_SPOTIFY_API_URL", "http://127.0.0.1:1/v1"},
                    {"TUNARA_SPOTIFY_ACCOUNTS_URL", "http://127.0.0.1:1"}}};

TEST(InputFilesProgram, SaveAndSyncFilesNestedTooDeepEndTheRunWithTheirError) {
    TempHome home;
    TempDir dir;
    const fs::path save = dir.path() / "deep.tunara";
    const fs::path sync = dir.path() / "deep.sync.tunara";
    for (const auto& deep : test::deep_json_values()) {
        SCOPED_TRACE(deep.name);
        write_text(save, "[{\"name\": " + deep.text + "}]");
        write_text(sync,
                   R"({"type": "sync", "query": [], "songs": [{"name": )" + deep.text + "}]}");
        const struct {
            std::vector<std::string> args;
            fs::path file;
        } runs[] = {
            {{"url", save.string(), "--audio", "piped"}, save},
            {{"download", save.string(), "--audio", "piped"}, save},
            {{"sync", sync.string(), "--audio", "piped"}, sync},
        };
        for (const auto& run : runs) {
            SCOPED_TRACE(run.args.front());
            const auto result = run_tunara(run.args, CLOSED_SERVICES);
            EXPECT_EQ(result.status, 1) << result.err;
            EXPECT_THAT(result.err, HasSubstr("SaveFileError: The save file " + run.file.string() +
                                              " is not valid JSON: "));
            EXPECT_THAT(result.err, HasSubstr("nested more than 512 levels deep"));
        }
    }
}

TEST(InputFilesProgram, AConfigFileNestedTooDeepStopsTheStart) {
    TempHome home;
    const fs::path config = home.path() / ".tunara" / "config.json";
    fs::create_directories(config.parent_path());
    for (const auto& deep : test::deep_json_values()) {
        SCOPED_TRACE(deep.name);
        for (const std::string& text :
             {R"({"load_config": true, "comment": )" + deep.text + "}", deep.text}) {
            write_text(config, text);
            const auto result = run_tunara({"url", "a song", "--audio", "piped"}, CLOSED_SERVICES);
            EXPECT_EQ(result.status, 1) << result.err;
            EXPECT_THAT(result.err, HasSubstr("ConfigError: The config file " + config.string() +
                                              " is not valid JSON ("));
            EXPECT_THAT(result.err, HasSubstr("nested more than 512 levels deep"));
        }
    }
}

}  // namespace
}  // namespace tunara
