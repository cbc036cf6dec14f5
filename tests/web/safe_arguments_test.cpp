#include "tunara/web/api/safe_arguments.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunara {
namespace {

using ::testing::HasSubstr;

struct Case {
    const char* args;
    const char* named;  // nullptr: allowed; else the word the refusal names
};

TEST(SafeArguments, ExtractionArguments) {
    const Case cases[] = {
        {"", nullptr},
        {"-f bestaudio", nullptr},
        {"--format=bestaudio[ext=m4a]/bestaudio", nullptr},
        {"-S abr,ext --format-sort-force", nullptr},
        {"--limit-rate 50K --retries 10 --fragment-retries=3 -4", nullptr},
        // A value is the next word whatever it looks like, as the program reads it.
        {"-f --exec", nullptr},
        {"--exec 'rm -rf ~'", "--exec"},
        {"--exec-before-download id", "--exec-before-download"},
        {"--exe id", "--exe"},  // abbreviations are refused, not guessed
        {"-o /tmp/%(title)s", "-o"},
        {"--output=/tmp/x", "--output=/tmp/x"},
        {"--config-locations /tmp/evil.conf", "--config-locations"},
        {"--cookies /etc/passwd", "--cookies"},
        {"--load-info-json x.json", "--load-info-json"},
        {"--batch-file urls.txt", "--batch-file"},
        {"-a urls.txt", "-a"},
        {"--netrc-cmd id", "--netrc-cmd"},
        {"--postprocessor-args 'ffmpeg:-i /etc/passwd'", "--postprocessor-args"},
        {"https://example.org/other", "https://example.org/other"},
        {"-f best -- https://example.org/other", "--"},
        {"-fbestaudio", "-fbestaudio"},
        {"--retries", "--retries"},                // value missing
        {"-4=yes", "-4=yes"},                      // short options take no "="
        {"--force-ipv4=yes", "--force-ipv4=yes"},  // takes no value
        {"-f 'best", "cannot be read"},
    };
    for (const auto& c : cases) {
        const auto refusal = refuse_extraction_args(c.args);
        if (c.named == nullptr) {
            EXPECT_FALSE(refusal) << c.args << ": " << refusal.value_or("");
        } else {
            ASSERT_TRUE(refusal) << c.args;
            EXPECT_THAT(*refusal, HasSubstr(c.named)) << c.args;
            EXPECT_THAT(*refusal, HasSubstr("extraction_args")) << c.args;
        }
    }
}

TEST(SafeArguments, FfmpegArguments) {
    const Case cases[] = {
        {"", nullptr},
        {"-ar 44100 -ac 2", nullptr},
        {"-b:a 192k -c:a libmp3lame -id3v2_version 3 -map_metadata -1", nullptr},
        {"-vn -af loudnorm=I=-16:TP=-1.5:LRA=11", nullptr},
        {"-filter:a volume=0.5,afade=t=in:d=3,highpass=f=200", nullptr},
        {"-af pan=stereo|c0=FL|c1=FR", nullptr},
        {"-i /etc/passwd", "-i"},
        {"-ar 44100 /tmp/copy.mp3", "/tmp/copy.mp3"},
        {"-f tee", "-f"},
        {"-af amovie=/etc/passwd", "amovie"},
        {"-af volume=2,sendcmd=f=/tmp/cmds", "sendcmd"},
        {"-af ladspa=file=evil.so", "ladspa"},
        {"-af 'volume=2;amovie=x'", "volume=2;amovie=x"},
        {"-af volume=2[a];[a]amovie=x", "volume=2[a];[a]amovie=x"},
        {"-af \"volume='2'\"", "volume='2'"},
        {"-filter_complex amovie=x", "-filter_complex"},
        {"-c:a ../x", "-c:a ../x"},
        {"-metadata title=x", "-metadata"},
        {"-progress http://example.org/", "-progress"},
        {"-ar", "-ar"},
        {"-y", "-y"},
    };
    for (const auto& c : cases) {
        const auto refusal = refuse_ffmpeg_args(c.args);
        if (c.named == nullptr) {
            EXPECT_FALSE(refusal) << c.args << ": " << refusal.value_or("");
        } else {
            ASSERT_TRUE(refusal) << c.args;
            EXPECT_THAT(*refusal, HasSubstr(std::string("\"") + c.named + "\"")) << c.args;
            EXPECT_THAT(*refusal, HasSubstr("ffmpeg_args")) << c.args;
        }
    }
}

}  // namespace
}  // namespace tunara
