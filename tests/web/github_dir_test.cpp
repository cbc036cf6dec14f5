#include "support/expect_error.hpp"
#include "support/fake_github.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/files.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/web/files/github_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::FakeGitHub;
using test::FakeResponse;
using test::read_file;
using ::testing::ElementsAre;

constexpr std::string_view DIST = "https://github.com/tunara/web-ui/tree/master/dist";

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    write_file_atomically(path, text);
}

// The interface repository: dist with a page, and a subfolder with a
// subfolder of its own.
class GitHubDirTest : public ::testing::Test {
protected:
    GitHubDirTest() {
        put(repo_.path() / "dist" / "index.html", "<html>tunara</html>");
        put(repo_.path() / "dist" / "assets" / "app.js", "export const app = 1;");
        put(repo_.path() / "dist" / "assets" / "icons" / "logo.svg", "<svg/>");
        put(repo_.path() / "README.md", "not served");
        github_.serve_repository("tunara/web-ui", "master", repo_.path());
    }

    // Answers the listing of dist with these entries instead.
    void list_dist(nlohmann::json entries) {
        github_.route("GET", "/repos/tunara/web-ui/contents/dist",
                      [entries](const test::FakeRequest&) { return FakeResponse::json(entries); });
    }
    nlohmann::json entry(const std::string& path, bool folder = false) const {
        return FakeGitHub::entry("tunara/web-ui", "master", path, folder);
    }

    test::TempDir repo_;
    test::TempDir out_;
    FakeGitHub github_;
};

TEST(CreateGithubUrl, TurnsFolderLinksIntoContentsRequestsAndRefusesTheRest) {
    const std::string api = endpoint_url(Endpoint::github_api);
    struct Case {
        std::string link;
        std::string request;  // empty: the error
        std::string error{};
    };
    const std::string repo_page =
        "The given URL is a GitHub repo. Please use 'git clone' to download it.";
    const std::string not_github = "The given url is not a valid GitHub url";
    const std::vector<Case> cases = {
        {std::string(DIST), api + "/repos/tunara/web-ui/contents/dist?ref=master"},
        {"https://github.com/o/r/blob/main/dist/index.html",
         api + "/repos/o/r/contents/dist/index.html?ref=main"},
        {"https://github.com/o/r/tree/master/a/b/c", api + "/repos/o/r/contents/a/b/c?ref=master"},
        // A branch name is cut at its first slash.
        {"https://github.com/o/r/tree/feature/x/dist",
         api + "/repos/o/r/contents/x/dist?ref=feature"},
        {"https://github.com/o/r/tree/master/", api + "/repos/o/r/contents/?ref=master"},
        {"https://github.com/tunara/webui", "", repo_page},
        {"https://github.com/tunara-music/WebUI2", "", repo_page},
        {"https://github.com/a/b", "", repo_page},
        {"https://github.com/" + std::string(39, 'a') + "/x", "", repo_page},
        // Pages that the repository test does not take, and that name no branch.
        {"https://github.com/" + std::string(40, 'a') + "/x", "", not_github},
        {"https://github.com/tunara/web-ui", "", not_github},  // a hyphen in the name
        {"https://github.com/Tunara/webui", "", not_github},   // case-sensitive owner
        {"https://github.com/-tunara/webui", "", not_github},
        {"https://github.com/tu--nara/webui", "", not_github},
        {"https://github.com/tunara/webui/", "", not_github},
        {"http://github.com/tunara/webui", "", not_github},
        {"https://github.com/o/r/tree/master", "", not_github},  // no "/" after the branch
        {"https://github.com/o/r/tree//dist", "", not_github},
        {"", "", not_github},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        if (c.request.empty()) {
            EXPECT_ERROR(create_github_url(c.link), WebFilesError, c.error);
        } else {
            EXPECT_EQ(create_github_url(c.link), c.request);
        }
    }
}

TEST_F(GitHubDirTest, CopiesAFolderWithItsSubfoldersUnderTheirRepositoryPaths) {
    put(out_.path() / "dist" / "index.html", "old page");
    put(out_.path() / "dist" / "kept.txt", "a file the repository lacks");

    download_github_dir(DIST, out_.path());

    EXPECT_EQ(read_file(out_.path() / "dist" / "index.html"), "<html>tunara</html>");
    EXPECT_EQ(read_file(out_.path() / "dist" / "assets" / "app.js"), "export const app = 1;");
    EXPECT_EQ(read_file(out_.path() / "dist" / "assets" / "icons" / "logo.svg"), "<svg/>");
    EXPECT_EQ(read_file(out_.path() / "dist" / "kept.txt"), "a file the repository lacks");
    EXPECT_FALSE(fs::exists(out_.path() / "README.md"));

    // Subfolders are listed through their web links; files come from the raw host.
    EXPECT_EQ(github_.count("GET", "/repos/tunara/web-ui/contents/"), 3U);
    EXPECT_EQ(github_.count("GET", "/raw/tunara/web-ui/master/dist/"), 3U);
    for (const auto& request : github_.requests()) {
        EXPECT_EQ(request.header("User-Agent").value_or(""), "tunara/4.2.10") << request.target;
    }
}

