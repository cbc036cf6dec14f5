#include "support/ended_process.hpp"
#include "support/expect_error.hpp"
#include "support/fake_github.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/files.hpp"
#include "tunara/config/config.hpp"
#include "tunara/web/files/github_dir.hpp"
#include "tunara/web/files/web_interface.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::FakeGitHub;
using test::read_file;
using ::testing::ElementsAre;

constexpr std::string_view REPO_DIST = "https://github.com/tunara/web-ui/tree/master/dist";
constexpr std::string_view CACHED =
    "INFO: Using cached web app. To update use the `--force-update-gui` flag.";

// The settings that choose the interface; the rest keep their defaults.
struct Choice {
    bool force_update_gui = false;
    std::optional<std::string> web_gui_repo{};
    std::optional<std::string> web_gui_location{};
};

WebOptions web(const Choice& choice) {
    WebOptions options;
    options.force_update_gui = choice.force_update_gui;
    options.web_gui_repo = choice.web_gui_repo;
    options.web_gui_location = choice.web_gui_location;
    return options;
}

void put(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    write_file_atomically(path, text);
}

// A fresh per-user folder, an interface bundled with the build (a fixture
// folder holding dist/) and a GitHub repository with another interface.
class WebInterfaceTest : public ::testing::Test {
protected:
    WebInterfaceTest() {
        put(bundled_.path() / "dist" / "index.html", "bundled page");
        put(bundled_.path() / "dist" / "assets" / "app.js", "bundled script");
        put(repo_.path() / "dist" / "index.html", "fetched page");
        github_.serve_repository("tunara/web-ui", "master", repo_.path());
        dist_ = get_web_ui_path() / "dist";
    }

    [[nodiscard]] WebInterfaceSource bundled() const { return {.bundled_folder = bundled_.path()}; }

    test::TempHome home_;
    test::TempDir bundled_;
    test::TempDir repo_;
    FakeGitHub github_;
    fs::path dist_;
};

TEST_F(WebInterfaceTest, CopiesTheBundledInterfaceOnTheFirstStartAndKeepsItAfterwards) {
    {
        test::LogCapture log("tunara", logging::INFO);
        const fs::path served = prepare_web_interface(WebOptions{}, bundled());
        EXPECT_EQ(served, fs::canonical(dist_));
        EXPECT_THAT(log.lines(), ElementsAre("INFO: Updating web app from " +
                                             (bundled_.path() / "dist").string()));
    }
    EXPECT_EQ(read_file(dist_ / "index.html"), "bundled page");
    EXPECT_EQ(read_file(dist_ / "assets" / "app.js"), "bundled script");

    // The second start serves the copy as it is.
    put(bundled_.path() / "dist" / "index.html", "a newer bundled page");
    {
        test::LogCapture log("tunara", logging::INFO);
        EXPECT_EQ(prepare_web_interface(WebOptions{}, bundled()), fs::canonical(dist_));
        EXPECT_THAT(log.lines(), ElementsAre(CACHED));
    }
    EXPECT_EQ(read_file(dist_ / "index.html"), "bundled page");

    // A forced update replaces the copy as a whole, leaving nothing beside it.
    put(dist_ / "stale.js", "from an older interface");
    fs::remove_all(bundled_.path() / "dist" / "assets");
    EXPECT_EQ(prepare_web_interface(web({.force_update_gui = true}), bundled()),
              fs::canonical(dist_));
    EXPECT_EQ(read_file(dist_ / "index.html"), "a newer bundled page");
    EXPECT_FALSE(fs::exists(dist_ / "stale.js"));
    EXPECT_FALSE(fs::exists(dist_ / "assets"));
    // Neither the copy in the making nor the replaced one stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(get_web_ui_path()), fs::directory_iterator()),
              1);
    EXPECT_EQ(github_.requests().size(), 0U);
}

TEST_F(WebInterfaceTest, ACopyThatWasKilledHalfWayIsClearedByTheNextOne) {
    const fs::path killed = get_web_ui_path() / test::stale_partial_name("dist", "");
    const fs::path running = get_web_ui_path() / test::live_partial_name("dist", "");
    put(killed / "index.html", "half a copy");
    put(running / "index.html", "another start copying right now");

    prepare_web_interface(WebOptions{}, bundled());

    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(running / "index.html"));
    EXPECT_EQ(read_file(dist_ / "index.html"), "bundled page");
}

