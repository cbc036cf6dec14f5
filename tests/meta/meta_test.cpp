// The meta operation over a folder of a user's files: complete files are
// left alone, the others found on the fake Spotify and tagged anew, broken
// files reported without stopping the others; and downloading again.
#include "download/pipeline_fixture.hpp"
#include "metadata/tag_fixture.hpp"
#include "support/ended_process.hpp"
#include "support/fake_spotify.hpp"
#include "tunara/console/meta.hpp"
#include "tunara/media/metadata/metadata.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <gmock/gmock.h>

namespace tunara::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test an "old" folder beside the music folder: meta works on the first, while new
// downloads land in the second, so the two sets of files can be checked apart.
class MetaTest : public PipelineTest {
protected:
    void SetUp() override {
        pipeline_fs::create_directories(folder() / "sub");
    }

    [[nodiscard]] pipeline_fs::path folder() const { return music().parent_path() / "old"; }

    pipeline_fs::path untagged(const std::string& name) {
        const auto path = folder() / name;
        pipeline_fs::copy_file(sample_audio("mp3"), path);
        return path;
    }
    // Writes the tags with embed_metadata, so the files that meta reads back carry tags in the
    // program's own layout.
    pipeline_fs::path tagged(const std::string& name, const Song& song) {
        const auto path = untagged(name);
        embed_metadata(path, song);
        return path;
    }

    // Members are built in this order and destroyed in reverse, so the client is gone before the
    // fake.
    FakeSpotify spotify_;
    FakeSpotifyClient spotify_client_;
    CoverHost cover_;
};

TEST_F(MetaTest, TagsWhatIsIncompleteAndLeavesTheRestAlone) {
    Song complete = tagged_song(cover_.base_url() + "/cover.jpg");
    // tagged_song sets no lyrics; without them this file would not count as complete.
    complete.lyrics = "Words";
    const auto complete_file = tagged("complete.mp3", complete);
    // With no tags inside, the file name is all there is to search by.
    const auto by_name = untagged("Velvet Orchard - Glass Harbour.mp3");
    Song no_number = tagged_song(cover_.base_url() + "/cover.jpg");
    no_number.track_number = std::nullopt;
    const auto without_number = tagged("without number.mp3", no_number);
    const auto text = folder() / "notes.mp3";
    // The temporary stream closes at the end of the statement, so the text is on disk before meta
    // runs.
    std::ofstream(text) << "not audio, only a misleading name\n";
    const auto nested = folder() / "sub" / "nested.mp3";
    pipeline_fs::copy_file(sample_audio("mp3"), nested);
    // Taken before the run, to prove below that a complete file is not rewritten, not even with
    // equal tags.
    const std::string complete_bytes = read_file(complete_file);

    meta({folder().string()}, downloader());

    EXPECT_THAT(log_.messages(), Contains("Song already has metadata: " + complete_file.string()));
    EXPECT_EQ(read_file(complete_file), complete_bytes);
    EXPECT_THAT(log_.messages(), Contains("Searching metadata for " + without_number.string()));

    for (const auto& file : {by_name, without_number}) {
        SCOPED_TRACE(file.string());
        EXPECT_THAT(log_.messages(), Contains("Applied metadata to " + file.string()));
        // Without mutagen only the log is checked for these files; the tags themselves are not
        // read.
        if (!have_mutagen()) continue;
        const auto tags = independent_tags(file);
        // One file had no title and the other had "Title ü". Both now carry the found song's
        // title, so old tags are replaced and not just filled up.
        EXPECT_EQ(tags["TIT2"], nlohmann::json::array({"Glass Harbour"}));
        EXPECT_EQ(tags["USLT::XXX"]["text"], "Some lyrics");
    }
    EXPECT_EQ(read_file(text), "not audio, only a misleading name\n");
    EXPECT_EQ(read_file(nested), read_file(sample_audio("mp3")));  // subfolders are not walked
}

// A partial file beside a song is no song: one that a running process
// writes is left to it, one that an ended run left is removed.
TEST_F(MetaTest, PartialFilesAreNoSongsAndThoseOfEndedRunsGo) {
    const auto song = untagged("Velvet Orchard - Glass Harbour.mp3");
    const auto live = folder() / live_partial_name("Velvet Orchard - Glass Harbour", ".mp3");
    const auto stale = folder() / stale_partial_name("Velvet Orchard - Glass Harbour", ".mp3");
    // Both partial files are real audio, so only their names can tell them apart from a song.
    for (const auto& partial : {live, stale}) pipeline_fs::copy_file(song, partial);

    meta({folder().string()}, downloader());

    EXPECT_THAT(log_.messages(), Contains("Applied metadata to " + song.string()));
    EXPECT_FALSE(pipeline_fs::exists(stale));
    // Compared with the untouched sample and not with the song, which has been given new tags by
    // now.
    EXPECT_EQ(read_file(live), read_file(sample_audio("mp3")));
    // The live partial file must not be mentioned at all, neither as searched for nor as skipped
    // or failed.
    for (const auto& message : log_.messages()) {
        EXPECT_THAT(message, Not(HasSubstr(live.filename().string())));
    }
}

TEST_F(MetaTest, ReportsPathsItCannotUse) {
    const auto text = folder() / "notes.txt";
    std::ofstream(text) << "x";
    // Both paths are handed over directly, not met in a folder. The missing one comes first, so
    // the second error also shows that the run went on after it.
    meta({(folder() / "missing").string(), text.string()}, downloader());
    EXPECT_THAT(log_.lines(),
                Contains("ERROR: Path does not exist: " + (folder() / "missing").string()));
    EXPECT_THAT(log_.lines(),
                Contains("ERROR: File is not a supported audio format: " + text.string()));
}

TEST_F(MetaTest, RedownloadsTheFilesThatCarryASongLink) {
    Song linked = tagged_song(cover_.base_url() + "/cover.jpg");
    linked.lyrics = "Words";
    // Replaces the made-up link of tagged_song with one to a track that the fake serves.
    linked.url = FakeSpotify::web_link("track", FakeSpotify::TRACK_ID);
    tagged("linked.mp3", linked);
    // Copied after the link is set, so the two files differ in that tag alone. The copy keeps its
    // download_url, which must not count as a song link.
    Song unlinked = linked;
    unlinked.url = std::nullopt;
    tagged("unlinked.mp3", unlinked);

    DownloaderOptions options = settings();
    options.redownload = true;
    meta({folder().string()}, downloader(options));

    // One download for two files: the one without a link is passed over.
    EXPECT_EQ(source().downloaded.size(), 1u);
    // The scanned files are mp3, so an m4a with this title can only come from a new download.
    EXPECT_THAT(music_files(), Contains(HasSubstr("Glass Harbour.m4a")));
}

}  // namespace
}  // namespace tunara::test
