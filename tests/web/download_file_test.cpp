#include "support/temp_home.hpp"
#include "tunara/config/config.hpp"
#include "tunara/web/api/download_file.hpp"
#include "tunara/web/api/sessions.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace tunara {
namespace {

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class DownloadFile : public ::testing::Test {
protected:
    DownloadFile() {
        write(mine / "A - B.mp3", "mine");
        write(mine / "sub" / "C - D.mp3", "mine too");
        write(other / "E - F.mp3", "not mine");
        write(sibling / "G - H.mp3", "not mine either");
        write(home.path() / "outside.mp3", "outside");
        fs::create_symlink(home.path() / "outside.mp3", mine / "link.mp3");
        fs::create_symlink(other, mine / "other-link");
        fs::create_symlink(mine / "A - B.mp3", mine / "inner-link.mp3");
    }

    ApiResult<fs::path> fetch(const std::string& path) const {
        return resolve_download_file(path, session_folder("tab1"), "mp3");
    }

    test::TempHome home;
    const fs::path mine = session_folder("tab1");
    const fs::path other = session_folder("tab2");
    const fs::path sibling = session_folder("tab1x");
};

TEST_F(DownloadFile, FilesOfTheClientsFolderInItsFormatAreServed) {
    const fs::path canonical = fs::canonical(mine);
    EXPECT_EQ(fetch((mine / "A - B.mp3").string()), ApiResult<fs::path>(canonical / "A - B.mp3"));
    EXPECT_EQ(fetch((mine / "sub" / ".." / "sub" / "C - D.mp3").string()),
              ApiResult<fs::path>(canonical / "sub" / "C - D.mp3"));
    // A link that stays inside is served as the file it leads to.
    EXPECT_EQ(fetch((mine / "inner-link.mp3").string()),
              ApiResult<fs::path>(canonical / "A - B.mp3"));
}

TEST_F(DownloadFile, EveryPathOutsideTheClientsFolderIsRefused) {
    using namespace std::string_literals;
    const std::string m = mine.string();
    const std::string refused[] = {
        m + "/../tab2/E - F.mp3",  // another client's folder
        other.string() + "/E - F.mp3",
        sibling.string() + "/G - H.mp3",  // a folder whose name starts with the id
        m + "/../../../../outside.mp3",
        m + "/sub/../../tab2/E - F.mp3",
        (home.path() / "outside.mp3").string(),  // absolute, elsewhere
        "/etc/passwd",
        "outside.mp3",                 // relative: from the working folder
        m + "/link.mp3",               // a link that leads out
        m + "/other-link/E - F.mp3",   // a folder link that leads out
        m + "/%2e%2e/tab2/E - F.mp3",  // dots still percent-encoded
        m + "/%2E%2E%2Ftab2%2FE - F.mp3",
        m + "%2f..%2ftab2/E - F.mp3",
        m + "/%252e%252e/tab2/E - F.mp3",
        m + "/A - B.flac",  // another extension
        m + "/A - B.mp3.txt",
        m + "/A - Bmp3",
        m,
        m + "/A - B.mp3\0/../../tab2/E - F.mp3"s,  // NUL
        m + "/A - B.mp3\0"s,
        "",
    };
    for (const auto& path : refused) {
        EXPECT_EQ(fetch(path), ApiResult<fs::path>(ApiRefusal{400, "Invalid download path."}))
            << path;
    }
}

TEST_F(DownloadFile, AMissingFileInsideIsAServerError) {
    const auto answer = fetch((mine / "gone.mp3").string());
    const auto* refusal = std::get_if<ApiRefusal>(&answer);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->status, 500);
}

TEST(TemplateFolder, IsTheFixedPartUpToItsLastSlash) {
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(template_folder("/music/{artist}/{title}.{output-ext}"), fs::path("/music"));
    EXPECT_EQ(template_folder("/music/x-{title}.{output-ext}"), fs::path("/music"));
    EXPECT_EQ(template_folder("/music/a/../b/{title}"), fs::path("/music/b"));
    EXPECT_EQ(template_folder("{artists} - {title}.{output-ext}"), cwd);
    EXPECT_EQ(template_folder("songs/{title}.{output-ext}"), cwd / "songs");
    EXPECT_EQ(template_folder("/music/"), fs::path("/music"));
}

TEST(AllowedDownloadFolder, TheSessionFolderOrTheOutputFolder) {
    const test::TempHome home;
    DownloaderOptions settings = DOWNLOADER_OPTIONS();
    settings.output = "/music/{artist}/{title}.{output-ext}";
    EXPECT_EQ(allowed_download_folder("tab1", settings, false), session_folder("tab1"));
    EXPECT_EQ(allowed_download_folder("tab1", settings, true), fs::path("/music"));
}

}  // namespace
}  // namespace tunara
