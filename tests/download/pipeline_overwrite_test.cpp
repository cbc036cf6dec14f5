// What the pipeline does with files already on disk: the overwrite modes,
// skip files, explicit songs and songs it cannot name.
#include "pipeline_fixture.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <gmock/gmock.h>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using test::PipelineTest;

// States of the music folder before a run. "output" is a file at the very path the download would
// write, "other_format" one with the same name but a flac extension. The number shows up in the
// trace, so "force with 2" means force against the flac.
enum class OnDisk { absent, output, other_format };

// One row of the mode table: the setup first, then what must come out of it. has_path and
// files_after are separate because they can disagree: skip against the flac returns the m4a path
// while the flac is the one file on disk.
struct OverwriteCase {
    std::string mode;
    OnDisk on_disk;
    bool downloads;
    bool has_path;
    std::vector<std::string> files_after;  // in Music/, sorted
    std::string last_event;
    std::string log_line;  // one of the informational lines
};

class PipelineOverwrite : public PipelineTest {};

// Force ends with just the m4a in both states, so it gets rid of the flac too. Metadata mode
// retags an existing m4a without a download, ends without a path on a lone flac, and downloads as
// usual when nothing is there.
TEST_F(PipelineOverwrite, ModesAgainstWhatIsOnDisk) {
    const std::string m4a = "Artist - Title.m4a";
    const std::string flac = "Artist - Title.flac";
    const OverwriteCase cases[] = {
        {"skip", OnDisk::absent, true, true, {m4a}, "Done", "Downloaded \"Artist - Title\": " + std::string(LINK)},
        {"skip", OnDisk::output, false, true, {m4a}, "Skipped",
         "Skipping Artist - Title (file already exists) (duplicate)"},
        // Only a duplicate: the output path is the answer although no file is there.
        {"skip", OnDisk::other_format, false, true, {flac}, "Skipped",
         "Skipping Artist - Title (file already exists) (duplicate)"},
        {"force", OnDisk::output, true, true, {m4a}, "Done",
         "Removing duplicate file: " + output_of("Title").string()},
        {"force", OnDisk::other_format, true, true, {m4a}, "Done",
         "Overwriting Artist - Title  (duplicate)"},
        {"metadata", OnDisk::output, false, true, {m4a}, "Done",
         "Updated metadata for Artist - Title, moved to new location: " + output_of("Title").string()},
        {"metadata", OnDisk::other_format, false, false, {flac}, "Done",
         "Could not move duplicate file: " + output_of("Title", "flac").string() +
             ", different file extension"},
        {"metadata", OnDisk::absent, true, true, {m4a}, "Done", "Downloaded \"Artist - Title\": " + std::string(LINK)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " with " + std::to_string(static_cast<int>(c.on_disk)));
        // The rows share one fixture, so the folder has to be emptied first. The first row leaves
        // its m4a behind, and copy_file in the second row would throw on an existing target.
        fs::remove_all(music());
        fs::create_directories(music());
        source().downloaded.clear();
        // A capture per row, since the two duplicate rows of skip mode expect the same line and
        // the earlier one must not satisfy the later.
        test::LogCapture log("tunara", 10);

        if (c.on_disk == OnDisk::output) {
            fs::copy_file(test::sample_audio("m4a"), output_of("Title"));
        } else if (c.on_disk == OnDisk::other_format) {
            // Plain text is enough because no row reads tags back. The temporary stream closes at
            // the end of the statement, so the bytes are written out before the run starts.
            std::ofstream(output_of("Title", "flac")) << "flac bytes";
        }
        auto options = settings();
        options.overwrite = c.mode;
        // With both extensions searched, the flac counts as a duplicate of a song whose output is
        // m4a.
        options.detect_formats = std::vector<std::string>{"m4a", "flac"};
        auto& dl = downloader(options);
        auto result = dl.search_and_download(song());

        EXPECT_EQ(source().downloaded.size(), c.downloads ? 1U : 0U);
        EXPECT_EQ(result.path.has_value(), c.has_path);
        // One row ends without a path, metadata mode against the flac, and an empty optional must
        // not be dereferenced.
        if (result.path) {
            EXPECT_EQ(*result.path, output_of("Title"));
        }
        EXPECT_EQ(music_files(), c.files_after);
        ASSERT_FALSE(events().empty());
        EXPECT_EQ(events().back(), c.last_event);
        EXPECT_THAT(log.messages(), Contains(c.log_line));
        // Even the duplicate that could not be moved is no error, just a log line.
        EXPECT_THAT(dl.errors(), IsEmpty());
    }
}

TEST_F(PipelineOverwrite, MetadataModeRetagsInPlaceAndFillsInLyrics) {
    fs::copy_file(test::sample_audio("m4a"), output_of("Title"));
    auto options = settings();
    options.overwrite = "metadata";
    // The qualified call is needed: the new variable already hides the fixture's song() inside its
    // own initializer.
    Song song = PipelineTest::song();
    song.album_name = "Retagged Album";
    auto result = downloader(options).search_and_download(song);

    ASSERT_TRUE(result.path);
    EXPECT_EQ(result.song.lyrics, "Some lyrics");
    // Reading the tags back from the file proves the write, not just the song held in the result.
    const auto tags = get_file_metadata(*result.path);
    ASSERT_TRUE(tags);
    EXPECT_EQ((*tags)["album_name"], "Retagged Album");
    EXPECT_THAT(source().downloaded, IsEmpty());
    // Retagging goes through a hidden copy; nothing of it stays behind.
    EXPECT_THAT(music_files(), ElementsAre("Artist - Title.m4a"));
}

