// The tag reader on damaged files: a user's music folder holds truncated,
// bit-flipped and mislabelled files, and a scan must get through them.

#include "metadata/tag_fixture.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>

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

// MP4 files whose sizes and counts claim more than the file holds. The tag
// library trusts them when the tags change: it rewrote every entry that a
// chunk offset table counted (a count of 2^32 - 1 wrote gigabytes into the
// file until the disk was full), and padded the tags to the 1 GB that an
// "ilst" box claimed in a file of 40 bytes. Such a file is refused as it is.
TEST(TagWriterDamaged, Mp4SizesBeyondTheFileLeaveTheFileAlone) {
    TempDir folder;
    CoverHost cover;
    const auto tone = read_all(tag_test_audio(folder.path(), "m4a"));
    const auto with_offset_count = [&](std::uint32_t count) {
        std::string bytes = tone;
        // After the name: a version byte, three flag bytes, then the count.
        const auto at = bytes.find("stco") + 8;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(count >> (24 - 8 * i));
        return bytes;
    };
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"offset table of 2^32 - 1 entries", with_offset_count(0xFFFFFFFFu)},
        {"offset table of 100000 entries", with_offset_count(100000u)},
        {"boxes past their parents",
         "\0\0\0\x1cmoov\0\0\x01\xccudta\0\0\x01\xc4meta\x45\x3d\x01\x97ilstHaHa\0\0\0\x01"s},
        // Where the new tags go, so that the library read its count from them.
        {"offset table first in moov", "\0\0\0\0moov\0\0\0\0co64met\0\0\0\0\0"s},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto file = folder.path() / "damaged.m4a";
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
