// Asking the sponsor segment service (a loopback stand-in) and cutting the
// segments out of real audio files with ffmpeg.

#include "tunara/media/ffmpeg/sponsor_cut.hpp"
#include "tunara/services/sponsorblock/sponsorblock.hpp"

#include "ffmpeg/ffmpeg_fixture.hpp"
#include "support/fake_sponsorblock.hpp"
#include "support/log_capture.hpp"
#include "support/media_server.hpp"
#include "support/run_program.hpp"
#include "support/small_disk.hpp"
#include "support/temp_home.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::FakeResponse;
using test::FakeSponsorBlock;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* VIDEO = "aB3dE5fG7hI";
// The order is part of what is tested: the list sent to the service is compared element by
// element.
const std::vector<std::string> ALL_CATEGORIES = {"sponsor", "intro",   "outro",       "selfpromo",
                                                 "preview", "filler",  "interaction", "music_offtopic"};

// ---- asking the service

class SponsorSegmentsTest : public ::testing::Test {
protected:
    FakeSponsorBlock service_;
};

// The segments are filed out of order and come back sorted by start: 0, 61.204, 200.5. Three
// categories still make a single request, which carries them in the order given, not sorted.
TEST_F(SponsorSegmentsTest, AsksForTheVideoInTheGivenCategoriesAndKeepsTheirSkipSegmentsInOrder) {
    service_.add_segment(VIDEO, "outro", 200.5, 214.0);
    service_.add_segment(VIDEO, "sponsor", 61.204, 88.913);
    service_.add_segment(VIDEO, "music_offtopic", 0, 14.52);
    service_.add_segment(VIDEO, "sponsor", 30, 30, "mute");     // not a cut
    service_.add_segment(VIDEO, "selfpromo", 100, 110);         // not asked for
    service_.add_segment("otherVideo1", "sponsor", 5, 6);

    const auto segments = get_sponsor_segments(VIDEO, {"sponsor", "outro", "music_offtopic"});

    EXPECT_THAT(segments, ElementsAre(SponsorSegment{0, 14.52, "music_offtopic"},
                                      SponsorSegment{61.204, 88.913, "sponsor"},
                                      SponsorSegment{200.5, 214.0, "outro"}));
    const auto requests = service_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/skipSegments");
    EXPECT_EQ(requests[0].param("videoID"), VIDEO);
    EXPECT_EQ(requests[0].param("categories"), R"(["sponsor","outro","music_offtopic"])");
    EXPECT_EQ(requests[0].param("actionTypes"), R"(["skip"])");
}

TEST_F(SponsorSegmentsTest, EveryCategoryOfTheTableReachesTheServiceAsOneJsonArray) {
    service_.add_segment(VIDEO, "interaction", 3, 4);
    EXPECT_THAT(get_sponsor_segments(VIDEO, ALL_CATEGORIES),
                ElementsAre(SponsorSegment{3, 4, "interaction"}));
    const auto sent = nlohmann::json::parse(service_.requests().back().param("categories").value_or(""));
    EXPECT_EQ(sent, nlohmann::json(ALL_CATEGORIES));
}

TEST_F(SponsorSegmentsTest, UnusableEntriesAreSkippedAndTheRestKept) {
    using ordered = nlohmann::ordered_json;
    // Kept although it names no action: a missing actionType is taken as a skip.
    auto without_action = FakeSponsorBlock::segment_json("sponsor", 9, 12);
    without_action.erase("actionType");  // answers of older servers
    auto one_number = FakeSponsorBlock::segment_json("sponsor", 1, 2);
    one_number["segment"] = {1};
    auto texts = FakeSponsorBlock::segment_json("sponsor", 1, 2);
    texts["segment"] = {"1", "2"};
    // Starts at 8 and ends at 5, so there is nothing to cut.
    auto backwards = FakeSponsorBlock::segment_json("sponsor", 8, 5);
    auto action_number = FakeSponsorBlock::segment_json("sponsor", 1, 2);
    action_number["actionType"] = 1;
    // The list also holds a bare string and a null, so entries must be checked for being objects
    // before their fields are read. The two usable ones are sent with the later start first and
    // come back sorted.
    service_.set_answer(VIDEO, FakeResponse::json(ordered::array(
                                   {one_number, without_action, texts, backwards, "segment", nullptr,
                                    action_number, FakeSponsorBlock::segment_json("intro", 0, 2.5)})));

    EXPECT_THAT(get_sponsor_segments(VIDEO, {"sponsor", "intro"}),
                ElementsAre(SponsorSegment{0, 2.5, "intro"}, SponsorSegment{9, 12, "sponsor"}));
}

