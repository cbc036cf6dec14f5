// ffmpeg's command line for a conversion.

#include "support/expect_error.hpp"
#include "support/temp_home.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"

#include <gtest/gtest.h>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// Pins the exact words that ffmpeg_arguments() builds, without running ffmpeg or making any media
// file. A command line is a fixed head around the input, then a middle part that depends on
// formats, bitrate and extra arguments, then the output path. The main table varies that middle
// part; the other tests cover how paths are resolved and which options are refused with an
// FFmpegError.
const Words HEAD_BEFORE_INPUT = {"-nostdin", "-y", "-i"};
// These words follow the input, so ffmpeg applies -movflags to the output. "-progress -" sends the
// out_time lines to standard output, and the log goes to standard error; the reading of progress
// in convert() needs both.
const Words HEAD_AFTER_INPUT = {"-movflags", "+faststart", "-v", "debug", "-progress", "-", "-nostats"};

TEST(FFmpegArguments, FollowTheFormatBitrateAndExtraArguments) {
    test::TempDir dir;
    // Arguments hold resolved paths, and the temporary folder may itself be reached through a
    // link, so the expected words start from its canonical form.
    const fs::path base = fs::canonical(dir.path());
    const fs::path webm = base / "in.webm";
    const fs::path m4a = base / "in.m4a";
    const fs::path out = base / "out";
    struct Case {
        std::string name;
        ConvertInput input;
        ConvertOptions options;
        Words middle;  // between the fixed head and the output path
    };
    // The stream is copied when the input already has the wanted codec (webm to opus, m4a to m4a)
    // and nothing asks for a change. A quality level or extra arguments force an encode; a bitrate
    // such as 128k, in the opus case, does not and is still passed on. A bare digit like "0" or
    // "9" becomes -q:a, other texts become -b:a, and an empty one counts as not given.
    const std::vector<Case> cases = {
        {"webm to opus copies, with a constant bitrate", webm,
         {.output_format = "opus", .bitrate = "128k"}, {"-vn", "-c:a", "copy", "-b:a", "128k"}},
        {"m4a to m4a copies", m4a, {.output_format = "m4a"}, {"-vn", "-c:a", "copy"}},
        {"m4a to m4a with a quality level encodes", m4a, {.output_format = "m4a", .bitrate = "0"},
         {"-codec:a", "aac", "-q:a", "0"}},
        {"m4a to m4a with extra arguments encodes", m4a,
         {.output_format = "m4a", .ffmpeg_args = "-ar 44100"},
         {"-codec:a", "aac", "-ar", "44100"}},
        {"an empty bitrate is none", m4a, {.output_format = "m4a", .bitrate = ""},
         {"-vn", "-c:a", "copy"}},
        {"auto is passed on as a bitrate", webm, {.output_format = "mp3", .bitrate = "auto"},
         {"-codec:a", "libmp3lame", "-b:a", "auto"}},
        {"extra arguments follow shell rules", webm,
         {.output_format = "mp3", .ffmpeg_args = R"(-af "volume=2" -ar 48000)"},
         {"-codec:a", "libmp3lame", "-af", "volume=2", "-ar", "48000"}},
        {"opus from anything but webm is encoded", m4a, {.output_format = "opus"},
         {"-c:a", "libopus"}},
        {"flac", webm, {.output_format = "flac", .bitrate = "9"},
         {"-codec:a", "flac", "-sample_fmt", "s16", "-q:a", "9"}},
        {"ogg", m4a, {.output_format = "ogg"}, {"-codec:a", "libvorbis"}},
        {"wav", m4a, {.output_format = "wav"}, {"-codec:a", "pcm_s16le"}},
        {"mp3 is the default", m4a, {}, {"-codec:a", "libmp3lame"}},
        // The extension is compared as written.
        {"an upper-case extension is another format", base / "in.WEBM",
         {.output_format = "opus"}, {"-c:a", "libopus"}},
        {"a remote input names its format", RemoteInput{"http://127.0.0.1:1/a?b=c", "webm"},
         {.output_format = "opus"}, {"-vn", "-c:a", "copy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The default options hold "mp3" as their format, so the case with empty options ends in
        // out.mp3.
        const fs::path output = out.string() + "." + c.options.output_format;
        Words expected = HEAD_BEFORE_INPUT;
        // A remote input is passed as its URL, unchanged; its separate format field takes the
        // place of an extension in choosing between copy and encode.
        expected.push_back(std::holds_alternative<fs::path>(c.input)
                               ? std::get<fs::path>(c.input).string()
                               : std::get<RemoteInput>(c.input).url);
        expected.insert(expected.end(), HEAD_AFTER_INPUT.begin(), HEAD_AFTER_INPUT.end());
        expected.insert(expected.end(), c.middle.begin(), c.middle.end());
        expected.push_back(output.string());
        EXPECT_EQ(ffmpeg_arguments(c.input, output, c.options), expected);
    }
}

TEST(FFmpegArguments, PathsAreAbsoluteAndResolved) {
    test::TempDir dir;
    // Only "real" is made. The input file and the folder "new" do not exist, so the test also
    // shows that the missing tail of a path is kept while the existing part is resolved.
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    const fs::path previous = fs::current_path();
    // The relative paths below are resolved against the working directory, which belongs to the
    // whole process. It is put back right after the call and before any check, so that later tests
    // and the removal of the folder do not depend on it.
    fs::current_path(dir.path());
    const Words words = ffmpeg_arguments(fs::path("link/in.webm"), "link/new/out.mp3", {});
    fs::current_path(previous);

    const fs::path real = fs::canonical(dir.path()) / "real";
    // Word 3 is the input, right after the three words of the head. "link/in.webm" has become an
    // absolute path through "real", with the link gone.
    EXPECT_EQ(words[3], (real / "in.webm").string());
    EXPECT_EQ(words.back(), (real / "new" / "out.mp3").string());
}

TEST(FFmpegArguments, RefuseUnknownFormatsAndUnclosedQuotes) {
    // The format is refused while the words are being built, so no program is started for it. The
    // message lists the known formats in a fixed order.
    EXPECT_ERROR((void)ffmpeg_arguments(fs::path("/a.webm"), "/b.aiff", {.output_format = "aiff"}),
                 FFmpegError,
                 "Unknown output format \"aiff\". Choose one of mp3, flac, ogg, opus, m4a, wav "
                 "(--format).");
    // The extra arguments are split by shell rules, and a quote left open has no valid split. The
    // message repeats the text as it was given and names both places where it can be set.
    EXPECT_ERROR((void)ffmpeg_arguments(fs::path("/a.webm"), "/b.mp3", {.ffmpeg_args = "-af 'x"}),
                 FFmpegError,
                 "Could not read the ffmpeg arguments \"-af 'x\": unbalanced quote. Correct them "
                 "(--ffmpeg-args, or ffmpeg_args in the configuration file).");
}

}  // namespace
}  // namespace tunara
