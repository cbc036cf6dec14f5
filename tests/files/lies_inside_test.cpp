/*
 * Checks that lies_inside decides by whole path components after resolving "." and "..", and that
 * a folder does not lie inside itself.
 */
#include "tunara/base/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace tunara {
namespace {

namespace fs = std::filesystem;

TEST(LiesInside, ComparesNormalisedComponents) {
    struct Case {
        std::string folder;
        std::string path;
        bool inside;
    };
    const Case cases[] = {
        {"/m", "/m/a.mp3", true},      {"/m/", "/m/x/a.mp3", true},
        {"/m", "/m/x/../a.mp3", true}, {"/m/./x/..", "/m/a.mp3", true},
        {"/m", "/m/../a.mp3", false},  {"/m", "/m/x/../../a.mp3", false},
        {"/m", "/mu/a.mp3", false},  // a prefix of the text is not a folder above
        {"/m", "/m", false},           {"/m", "/m/.", false},
        {"/", "/a.mp3", true},         {".", "a/b.mp3", true},
        {".", "../b.mp3", false},      {"music", "music/../music/b.mp3", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lies_inside(c.folder, c.path), c.inside) << c.folder << " / " << c.path;
    }
    // Mixes an absolute folder with a relative path, so the relative one has to be resolved
    // against the working directory before the two can be compared.
    EXPECT_TRUE(lies_inside(fs::current_path(), "a.mp3"));
}

}  // namespace
}  // namespace tunara
