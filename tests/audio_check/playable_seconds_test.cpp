// The length of the audio really in a file, for files cut short at
// different points: a cut file keeps the header of the whole song, so any
// answer taken from a header says "whole".
#include "support/run_program.hpp"
#include "support/temp_home.hpp"
#include "tunara/media/audio_check/audio_check.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr double SECONDS = 6.0;

struct Container {
    std::string name;
    std::string extension;
    std::vector<std::string> codec;  // ffmpeg's words for it
};

std::vector<Container> containers() {
    return {
        {"mp3", "mp3", {"-c:a", "libmp3lame", "-b:a", "96k"}},
        {"flac", "flac", {"-c:a", "flac", "-sample_fmt", "s16"}},
        {"ogg", "ogg", {"-c:a", "libvorbis"}},
        {"opus", "opus", {"-c:a", "libopus", "-b:a", "64k"}},
        // The movie box in front, as conversions write it, and at the end.
        {"m4a_faststart", "m4a", {"-c:a", "aac", "-b:a", "96k", "-movflags", "+faststart"}},
        {"m4a", "m4a", {"-c:a", "aac", "-b:a", "96k", "-f", "ipod"}},
        {"wav", "wav", {"-c:a", "pcm_s16le"}},
    };
}

// A stereo tone of SECONDS with a cover picture and tags where the
// container takes them, as the pipeline's files have.
fs::path make_audio(const fs::path& folder, const Container& container) {
    const fs::path file = folder / (container.name + "." + container.extension);
    std::vector<std::string> args = {
        "-nostdin", "-v",    "error",     "-y",
        "-f",       "lavfi", "-i",        "sine=frequency=440:duration=" + std::to_string(SECONDS),
        "-ac",      "2",     "-metadata", "title=Tone"};
    args.insert(args.end(), container.codec.begin(), container.codec.end());
    args.push_back(file.string());
    const auto result = test::run_program("/usr/bin/ffmpeg", args);
    if (result.status != 0) throw std::runtime_error("ffmpeg failed: " + result.err);
    return file;
}

fs::path cut_copy(const fs::path& file, double share) {
    const fs::path cut = file.parent_path() / ("cut-" + file.filename().string());
    const std::string bytes = test::read_file(file);
    std::ofstream(cut, std::ios::binary)
        << bytes.substr(0, static_cast<std::size_t>(bytes.size() * share));
    return cut;
}

class PlayableSeconds : public ::testing::TestWithParam<Container> {
protected:
    test::TempDir folder_;
};

TEST_P(PlayableSeconds, WholeFileGivesItsLengthAndACutOneOnlyWhatRemains) {
    const fs::path file = make_audio(folder_.path(), GetParam());
    const auto whole = playable_seconds(file);
    ASSERT_TRUE(whole);
    EXPECT_NEAR(*whole, SECONDS, 0.1);

    for (const double share : {0.5, 0.9}) {
        SCOPED_TRACE(share);
        const auto cut = playable_seconds(cut_copy(file, share));
        ASSERT_TRUE(cut);
        // What is left of the audio, or nothing when the part that makes it
        // playable (the movie box at the end of an m4a) is gone.
        EXPECT_LT(*cut, SECONDS * share + 0.2);
        if (*cut > 0) {
            EXPECT_GT(*cut, SECONDS * share - 1.0);
        }
    }
    // Cut inside the first bytes: the header alone plays nothing.
    const auto stub = playable_seconds(cut_copy(file, 0.01));
    ASSERT_TRUE(stub);
    EXPECT_LT(*stub, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Containers, PlayableSeconds, ::testing::ValuesIn(containers()),
                         [](const auto& info) { return info.param.name; });

TEST(PlayableSecondsOfOtherFiles, EmptyIsNothingUnknownIsNoAnswerAndMissingIsAnError) {
    test::TempDir folder;
    std::ofstream(folder.path() / "empty.mp3");
    EXPECT_EQ(playable_seconds(folder.path() / "empty.mp3"), 0.0);
    std::ofstream(folder.path() / "notes.txt") << "not audio at all, but long enough to look at";
    EXPECT_EQ(playable_seconds(folder.path() / "notes.txt"), std::nullopt);
    try {
        (void)playable_seconds(folder.path() / "missing.mp3");
        FAIL() << "no error";
    } catch (const AudioCheckError& error) {
        EXPECT_THAT(error.what(), HasSubstr("No such file or directory"));
    }
}

}  // namespace
}  // namespace tunara
