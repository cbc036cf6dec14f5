// The tag reader on damaged files: a user's music folder holds truncated,
// bit-flipped and mislabelled files, and a scan must get through them.

#include "metadata/tag_fixture.hpp"
#include "tunara/utils/metadata/metadata.hpp"

#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <random>

namespace tunara::test {
namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TagReaderRobustness : public testing::TestWithParam<std::string> {
protected:
    TempDir folder;
    CoverHost cover;
};

// Every damaged copy gives a map, nothing, or a MetadataError, and never
// crashes or hangs (the ASan build runs this too).
TEST_P(TagReaderRobustness, DamagedCopiesGiveAMapOrAnError) {
    const std::string& encoding = GetParam();
    const auto file = tag_test_audio(folder.path(), encoding);
    Song song = tagged_song(cover.url("/cover.jpg"));
    song.lyrics = "[00:01.50]First line\n[01:02.50]Second line";
    embed_metadata(file, song);
    const std::string original = read_all(file);
    ASSERT_FALSE(original.empty());

    std::mt19937 random(7);
    const auto damaged = folder.path() / ("damaged." + encoding);
    int maps = 0;
    for (int round = 0; round < 200; ++round) {
        std::string bytes = original;
        if (round % 2 == 0) {
            bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random));
        } else {
            // The tags sit near the start of every container written here.
            const std::size_t span = std::min<std::size_t>(bytes.size(), 4096);
            for (int flip = 0; flip < 1 + round % 8; ++flip) {
                const std::size_t at = std::uniform_int_distribution<std::size_t>(0, span - 1)(random);
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (round % 8)));
            }
        }
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
        try {
            if (auto values = get_file_metadata(damaged)) {
                ++maps;
                EXPECT_TRUE((*values)["artists"].is_array());
            }
        } catch (const MetadataError& error) {
            EXPECT_NE(std::string(error.what()).find(damaged.string()), std::string::npos) << error.what();
        }
    }
    RecordProperty("maps", maps);
}

INSTANTIATE_TEST_SUITE_P(Containers, TagReaderRobustness,
                         testing::Values("mp3", "m4a", "flac", "ogg", "opus", "wav"));

// A file whose extension lies about its content.
TEST(TagReaderMislabelled, OtherContainerUnderTheWrongName) {
    TempDir folder;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"flac", "mp3"}, {"mp3", "m4a"}, {"ogg", "flac"}, {"m4a", "opus"}, {"wav", "ogg"}, {"opus", "wav"}};
    for (const auto& [real, named] : cases) {
        const auto file = tag_test_audio(folder.path(), real);
        const auto renamed = folder.path() / ("renamed." + named);
        std::filesystem::rename(file, renamed);
        try {
            (void)get_file_metadata(renamed);
        } catch (const MetadataError& error) {
            EXPECT_NE(std::string(error.what()).find(renamed.string()), std::string::npos) << error.what();
        }
    }
}

// An MP4 file whose chunk offset table claims more entries than its atom
// holds. The tag library rewrites every claimed entry when the tags grow:
// a count of 2^32 - 1 wrote gigabytes into the file until the disk was
// full. Such a file is refused as it is.
TEST(TagWriterDamaged, OffsetTableLongerThanItsAtomLeavesTheFileAlone) {
    TempDir folder;
    CoverHost cover;
    for (const std::uint32_t count : {0xFFFFFFFFu, 100000u}) {
        SCOPED_TRACE(count);
        const auto file = tag_test_audio(folder.path(), "m4a");
        std::string bytes = read_all(file);
        const auto table = bytes.find("stco");
        ASSERT_NE(table, std::string::npos);
        // After the name: a version byte, three flag bytes, then the count.
        for (int i = 0; i < 4; ++i) bytes[table + 8 + i] = static_cast<char>(count >> (24 - 8 * i));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

        try {
            embed_metadata(file, tagged_song(cover.url("/cover.jpg")));
            ADD_FAILURE() << "the tags were written";
        } catch (const MetadataError& error) {
            // "Unable to load file.", caused by an error that names the file.
            try {
                std::rethrow_if_nested(error);
                ADD_FAILURE() << "no cause: " << error.what();
            } catch (const MetadataError& cause) {
                EXPECT_NE(std::string(cause.what()).find(file.string()), std::string::npos)
                    << cause.what();
            }
        }
        EXPECT_EQ(read_all(file), bytes);
    }
}

}  // namespace
}  // namespace tunara::test