struct TroubleCase {
    std::string name;
    FakeResponse answer;
};

TEST_F(SponsorSegmentsTest, AnyTroubleGivesNoSegmentsAndADebugLine) {
    // Three kinds of trouble: an error status, a body that is not a JSON list, and a connection
    // that breaks off. None may throw, since the caller gets an empty list in each case.
    const std::vector<TroubleCase> cases = {
        {"no segments (404)", FakeResponse::text("Not Found", 404)},
        {"bad request (400)", FakeResponse::text("Categories parameter does not match format requirements.", 400)},
        {"server error (500)", FakeResponse::json(R"({"error": "internal"})", 500)},
        {"unavailable (503)", FakeResponse::html("<html>maintenance</html>", 503)},
        {"garbage", FakeResponse::text("<html><body>not json", 200)},
        {"truncated json", FakeResponse::json(R"([{"segment": [1, 2], "category": "spon)")},
        {"object instead of list", FakeResponse::json(R"({"segment": [1, 2], "category": "sponsor"})")},
        {"empty body", FakeResponse::text("", 200)},
        {"connection dropped", FakeResponse::dropped()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service_.set_answer(VIDEO, c.answer);
        // A new capture each round holds that round's lines alone, which lets the check below
        // demand exactly one.
        test::LogCapture log("tunara.utils.sponsorblock", logging::DEBUG);
        EXPECT_THAT(get_sponsor_segments(VIDEO, ALL_CATEGORIES), IsEmpty());
        EXPECT_THAT(log.lines(), ElementsAre(::testing::StartsWith("DEBUG: ")));
        EXPECT_THAT(log.messages().front(), HasSubstr(VIDEO));
    }
}

TEST_F(SponsorSegmentsTest, NothingToAskForSendsNoRequest) {
    service_.add_segment(VIDEO, "sponsor", 1, 2);
    EXPECT_THAT(get_sponsor_segments(VIDEO, {}), IsEmpty());
    EXPECT_THAT(get_sponsor_segments("", ALL_CATEGORIES), IsEmpty());
    EXPECT_EQ(service_.requests().size(), 0u);
}

// ---- cutting

struct Probe {
    double duration = 0;
    std::string codec;
    std::int64_t bit_rate = 0;
};

Probe probe(const fs::path& file) {
    // Selects the first audio stream, so an embedded cover, which ffprobe lists as a video stream,
    // cannot take its place.
    const auto result = test::run_program(
        "/usr/bin/ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                             "format=duration:stream=codec_name,bit_rate", "-of", "json", file.string()});
    if (result.status != 0) throw std::runtime_error("ffprobe failed on " + file.string() + ": " + result.err);
    const auto info = nlohmann::json::parse(result.out);
    Probe probe;
    // ffprobe writes these numbers as JSON strings, hence the conversion from text.
    probe.duration = std::stod(info["format"]["duration"].get<std::string>());
    probe.codec = info["streams"][0]["codec_name"].get<std::string>();
    if (info["streams"][0].contains("bit_rate")) {
        probe.bit_rate = std::stoll(info["streams"][0]["bit_rate"].get<std::string>());
    }
    return probe;
}

// A tone of that many seconds in the container of the extension.
fs::path tone(const fs::path& folder, const std::string& extension, double seconds,
              const std::string& stem = "song") {
    // The tone is first made as m4a under a hidden name and then renamed or converted. That name
    // has gone by the time the function returns, so tests can list the folder exactly.
    const fs::path source = folder / ".source.m4a";
    test::make_test_audio(source, "m4a", seconds);
    const fs::path file = folder / (stem + "." + extension);
    if (extension == "m4a") {
        fs::rename(source, file);
        return file;
    }
    static const std::map<std::string, std::vector<std::string>> codecs = {
        {"mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}}, {"flac", {"-c:a", "flac"}},
        {"ogg", {"-c:a", "libvorbis"}}, {"opus", {"-c:a", "libopus", "-b:a", "64k"}},
        {"wav", {"-c:a", "pcm_s16le"}}};
    std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-i", source.string()};
    // at() throws for an extension without an entry here, so a new format needs one.
    const auto& codec = codecs.at(extension);
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(file.string());
    const auto result = test::run_program("/usr/bin/ffmpeg", args);
    // Removed before the status is looked at, so a failed conversion leaves no source behind
    // either.
    fs::remove(source);
    if (result.status != 0) throw std::runtime_error("ffmpeg could not make " + file.string() + ": " + result.err);
    return file;
}

// Sorted because directory order is unspecified. Hidden files are listed too, which is how a
// forgotten temporary file would show up.
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct CutCase {
    std::string name;
    std::string extension;
    std::vector<SponsorSegment> segments;
    double expected_seconds;  // of a 6-second tone
    std::string stem = "song";
};

TEST(RemoveSponsorSegmentsTest, CutsTheSegmentsAndKeepsFormatAndCodec) {
    // Flac: 0.5-1.5, 1-2 and 2-3 join into 0.5-3, which is 2.5 s, and 4-5 adds 1 s, so 2.5 s
    // remain; adding the lengths up one by one would remove 4 s. Ogg: 5-9 is cut back to 5-6, and
    // in opus -2 is raised to 0, each leaving 5 s. Wav: 2-3 lies within 1-4, so 3 s go. The long
    // name has 251 + 4 = 255 characters, the usual limit for one file name, so a temporary name
    // cannot simply add to it.
    const std::vector<CutCase> cases = {
        {"one segment, mp3", "mp3", {{1, 3, "sponsor"}}, 4},
        {"one segment, m4a", "m4a", {{1, 3, "sponsor"}}, 4},
        {"overlapping and touching segments merged, flac", "flac",
         {{2, 3, "intro"}, {0.5, 1.5, "sponsor"}, {1, 2, "music_offtopic"}, {4, 5, "outro"}}, 6 - 2.5 - 1},
        {"segment past the end clamped, ogg", "ogg", {{5, 9, "outro"}}, 5},
        {"segment before the start clamped, opus", "opus", {{-2, 1, "intro"}}, 5},
        {"segment inside another, wav", "wav", {{1, 4, "sponsor"}, {2, 3, "selfpromo"}}, 3},
        {"the longest name a file can have", "mp3", {{1, 3, "sponsor"}}, 4, std::string(251, 'n')},
        {"a name ffmpeg could take for an option or a protocol", "m4a", {{1, 3, "sponsor"}}, 4,
         "-map 0: Paper Lanterns"},
    };
    test::TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = tone(folder.path(), c.extension, 6, c.stem);
        const Probe before = probe(file);

        const double removed = remove_sponsor_segments("ffmpeg", file, c.segments);

        const Probe after = probe(file);
        // The tolerance allows for codecs that store audio in whole frames, which need not end
        // exactly at a cut.
        EXPECT_NEAR(after.duration, c.expected_seconds, 0.1);
        // Measured against the probed length, because an encoded tone need not last exactly 6 s.
        EXPECT_NEAR(removed, before.duration - c.expected_seconds, 0.1);
        EXPECT_EQ(after.codec, before.codec);
        if (c.extension == "mp3") {
            EXPECT_NEAR(after.bit_rate, before.bit_rate, 8000);
        }
        // The song must be the one entry left, so no temporary file remains next to it.
        EXPECT_THAT(folder_entries(folder.path()), ElementsAre(file.filename().string()));
        fs::remove(file);
    }
}

TEST(RemoveSponsorSegmentsTest, KeepsTheTags) {
    test::TempDir folder;
    for (const std::string extension : {"mp3", "m4a", "flac", "ogg", "opus"}) {
        SCOPED_TRACE(extension);
        const fs::path file = tone(folder.path(), extension, 6);
        Song song;
        song.name = "Paper Lanterns";
        song.artists = std::vector<std::string>{"Mira Vance"};
        song.artist = "Mira Vance";
        song.album_name = "Night Ferries";
        song.date = "2019-04-02";
        song.year = 2019;
        song.track_number = 3;
        song.tracks_count = 11;
        song.disc_number = 1;
        song.disc_count = 1;
        embed_metadata(file, song);

        remove_sponsor_segments("ffmpeg", file, {{1, 3, "sponsor"}});

        // Shows that a cut took place; tags of an untouched file would prove nothing.
        EXPECT_NEAR(probe(file).duration, 4, 0.1);
        const auto tags = get_file_metadata(file);
        // Stops the test here, because reading an empty optional is undefined behaviour.
        ASSERT_TRUE(tags.has_value());
        EXPECT_EQ((*tags)["name"], "Paper Lanterns");
        EXPECT_EQ((*tags)["artists"], nlohmann::ordered_json::array({"Mira Vance"}));
        EXPECT_EQ((*tags)["album_name"], "Night Ferries");
        EXPECT_EQ((*tags)["track_number"], 3);
        fs::remove(file);
    }
}

TEST(RemoveSponsorSegmentsTest, KeepsTheCoverPictureOfMp3M4aAndFlac) {
    test::TempDir folder;
    const fs::path cover = folder.path() / "cover.jpg";
    ASSERT_EQ(test::run_program("/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                                    "color=red:s=32x32:d=1", "-frames:v", "1", cover.string()})
                  .status,
              0);
    const std::string picture = test::read_file(cover);
    test::FakeHttpServer host;
    // The handler holds a reference to picture, which is declared before the host and so outlives
    // it.
    host.route("GET", "/cover.jpg", [&](const test::FakeRequest&) {
        return FakeResponse::text(picture, 200, "image/jpeg");
    });
    for (const std::string extension : {"mp3", "m4a", "flac"}) {
        SCOPED_TRACE(extension);
        const fs::path file = tone(folder.path(), extension, 6);
        Song song;
        song.name = "Paper Lanterns";
        song.cover_url = host.url("/cover.jpg");
        embed_metadata(file, song);

        remove_sponsor_segments("ffmpeg", file, {{1, 3, "sponsor"}});

        EXPECT_NEAR(probe(file).duration, 4, 0.1);
        const auto tags = get_file_metadata(file);
        ASSERT_TRUE(tags.has_value());
        // Compared byte for byte: a cut that encoded the cover anew would fail here.
        EXPECT_EQ((*tags)["album_art"], picture);
        fs::remove(file);
    }
}

struct LeftAloneCase {
    std::string name;
    std::vector<SponsorSegment> segments;
    std::vector<std::string> warnings;
};

TEST(RemoveSponsorSegmentsTest, LeavesTheFileAloneWhenThereIsNothingToCut) {
    // The tone lasts 6 s, so 6.5 and 7 lie past its end and nothing is said. In the last case 0-2
    // and 2-9 join and shrink to 0-6, the entire song; cutting would leave no audio, so the file
    // is kept and a warning says so.
    const std::vector<LeftAloneCase> cases = {
        {"no segments", {}, {}},
        {"every segment past the end", {{7, 9, "outro"}, {6.5, 20, "outro"}}, {}},
        {"the whole song", {{0, 2, "intro"}, {2, 9, "music_offtopic"}}, {"song.mp3; it is kept uncut"}},
    };
    test::TempDir folder;
    // One file serves the cases in turn, since none of them may change it.
    const fs::path file = tone(folder.path(), "mp3", 6);
    const std::string original = test::read_file(file);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log("tunara.utils.sponsorblock");
        EXPECT_EQ(remove_sponsor_segments("ffmpeg", file, c.segments), 0);
        std::vector<std::string> warnings;
        for (const auto& line : log.lines()) {
            // Cuts off the changing folder path. A line without a slash stays whole, as npos + 1
            // wraps to 0.
            if (line.starts_with("WARNING: ")) warnings.push_back(line.substr(line.rfind('/') + 1));
        }
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(test::read_file(file), original);
        EXPECT_THAT(folder_entries(folder.path()), ElementsAre("song.mp3"));
    }
}

TEST(RemoveSponsorSegmentsTest, AFailedCutLeavesTheFileAsItWasAndReportsFfmpegsWords) {
    // The script stands in for ffmpeg. It looks for -af, which marks the cutting call; then the
    // last argument is the output file, which gets a few bytes before the script exits with 187. A
    // call without -af goes on to the real ffmpeg, so reading the input works and the failure
    // falls in the cut itself.
    test::TempDir folder;
    const fs::path file = tone(folder.path(), "m4a", 6);
    const std::string original = test::read_file(file);
    // Describes the input like ffmpeg, then fails the cut after writing part of it.
    const fs::path failing = test::write_script(folder.path() / "failing-ffmpeg", R"(
for word in "$@"; do
  case "$word" in -af) last=""; for w in "$@"; do last="$w"; done
     echo 'partial' > "$last"; echo '[aac @ 0x1] Encoder ran out of luck' >&2; exit 187;; esac
done
exec /usr/bin/ffmpeg "$@")");

    // Written as try and catch to look into the message. ADD_FAILURE records a failure without
    // throwing a SponsorBlockError, so the catch below does not swallow it.
    try {
        remove_sponsor_segments(failing.string(), file, {{1, 3, "sponsor"}});
        ADD_FAILURE() << "the failed cut went unnoticed";
    } catch (const SponsorBlockError& e) {
        EXPECT_THAT(e.what(), HasSubstr("ffmpeg could not cut the sponsor segments out of " + file.string()));
        EXPECT_THAT(e.what(), HasSubstr("exit status 187"));
        EXPECT_THAT(e.what(), HasSubstr("Encoder ran out of luck"));
    }
    EXPECT_EQ(test::read_file(file), original);
    // The script is expected to be there; the half-written output is not.
    EXPECT_THAT(folder_entries(folder.path()), ElementsAre("failing-ffmpeg", "song.m4a"));
}

TEST(RemoveSponsorSegmentsTest, ACutThatDoesNotFitOnTheDiskLeavesTheFileAsItWasAndSaysWhy) {
    // At 192 kbit/s the tone takes 24,000 bytes a second: 240,000 for 10 s and about 192,000 more
    // for the 8 s left by the cut, which must exist beside the original for a while.
    const auto disk = test::SmallDisk::make(260);
    if (!disk) GTEST_SKIP() << "this machine allows no small file system (unshare, nsenter)";
    test::TempDir folder;
    // 240 KB of mp3: its cut version does not fit beside it. ffmpeg ends
    // such a cut with status 0.
    const fs::path made = tone(folder.path(), "mp3", 10);
    const fs::path file = disk->seen_here(disk->path()) / "song.mp3";
    // Copied over once finished, because tone() needs room for its source and its result at the
    // same time.
    fs::copy_file(made, file);
    const std::string original = test::read_file(file);

    try {
        remove_sponsor_segments("ffmpeg", file, {{1, 3, "sponsor"}});
        ADD_FAILURE() << "the cut that did not fit went unnoticed";
    } catch (const SponsorBlockError& e) {
        // Since ffmpeg's exit status is 0 here, the failure has to be noticed by other means than
        // the status.
        EXPECT_THAT(e.what(), HasSubstr("ffmpeg could not cut the sponsor segments out of " +
                                        file.string() + ": No space left on device"));
    }
    // A plain comparison, so that a failure does not print the whole binary file.
    EXPECT_TRUE(test::read_file(file) == original) << "the file was changed";
    EXPECT_THAT(folder_entries(file.parent_path()), ElementsAre("song.mp3"));
}

TEST(RemoveSponsorSegmentsTest, AFileThatIsNoAudioOrAMissingFfmpegIsAnError) {
    test::TempDir folder;
    const fs::path file = folder.path() / "song.mp3";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // cut starts.
    std::ofstream(file) << "this is no audio";
    try {
        remove_sponsor_segments("ffmpeg", file, {{1, 3, "sponsor"}});
        ADD_FAILURE() << "a file without audio was cut";
    } catch (const SponsorBlockError& e) {
        EXPECT_THAT(e.what(), HasSubstr("ffmpeg could not read the audio of " + file.string()));
        EXPECT_THAT(e.what(), HasSubstr("Check that the file is a complete audio file."));
    }
    EXPECT_EQ(test::read_file(file), "this is no audio");

    // The file is still no audio, yet the message must be about the program that could not be
    // started.
    const fs::path missing = folder.path() / "no-such-ffmpeg";
    try {
        remove_sponsor_segments(missing.string(), file, {{1, 3, "sponsor"}});
        ADD_FAILURE() << "a missing ffmpeg went unnoticed";
    } catch (const SponsorBlockError& e) {
        EXPECT_THAT(e.what(), HasSubstr("Could not start ffmpeg (" + missing.string() + ")"));
    }
    EXPECT_THAT(folder_entries(folder.path()), ElementsAre("song.mp3"));
}

}  // namespace
}  // namespace tunara