// A lone flac is kept and gives no path, as the mode table shows. With an m4a beside it, the flac
// is deleted and the m4a is returned.
TEST_F(PipelineOverwrite, MetadataModeKeepsTheDuplicateOfTheOutputFormat) {
    // flac is scanned first, yet the m4a file is the one that can stay.
    std::ofstream(output_of("Title", "flac")) << "flac bytes";
    fs::copy_file(test::sample_audio("m4a"), output_of("Title"));
    auto options = settings();
    options.overwrite = "metadata";
    options.detect_formats = std::vector<std::string>{"flac", "m4a"};
    auto result = downloader(options).search_and_download(song());

    EXPECT_EQ(result.path, output_of("Title"));
    EXPECT_THAT(music_files(), ElementsAre("Artist - Title.m4a"));
    EXPECT_THAT(log_.messages(),
                Contains("Removing duplicate file: " + output_of("Title", "flac").string()));
}

struct EarlyReturnCase {
    std::string what;
    // Runs before the downloader is built, so it can still change the song and the options and put
    // files at or beside the output path.
    std::function<void(Song&, DownloaderOptions&, const fs::path& output)> arrange;
    bool has_path;
    std::string log_line;
    // When set, log_line must also be the single entry in errors().
    bool error_line;
};

TEST_F(PipelineOverwrite, EarlyReturnsCreateNoTrackerAndDownloadNothing) {
    const EarlyReturnCase cases[] = {
        {"explicit song",
         [](Song& s, DownloaderOptions& o, const fs::path&) {
             s.explicit_ = true;
             o.skip_explicit = true;
         },
         false, "Skipping explicit song: Artist - Title", false},
        {"skip file, no output",
         [](Song&, DownloaderOptions& o, const fs::path& out) {
             o.respect_skip_file = true;
             // The marker's name is the whole output name plus .skip, extension included: "Artist
             // - Title.m4a.skip".
             std::ofstream(out.string() + ".skip");
         },
         false, "Skipping Artist - Title (skip file found) ", false},
        {"skip file and output",
         [](Song&, DownloaderOptions& o, const fs::path& out) {
             o.respect_skip_file = true;
             // The marker wins even over force: nothing is downloaded, and the path of the
             // existing file is returned.
             o.overwrite = "force";
             std::ofstream(out.string() + ".skip");
             std::ofstream(out) << "old";
         },
         true, "Skipping Artist - Title (skip file found) ", false},
        {"no url, id or artist",
         [](Song& s, DownloaderOptions&, const fs::path&) {
             // With the artist gone as well, the song's name in the message starts empty, which is
             // why "fields:" is followed by two spaces.
             s.url.reset();
             s.song_id.reset();
             s.artists = std::vector<std::string>{};
             s.artist.reset();
         },
         false, "Song is missing required fields:  - Title", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A .skip file left by one row would end the next row early for the wrong reason.
        fs::remove_all(music());
        fs::create_directories(music());
        source().downloaded.clear();
        test::LogCapture log("tunara", 10);
        Song song = PipelineTest::song();
        auto options = settings();
        c.arrange(song, options, output_of("Title"));
        auto& dl = downloader(options);
        auto result = dl.search_and_download(song);

        EXPECT_EQ(result.path.has_value(), c.has_path);
        EXPECT_THAT(source().downloaded, IsEmpty());
        // Unlike the "Skipped" result of skip mode, these returns send no event and do not raise
        // the completed count.
        EXPECT_THAT(events(), IsEmpty());
        EXPECT_EQ(dl.progress_handler()->overall_completed_tasks(), 0);
        EXPECT_THAT(log.messages(), Contains(c.log_line));
        if (c.error_line) {
            EXPECT_THAT(dl.errors(), ElementsAre(c.log_line));
        } else {
            EXPECT_THAT(dl.errors(), IsEmpty());
        }
    }
}

TEST_F(PipelineOverwrite, LyricsAreSearchedButTheirFailureIsNoSongFailure) {
    // Plays a lyrics site that is down; the exception's text has to turn up in the log line
    // checked below.
    struct ThrowingLyrics : LyricsProvider {
        std::optional<std::string> get_lyrics(const std::string&, const std::vector<std::string>&,
                                              const LyricsOptions&) override {
            throw std::runtime_error("site is down");
        }
    };
    auto& dl = downloader();
    // The providers already in place are removed, or one of them could supply lyrics and hide the
    // failure.
    dl.lyrics_providers().clear();
    dl.lyrics_providers().push_back(std::make_unique<ThrowingLyrics>());
    auto result = dl.search_and_download(song());

    EXPECT_TRUE(result.path);
    EXPECT_FALSE(result.song.lyrics);
    EXPECT_THAT(log_.messages(), Contains("Could not search for lyrics: site is down"));
    EXPECT_THAT(dl.errors(), IsEmpty());
}

}  // namespace
}  // namespace tunara
