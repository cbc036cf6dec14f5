// Every seed of a fuzz target and every input that once made it fail,
// replayed in the ordinary build (and so in the sanitizer builds too): a
// fault the fuzzer found stays found.
#include "fuzz_targets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace tunara {

void PrintTo(const FuzzTarget& target, std::ostream* out) {
    *out << target.name;
}

namespace {

namespace fs = std::filesystem;

const fs::path FUZZ_DIR = TUNARA_FUZZ_DIR;

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    if (!fs::is_directory(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzReplay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, TakesEverySeedAndEveryCaseThatOnceFailed) {
    const FuzzTarget& target = GetParam();
    const auto seeds = files_in(FUZZ_DIR / "corpus" / target.name);
    EXPECT_FALSE(seeds.empty()) << "no seeds in tests/fuzz/corpus/" << target.name;
    auto inputs = seeds;
    const auto cases = files_in(FUZZ_DIR / "regressions" / target.name);
    inputs.insert(inputs.end(), cases.begin(), cases.end());
    for (const auto& input : inputs) {
        const std::string bytes = bytes_of(input);
        try {
            target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        } catch (const std::exception& error) {
            ADD_FAILURE() << input << ": " << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(fuzz_targets()),
                         [](const testing::TestParamInfo<FuzzTarget>& info) {
                             return std::string(info.param.name);
                         });

// A folder of seeds or cases without a target would never be replayed.
TEST(FuzzCorpus, EveryFolderBelongsToATarget) {
    for (const char* kind : {"corpus", "regressions"}) {
        if (!fs::is_directory(FUZZ_DIR / kind)) continue;
        for (const auto& entry : fs::directory_iterator(FUZZ_DIR / kind)) {
            EXPECT_NE(find_fuzz_target(entry.path().filename().string()), nullptr)
                << entry.path() << " names no fuzz target";
        }
    }
}

}  // namespace
}  // namespace tunara
