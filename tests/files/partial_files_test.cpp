// The hidden partial files of every write: their names, the removal of
// those that ended runs left, and their way onto the final path.
#include "support/ended_process.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/partial_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Lists the names directly in the folder, hidden ones included. The iteration order of a directory
// is unspecified, so the names are sorted by byte value: a leading dot comes before letters, and
// capitals before small letters.
std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Asks twice for the same target, since two downloads may aim at one output at the same time. The
// name must also give back the process id, which is how leftovers are later told from files still
// being written.
TEST(PartialFiles, HiddenBesideTheOutputWithItsExtensionAndOwner) {
    const fs::path a = partial_path("/music/Artist - Title.mp3");
    const fs::path b = partial_path("/music/Artist - Title.mp3");
    EXPECT_EQ(a.parent_path(), fs::path("/music"));
    EXPECT_EQ(a.extension(), ".mp3");
    EXPECT_TRUE(a.filename().string().starts_with(".Artist - Title.tunara-"));
    EXPECT_EQ(partial_file_owner(a.filename().string()), static_cast<long>(::getpid()));
    // Two songs of one process never share one.
    EXPECT_NE(a, b);
}

TEST(PartialFiles, LongNamesAreCutToFitAtACharacterBoundary) {
    std::string stem;
    // 90 characters of 3 bytes each exceed the 255 bytes checked below even before the marker and
    // the extension are added, so the stem has to be cut.
    for (int i = 0; i < 90; ++i) stem += "\xE6\x97\xA5";  // 270 bytes
    const fs::path partial = partial_path(fs::path("/music") / (stem + ".flac"));
    const std::string name = partial.filename().string();
    EXPECT_LE(name.size(), 255U);
    EXPECT_EQ(partial.extension(), ".flac");
    EXPECT_EQ(partial_file_owner(name), static_cast<long>(::getpid()));
    // Whole characters only: the stem part is a run of complete 3-byte sequences.
    const std::string cut = name.substr(1, name.find(".tunara-") - 1);
    EXPECT_EQ(cut.size() % 3, 0U);
    // Together with the length check, being a byte prefix of the stem proves that the cut dropped
    // whole characters from the end and changed nothing else.
    EXPECT_EQ(stem.compare(0, cut.size(), cut), 0);
}

// A stem may itself contain ".tunara-": in the second case no number follows the first marker, and
// the owner 17 comes from the later one. The counter after the process id may be absent along with
// its dash, but a dash with nothing behind it is refused, and so is process id 0.
TEST(PartialFiles, OwnerIsReadFromPartialNamesOnly) {
    const std::pair<std::string, std::optional<long>> cases[] = {
        {".Title.tunara-4242-1.mp3", 4242},
        {".A.tunara-b.tunara-17-3.m4a", 17},
        {".Title.tunara-4242-1", 4242},
        {"Title.tunara-4242-1.mp3", std::nullopt},  // not hidden
        {".Title.tunara-4242.mp3", 4242},           // a retag copy of earlier versions
        {".Title.tunara-4242-.mp3", std::nullopt},
        {".Title.tunara-x-1.mp3", std::nullopt},
        {".Title.tunara-0-1.mp3", std::nullopt},
        {".Title.mp3.a1b2c3", std::nullopt},  // another writer's temporary file
        {".tunara-12-1.mp3", std::nullopt},   // no stem
    };
    for (const auto& [name, owner] : cases) {
        EXPECT_EQ(partial_file_owner(name), owner) << name;
    }
}

TEST(PartialFiles, LeftoversOfEndedRunsAreRemovedAndLiveOnesKept) {
    test::TempDir folder;
    const std::string mine = test::live_partial_name("Mine", ".mp3");
    const std::string stale = test::stale_partial_name("Old", ".mp3");
    // Besides the two partial files, an ordinary output and an unrelated hidden file are placed
    // here to show that neither is touched.
    for (const auto& name : {mine, stale, std::string("Old.mp3"), std::string(".hidden")}) {
        std::ofstream(folder.path() / name) << "x";
    }
    const auto removed = remove_stale_partial_files(folder.path());

    EXPECT_THAT(removed, ElementsAre(folder.path() / stale));
    // ".Mine" sorts before ".hidden" because capitals have lower byte values.
    EXPECT_THAT(files_in(folder.path()), ElementsAre(mine, ".hidden", "Old.mp3"));
    // A folder that does not exist gives an empty result instead of an exception.
    EXPECT_THAT(remove_stale_partial_files(folder.path() / "missing"), IsEmpty());
}

// Folders have their own clean-up call: it removes a stale folder with everything below it but
// leaves a stale partial file, which remove_stale_partial_files handles.
TEST(PartialFiles, StagingFoldersOfEndedRunsAreRemovedWithTheirContent) {
    test::TempDir folder;
    const std::string mine = test::live_partial_name("dist", "");
    const std::string stale = test::stale_partial_name("dist", "");
    const std::string stale_file = test::stale_partial_name("Old", ".mp3");
    for (const auto& name : {mine, stale, std::string("dist")}) {
        fs::create_directories(folder.path() / name / "assets");
        std::ofstream(folder.path() / name / "assets" / "app.js") << "x";
    }
    std::ofstream(folder.path() / stale_file) << "x";
    // A link named like a leftover is never followed into what it names.
    const std::string link = test::stale_partial_name("link", "");
    fs::create_directory_symlink(folder.path() / "dist", folder.path() / link);

    const auto removed = remove_stale_partial_folders(folder.path());

    EXPECT_THAT(removed, ::testing::UnorderedElementsAre(folder.path() / stale));
    EXPECT_THAT(files_in(folder.path()), ElementsAre(stale_file, mine, link, "dist"));
    // The link points at "dist", so the surviving file shows that the removal did not go through
    // it.
    EXPECT_TRUE(fs::exists(folder.path() / "dist" / "assets" / "app.js"));
}

TEST(PartialFiles, AnUnpublishedFileGoesAwayAndAPublishedOneReplacesTheTarget) {
    test::TempDir folder;
    const fs::path target = folder.path() / "Song.mp3";
    std::ofstream(target) << "old";
    {
        // Never published, so the end of this block must delete the file through the destructor.
        PartialFile dropped(partial_path(target));
        std::ofstream(dropped.path()) << "half";
    }
    {
        PartialFile kept(partial_path(target));
        // The stream is a temporary that closes at the end of this statement, so the content is
        // written out before publish moves the file into place.
        std::ofstream(kept.path()) << "new";
        kept.publish(target);
    }
    // One remaining name shows that both partial files are gone, the dropped and the published
    // one.
    EXPECT_THAT(files_in(folder.path()), ElementsAre("Song.mp3"));
    EXPECT_EQ(test::read_file(target), "new");
}

}  // namespace
}  // namespace tunara
