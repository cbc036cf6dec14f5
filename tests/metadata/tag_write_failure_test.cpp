// Tag writes that do not reach the disk fail with the cause: the tag
// library itself reports a save onto a full disk as a success.
#include "metadata/tag_fixture.hpp"
#include "support/small_disk.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(TagWriteOnAFullDisk, FailsWithTheCauseInEveryContainer) {
    for (const std::string encoding : {"mp3", "m4a", "flac", "ogg", "opus", "wav"}) {
        SCOPED_TRACE(encoding);
        const auto disk = test::SmallDisk::make(260);
        if (!disk) GTEST_SKIP() << "this machine allows no small file system (unshare, nsenter)";
        const fs::path file = test::tag_test_audio(disk->seen_here(disk->path()), encoding);
        // Lyrics larger than the room left make every tag outgrow the disk.
        Song song = test::tagged_song("");
        song.cover_url.reset();
        song.lyrics = std::string(300 * 1024, 'l');
        try {
            embed_metadata(file, song, "/", /*skip_album_art=*/true);
            ADD_FAILURE() << "the tags were saved onto a full disk";
        } catch (const MetadataError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Could not save the tags of " + file.string() +
                                                ": No space left on device."));
        }
    }
}

}  // namespace
}  // namespace tunara
