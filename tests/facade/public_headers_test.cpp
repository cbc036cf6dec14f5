// The public headers stand on their own: each compiles with nothing but
// include/ and the generated version header on the include path, and none
// reaches a header of the library's dependencies (only the C and C++
// standard libraries), so that a program built against the installed
// library needs nothing else.

#include "support/run_program.hpp"
#include "support/temp_home.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tunara {
namespace {

namespace fs = std::filesystem;

const fs::path INCLUDE = fs::path(TUNARA_SOURCE_DIR) / "include";
const fs::path GENERATED = fs::path(TUNARA_BUILD_DIR) / "generated";
// The one header for programs that run Boost.Asio themselves.
const std::string OPT_IN = "tunara/facade/asio_event_loop.hpp";

std::vector<std::string> public_headers() {
    std::vector<std::string> headers{"tunara/version.hpp"};
    for (const auto& entry : fs::recursive_directory_iterator(INCLUDE)) {
        if (entry.path().extension() != ".hpp") continue;
        const std::string name = fs::relative(entry.path(), INCLUDE).generic_string();
        if (name != OPT_IN) headers.push_back(name);
    }
    std::sort(headers.begin(), headers.end());
    return headers;
}

// Whether a header belongs to the public headers or to the C and C++
// standard libraries (libstdc++'s folders hold "c++"; the C library's lie
// directly in the system folder or in its kernel and machine folders).
bool allowed(const fs::path& header) {
    const std::string text = header.lexically_normal().generic_string();
    for (const fs::path& own : {INCLUDE, GENERATED}) {
        if (text.starts_with(own.lexically_normal().generic_string() + "/")) return true;
    }
    if (text.find("/c++/") != std::string::npos || text.starts_with("/usr/lib/gcc/")) return true;
    if (!text.starts_with("/usr/include/")) return false;
    fs::path rest = fs::path(text).lexically_relative("/usr/include");
    auto part = rest.begin();
    if (std::distance(rest.begin(), rest.end()) == 1) return true;  // <stdio.h>
    std::string folder = part->string();
    if (folder.find("-linux-gnu") != std::string::npos) {
        ++part;
        if (std::next(part) == rest.end()) return true;
        folder = part->string();
    }
    static const std::set<std::string> C_LIBRARY = {"bits", "sys",         "gnu",
                                                    "asm",  "asm-generic", "linux"};
    return C_LIBRARY.contains(folder);
}

std::vector<std::string> dependencies(const std::string& make_rule) {
    std::vector<std::string> found;
    std::istringstream words(make_rule);
    for (std::string word; words >> word;) {
        if (word == "\\" || word.ends_with(":")) continue;
        found.push_back(word);
    }
    return found;
}

TEST(PublicHeaders, EachCompilesAloneAndReachesNoDependencyHeader) {
    const test::TempDir dir;
    const auto headers = public_headers();
    ASSERT_GT(headers.size(), 5u);
    for (const std::string& header : headers) {
        const fs::path unit = dir.path() / "unit.cpp";
        std::ofstream(unit) << "#include <" << header << ">\n";
        const std::vector<std::string> flags = {"-std=c++20",
                                                "-Wall",
                                                "-Wextra",
                                                "-Werror",
                                                "-I" + INCLUDE.string(),
                                                "-I" + GENERATED.string()};
        auto args = flags;
        args.insert(args.end(), {"-fsyntax-only", unit.string()});
        const auto compiled = test::run_program(TUNARA_CXX_COMPILER, args);
        EXPECT_EQ(compiled.status, 0) << header << "\n" << compiled.err;

        args = flags;
        args.insert(args.end(), {"-M", unit.string()});
        const auto listed = test::run_program(TUNARA_CXX_COMPILER, args);
        ASSERT_EQ(listed.status, 0) << header << "\n" << listed.err;
        for (const std::string& reached : dependencies(listed.out)) {
            if (reached == unit.string()) continue;
            EXPECT_TRUE(allowed(reached)) << header << " reaches " << reached;
        }
    }
}

TEST(PublicHeaders, TheCheckTellsADependencyHeaderFromTheStandardOnes) {
    for (const char* path : {"/usr/include/c++/12/vector", "/usr/include/stdio.h",
                             "/usr/include/x86_64-linux-gnu/bits/types.h",
                             "/usr/include/x86_64-linux-gnu/c++/12/bits/c++config.h"}) {
        EXPECT_TRUE(allowed(path)) << path;
    }
    for (const char* path :
         {"/usr/include/boost/asio/io_context.hpp", "/usr/include/nlohmann/json_fwd.hpp",
          "/usr/include/x86_64-linux-gnu/curl/curl.h", "/usr/include/taglib/tag.h",
          "/usr/local/include/fmt/core.h"}) {
        EXPECT_FALSE(allowed(path)) << path;
    }
    EXPECT_TRUE(allowed(INCLUDE / "tunara/types/song.hpp"));
    EXPECT_FALSE(allowed(fs::path(TUNARA_SOURCE_DIR) / "src/tunara/base/json.hpp"));
}

}  // namespace
}  // namespace tunara
