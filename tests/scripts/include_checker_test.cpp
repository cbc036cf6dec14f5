// The include checker (scripts/check_includes.py) run over small library
// trees: each tree holds one way of reaching up or around the layers, and
// the checker must refuse it.

#include "support/run_program.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// (path below src/tunara, contents)
using Tree = std::vector<std::pair<std::string, std::string>>;

#if !defined(TUNARA_PYTHON)
// Without Python the suite has no checker to run; the tests skip.
#define TUNARA_PYTHON ""
#define TUNARA_CHECK_INCLUDES ""
#endif

test::ProgramResult check(const Tree& tree) {
    const test::TempDir src;
    for (const auto& [path, contents] : tree) {
        const fs::path file = src.path() / "tunara" / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << contents;
    }
    return test::run_program(TUNARA_PYTHON, {TUNARA_CHECK_INCLUDES, src.path().string()});
}

// A sound little library: each layer includes only what lies below it.
const Tree SOUND = {
    {"errors.hpp", "#pragma once\n"},
    {"base/text.hpp", "#pragma once\n#include \"tunara/errors.hpp\"\n"},
    {"base/text.cpp", "#include \"tunara/base/text.hpp\"\n"},
    {"services/spotify/spotify.hpp", "#pragma once\n#include \"tunara/base/text.hpp\"\n"},
    {"services/spotify/spotify.cpp", "#include \"tunara/services/spotify/spotify.hpp\"\n"},
    {"services/ytmusic/ytmusic.hpp",
     "#pragma once\n#include \"tunara/services/spotify/spotify.hpp\"\n"},
    {"services/ytmusic/ytmusic.cpp", "#include \"tunara/services/ytmusic/ytmusic.hpp\"\n"},
    {"console/console.hpp", "#pragma once\n"},
    {"console/console.cpp",
     "#include \"tunara/console/console.hpp\"\n#include \"tunara/services/ytmusic/ytmusic.hpp\"\n"},
};

Tree with(Tree tree, const std::string& path, const std::string& contents) {
    for (auto& [name, text] : tree) {
        if (name == path) {
            text = contents;
            return tree;
        }
    }
    tree.emplace_back(path, contents);
    return tree;
}

TEST(IncludeChecker, ASoundTreePasses) {
    if (std::string(TUNARA_PYTHON).empty()) GTEST_SKIP() << "no Python";
    const auto result = check(SOUND);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("no include goes up, no cycle"));
}

TEST(IncludeChecker, RefusesEveryWayOfReachingUpOrAround) {
    if (std::string(TUNARA_PYTHON).empty()) GTEST_SKIP() << "no Python";
    const struct {
        const char* name;
        Tree tree;
        const char* says;
    } cases[] = {
        // Source files count as much as headers: the library was one cycle
        // through them while its headers looked tidy.
        {"a source file includes a higher layer",
         with(SOUND, "base/text.cpp",
              "#include \"tunara/base/text.hpp\"\n#include \"tunara/console/console.hpp\"\n"),
         "tunara/base/text.cpp:2 includes tunara/console/console.hpp of the higher layer console/"},
        {"a header includes a higher layer",
         with(SOUND, "base/text.hpp",
              "#pragma once\n#include \"tunara/services/spotify/spotify.hpp\"\n"),
         "tunara/base/text.hpp:2 includes tunara/services/spotify/spotify.hpp of the higher layer "
         "services/"},
        {"a path that climbs out of its folder",
         with(SOUND, "base/text.cpp",
              "#include \"tunara/base/text.hpp\"\n#include "
              "\"tunara/base/../console/console.hpp\"\n"),
         "includes tunara/console/console.hpp of the higher layer console/"},
        {"angle brackets",
         with(SOUND, "base/text.cpp",
              "#include \"tunara/base/text.hpp\"\n#include <tunara/console/console.hpp>\n"),
         "includes tunara/console/console.hpp of the higher layer console/"},
        {"a detail header of a higher unit",
         with(SOUND, "base/detail/helper.hpp",
              "#pragma once\n#include \"tunara/console/detail/x.hpp\"\n"),
         "tunara/base/detail/helper.hpp:2 includes tunara/console/detail/x.hpp of the higher layer "
         "console/"},
        // Two units of one layer, through their source files only.
        {"a cycle between units of one layer",
         with(SOUND, "services/spotify/spotify.cpp",
              "#include \"tunara/services/spotify/spotify.hpp\"\n"
              "#include \"tunara/services/ytmusic/ytmusic.hpp\"\n"),
         "include cycle between units: services/spotify -> services/ytmusic -> services/spotify"},
        {"a folder that is no layer", with(SOUND, "extras/extra.hpp", "#pragma once\n"),
         "tunara/extras/extra.hpp lies in no layer"},
        {"a library header named without its tunara/ path",
         with(SOUND, "base/text.cpp", "#include \"text.hpp\"\n"),
         "name library headers by their tunara/ path"},
        {"an include through a macro",
         with(SOUND, "base/text.cpp", "#include \"tunara/base/text.hpp\"\n#include HEADER\n"),
         "includes HEADER: name the header itself"},
        {"a source file without a header of its own",
         with(SOUND, "base/stray.cpp", "#include \"tunara/base/text.hpp\"\n"),
         "tunara/base/stray.cpp has no header of its name"},
    };
    for (const auto& c : cases) {
        const auto result = check(c.tree);
        EXPECT_EQ(result.status, 1) << c.name << "\n" << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.says)) << c.name;
    }
}

TEST(IncludeChecker, CountsEveryIncludeThatGoesUp) {
    if (std::string(TUNARA_PYTHON).empty()) GTEST_SKIP() << "no Python";
    Tree tree = with(SOUND, "base/text.cpp",
                     "#include \"tunara/base/text.hpp\"\n#include \"tunara/console/console.hpp\"\n"
                     "#include \"tunara/services/spotify/spotify.hpp\"\n");
    tree = with(tree, "services/spotify/spotify.cpp",
                "#include \"tunara/services/spotify/spotify.hpp\"\n#include "
                "\"tunara/console/console.hpp\"\n");
    const auto result = check(tree);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("3 include(s) point to a higher layer"));
}

}  // namespace
}  // namespace tunara