TEST_F(WebInterfaceTest, AGitHubSourceIsFetchedInsteadOfTheBundledOne) {
    // The build's link, then --web-gui-repo over it.
    WebInterfaceSource source = bundled();
    source.github_url = REPO_DIST;
    {
        test::LogCapture log("tunara", logging::INFO);
        prepare_web_interface(WebOptions{}, source);
        EXPECT_THAT(log.lines(),
                    ElementsAre("INFO: Updating web app from " + std::string(REPO_DIST)));
    }
    EXPECT_EQ(read_file(dist_ / "index.html"), "fetched page");

    put(repo_.path() / "other" / "dist" / "index.html", "other page");
    const std::string other = "https://github.com/tunara/web-ui/tree/master/other";
    EXPECT_EQ(
        prepare_web_interface(web({.force_update_gui = true, .web_gui_repo = other}), bundled()),
        fs::canonical(dist_));
    // Fetched files land under their repository paths; dist is what is served.
    EXPECT_EQ(read_file(get_web_ui_path() / "other" / "dist" / "index.html"), "other page");
    EXPECT_EQ(read_file(dist_ / "index.html"), "fetched page");
}

TEST_F(WebInterfaceTest, ALocationWinsOverAMissingCacheAndAForcedUpdate) {
    test::TempDir own;
    put(own.path() / "index.html", "my own page");
    const fs::path link = own.path().parent_path() / (own.path().filename().string() + "-link");
    fs::create_directory_symlink(own.path(), link);
    test::LogCapture log("tunara", logging::INFO);

    const WebOptions options = web({.force_update_gui = true,
                                    .web_gui_repo = std::string(REPO_DIST),
                                    .web_gui_location = link.string()});
    EXPECT_EQ(prepare_web_interface(options, bundled()), fs::canonical(own.path()));

    EXPECT_THAT(log.lines(), ElementsAre("INFO: Using custom web app location: " +
                                         fs::canonical(own.path()).string()));
    EXPECT_FALSE(fs::exists(dist_));
    EXPECT_EQ(github_.requests().size(), 0U);
    fs::remove(link);
}

TEST_F(WebInterfaceTest, AnEmptyLocationServesTheCacheAndAMissingFolderEndsTheStart) {
    const std::string missing =
        "The web interface folder " + dist_.string() +
        " does not exist. Fetch the interface again with --force-update-gui, or give a folder "
        "with --web-gui-location.";
    {
        // Neither absent nor set: nothing is copied.
        test::LogCapture log("tunara", logging::INFO);
        EXPECT_ERROR(prepare_web_interface(web({.web_gui_location = ""}), bundled()), WebFilesError,
                     missing);
        EXPECT_THAT(log.lines(), ElementsAre(CACHED));
    }
    put(dist_ / "index.html", "cached page");
    EXPECT_EQ(
        prepare_web_interface(web({.force_update_gui = true, .web_gui_location = ""}), bundled()),
        fs::canonical(dist_));
    EXPECT_EQ(read_file(dist_ / "index.html"), "cached page");

    EXPECT_ERROR(prepare_web_interface(web({.web_gui_location = "/no/such/folder"}), bundled()),
                 WebFilesError,
                 "The web interface folder /no/such/folder does not exist. Fetch the interface "
                 "again with --force-update-gui, or give a folder with --web-gui-location.");
}

TEST_F(WebInterfaceTest, ARateLimitKeepsTheCacheOrEndsAStartWithoutOne) {
    github_.route("GET", "/repos/tunara/web-ui/contents/dist",
                  [](const test::FakeRequest&) { return FakeGitHub::rate_limited(403); });
    const WebOptions options = web({.web_gui_repo = std::string(REPO_DIST)});
    test::LogCapture log("tunara");
    EXPECT_ERROR(prepare_web_interface(options, bundled()), WebFilesError,
                 "The web interface folder " + dist_.string() +
                     " does not exist. Fetch the interface again with --force-update-gui, or "
                     "give a folder with --web-gui-location.");

    put(dist_ / "index.html", "cached page");
    WebOptions forced = options;
    forced.force_update_gui = true;
    EXPECT_EQ(prepare_web_interface(forced, bundled()), fs::canonical(dist_));
    EXPECT_EQ(read_file(dist_ / "index.html"), "cached page");
}

TEST_F(WebInterfaceTest, AMissingBundleIsReportedAndKeepsTheCache) {
    put(dist_ / "index.html", "cached page");
    const WebInterfaceSource gone{.bundled_folder = bundled_.path() / "gone"};
    EXPECT_ERROR(prepare_web_interface(web({.force_update_gui = true}), gone), WebFilesError,
                 "The web interface bundled with this build is missing: " +
                     (bundled_.path() / "gone" / "dist").string() +
                     " does not exist. Reinstall tunara, or serve a folder of your own with "
                     "--web-gui-location.");
    EXPECT_EQ(read_file(dist_ / "index.html"), "cached page");
}

TEST(WebInterfaceSource, ThisBuildBundlesItsInterface) {
    const WebInterfaceSource source = default_web_interface_source();
    EXPECT_EQ(source.github_url, "");
    EXPECT_TRUE(fs::is_regular_file(source.bundled_folder / "dist" / "index.html"))
        << source.bundled_folder;
}

}  // namespace
}  // namespace tunara
