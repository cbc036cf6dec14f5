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
// Empty values let the file compile without Python. Each test looks at TUNARA_PYTHON before it
// calls check(), so the empty program name is not run.
#define TUNARA_CHECK_INCLUDES ""
#endif

// Paths in a tree are relative to root/tunara, which makes root the folder that includes such as
// "tunara/base/text.hpp" start from. Parent folders are created as needed, and each file is closed
// before the next is written. A path listed twice would end up with its later contents.
void write_tree(const fs::path& root, const Tree& tree) {
    for (const auto& [path, contents] : tree) {
        const fs::path file = root / "tunara" / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << contents;
    }
}

// Writes the tree to a temporary folder and hands that folder to the checker. The result is
// complete before src goes out of scope, so the files exist for as long as the program runs.
test::ProgramResult check(const Tree& tree) {
    const test::TempDir src;
    write_tree(src.path(), tree);
    return test::run_program(TUNARA_PYTHON, {TUNARA_CHECK_INCLUDES, src.path().string()});
}

// The library's tree and the tree of its public headers (include/).
test::ProgramResult check(const Tree& tree, const Tree& public_tree) {
    // The two trees get separate roots, so the same path can exist in both. The case of a header
    // found in both trees relies on this.
    const test::TempDir src;
    const test::TempDir include;
    write_tree(src.path(), tree);
    write_tree(include.path(), public_tree);
    return test::run_program(TUNARA_PYTHON,
                             {TUNARA_CHECK_INCLUDES, src.path().string(), include.path().string()});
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

// Takes the tree by value and returns the changed copy, so the shared constants stay as they are.
// A known path has its contents replaced in place and a new one is appended: with(SOUND,
// "base/text.cpp", ...) keeps nine files, while with(SOUND, "base/stray.cpp", ...) gives ten.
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

// Also works on a copy. A path that is not in the tree leaves it unchanged.
Tree without(Tree tree, const std::string& path) {
    std::erase_if(tree, [&](const auto& entry) { return entry.first == path; });
    return tree;
}

// The baseline for the refusals below: they change one file of this tree, so a complaint there
// comes from that change and not from SOUND itself.
TEST(IncludeChecker, ASoundTreePasses) {
    if (std::string(TUNARA_PYTHON).empty()) GTEST_SKIP() << "no Python";
    const auto result = check(SOUND);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_THAT(result.out, HasSubstr("no include goes up, no cycle"));
}

// Each case is SOUND with one file replaced or added, together with a piece of the message the
// checker must print. Where the message holds ":2", the offending include is on the second line of
// that file's contents, so adding a line above it would change the expected text.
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
    // Both checks are needed: the status shows that the tree was refused, the text that it was
    // refused for the intended reason. They are expectations, not assertions, so one failing case
    // does not hide the others.
    for (const auto& c : cases) {
        const auto result = check(c.tree);
        EXPECT_EQ(result.status, 1) << c.name << "\n" << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.says)) << c.name;
    }
}

// The public headers: the song record moved out of the library's tree, with
// its source file left in it.
const Tree PUBLIC = {
    {"errors.hpp", "#pragma once\n"},
    {"types/song.hpp", "#pragma once\n#include \"tunara/errors.hpp\"\n#include <string>\n"},
};
const Tree WITH_PUBLIC = with(
    with(without(SOUND, "errors.hpp"), "types/song.cpp", "#include \"tunara/types/song.hpp\"\n"),
    "types/song_json.hpp", "#pragma once\n#include \"tunara/types/song.hpp\"\n");

// The checker has to judge the two trees as one set of layers. Library files may include public
// headers, but a public header may include neither a library header nor a public one from a higher
// layer.
TEST(IncludeChecker, PublicHeadersTakeTheirPlaceInTheLayersAndIncludeOnlyEachOther) {
    if (std::string(TUNARA_PYTHON).empty()) GTEST_SKIP() << "no Python";
    // The unchanged pair has to pass first; otherwise the refusals below would prove nothing about
    // the changes they make.
    const auto sound = check(WITH_PUBLIC, PUBLIC);
    EXPECT_EQ(sound.status, 0) << sound.out << sound.err;

    // Each case needs two trees, because the fault may lie in how they relate. For example,
    // base/text.hpp is fine in the library and becomes an error once the public tree has it too.
    const struct {
        const char* name;
        Tree tree;
        Tree public_tree;
        const char* says;
    } cases[] = {
        {"a public header includes one of the library", WITH_PUBLIC,
         with(PUBLIC, "types/song.hpp", "#pragma once\n#include \"tunara/base/text.hpp\"\n"),
         "tunara/types/song.hpp:2 includes tunara/base/text.hpp, which is no public header"},
        {"a public header includes a higher layer",
         with(WITH_PUBLIC, "console/console.hpp", "#pragma once\n"),
         with(PUBLIC, "base/public.hpp", "#pragma once\n#include \"tunara/types/song.hpp\"\n"),
         "tunara/base/public.hpp:2 includes tunara/types/song.hpp of the higher layer types/"},
        {"a header in both trees", WITH_PUBLIC, with(PUBLIC, "base/text.hpp", "#pragma once\n"),
         "tunara/base/text.hpp is both a public header and one of the library"},
    };
    // As above, the status alone would not show which rule refused the pair, so the message is
    // checked with it.
    for (const auto& c : cases) {
        const auto result = check(c.tree, c.public_tree);
        EXPECT_EQ(result.status, 1) << c.name << "\n" << result.out << result.err;
        EXPECT_THAT(result.out, HasSubstr(c.says)) << c.name;
    }
}

// The checker must go on after its first finding, and count includes, not files: two files hold
// the three that go up.
TEST(IncludeChecker, CountsEveryIncludeThatGoesUp) {
    if (std::string(TUNARA_PYTHON).empty()) GTEST_SKIP() << "no Python";
    // Two includes go up from base/ here, one to console/ and one to services/. The include of the
    // file's own header does not count.
    Tree tree = with(SOUND, "base/text.cpp",
                     "#include \"tunara/base/text.hpp\"\n#include \"tunara/console/console.hpp\"\n"
                     "#include \"tunara/services/spotify/spotify.hpp\"\n");
    // Applied to the tree already changed, so both edits hold. It adds the third include, from
    // services/ to console/.
    tree = with(tree, "services/spotify/spotify.cpp",
                "#include \"tunara/services/spotify/spotify.hpp\"\n#include "
                "\"tunara/console/console.hpp\"\n");
    const auto result = check(tree);
    EXPECT_EQ(result.status, 1);
    // 2 from base/text.cpp and 1 from services/spotify/spotify.cpp make 3.
    EXPECT_THAT(result.out, HasSubstr("3 include(s) point to a higher layer"));
}

}  // namespace
}  // namespace tunara