TEST_F(GitHubDirTest, AFileLinkCopiesThatFileAlone) {
    download_github_dir("https://github.com/tunara/web-ui/blob/master/dist/index.html",
                        out_.path() / "new" / "folder");
    EXPECT_EQ(read_file(out_.path() / "new" / "folder" / "dist" / "index.html"),
              "<html>tunara</html>");
    EXPECT_FALSE(fs::exists(out_.path() / "new" / "folder" / "dist" / "assets"));
}

TEST_F(GitHubDirTest, PassesOverEntriesWhoseTargetLeavesTheFolder) {
    // The output lies one level down, so that an escape lands in a folder
    // the test owns.
    const fs::path output = out_.path() / "web-ui";
    test::TempDir elsewhere;
    fs::create_directories(output / "dist");
    fs::create_directory_symlink(elsewhere.path(), output / "dist" / "link");

    // Each escaping entry downloads a real file, so that a write would show.
    auto escaping = [&](const std::string& path) {
        nlohmann::json e = entry("dist/index.html");
        e["path"] = path;
        return e;
    };
    list_dist({escaping("../escape.html"), escaping("dist/../../escape.html"),
               escaping((elsewhere.path() / "absolute.html").string()),
               escaping("dist/link/through-link.html"), escaping(""), entry("dist/index.html")});

    download_github_dir(DIST, output);

    EXPECT_EQ(read_file(output / "dist" / "index.html"), "<html>tunara</html>");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_FALSE(fs::exists(out_.path() / "escape.html"));
    EXPECT_EQ(github_.count("GET", "/raw/"), 1U);
}

TEST_F(GitHubDirTest, ARateLimitLogsItsLineAndWritesNothing) {
    github_.route("GET", "/repos/tunara/web-ui/contents/dist",
                  [](const test::FakeRequest&) { return FakeGitHub::rate_limited(403); });
    test::LogCapture log("tunara");
    const fs::path output = out_.path() / "web-ui";

    download_github_dir(DIST, output);

    EXPECT_THAT(log.lines(),
                ElementsAre("ERROR: You have been rate limited by Github API attempting to update "
                            "web client.Proceeding with cached web client. Please try again "
                            "later.See https://docs.github.com/rest/overview/"
                            "rate-limits-for-the-rest-api"));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(github_.count("GET", "/raw/"), 0U);
}

TEST_F(GitHubDirTest, ErrorAnswersAndFailedFilesEndTheCopyAndKeepGoodFiles) {
    EXPECT_ERROR(
        download_github_dir("https://github.com/tunara/web-ui/tree/master/missing", out_.path()),
        WebFilesError,
        "GitHub cannot list the web interface folder "
        "https://github.com/tunara/web-ui/tree/master/missing (status 404: Not Found). "
        "Check that the link names a folder of a public repository.");
    EXPECT_TRUE(fs::is_empty(out_.path()));

    // A file whose download fails never replaces the one already there.
    put(out_.path() / "dist" / "index.html", "good page");
    github_.route("GET", "/raw/tunara/web-ui/master/dist/index.html", [](const test::FakeRequest&) {
        return FakeResponse::text("404: Not Found", 404);
    });
    EXPECT_ERROR(download_github_dir(DIST, out_.path()), WebFilesError,
                 "Cannot fetch the web interface file dist/index.html from " + github_.raw_base() +
                     "/tunara/web-ui/master/dist/index.html (status 404). "
                     "Try again later.");
    EXPECT_EQ(read_file(out_.path() / "dist" / "index.html"), "good page");

    github_.stop();
    EXPECT_THROW(download_github_dir(DIST, out_.path()), HttpError);
}

TEST_F(GitHubDirTest, AFolderLinkBackToItselfIsListedOnce) {
    list_dist({entry("dist/index.html"), entry("dist", true)});
    download_github_dir(DIST, out_.path());
    EXPECT_EQ(read_file(out_.path() / "dist" / "index.html"), "<html>tunara</html>");
    EXPECT_EQ(github_.count("GET", "/repos/"), 1U);
}

}  // namespace
}  // namespace tunara
