// The tag reader on damaged files: a user's music folder holds truncated,
// bit-flipped and mislabelled files, and a scan must get through them.

#include "metadata/tag_fixture.hpp"
#include "tunara/utils/metadata/metadata.hpp"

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

}  // namespace
}  // namespace tunara::test
