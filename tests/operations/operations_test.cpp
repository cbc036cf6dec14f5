// The download, save and url operations over a downloader whose audio and
// lyrics providers are stand-ins, with the songs resolved from the fake
// Spotify service.

#include "support/fake_spotify.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "tunara/console/operations.hpp"
#include "tunara/providers/audio/audio_provider_error.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/config/config.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

namespace tunara {
namespace {

using test::FakeSpotify;
using test::LogCapture;
using test::TempDir;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Finds the songs named in its table and fails to search for the songs
// named `failing`; every call may come from any worker.
class TableAudio : public AudioProvider {
public:
    // Both tables are taken by value and moved in, so the provider owns its copies. None of its
    // methods changes them after construction, which is why searches from several workers need no
    // lock.
    explicit TableAudio(std::map<std::string, std::string> links,
                        std::set<std::string> failing = {})
        : links_(std::move(links)), failing_(std::move(failing)) {}

    // The failing set is checked before the links, because make_downloader gives a failing song a
    // link as well. A failing name throws, a name missing from the table gives nullopt, and the
    // rest get their link. A song without a name is looked up as the empty string.
    std::optional<std::string> search(const Song& song, bool /*only_verified*/) override {
        if (failing_.contains(song.name.value_or(""))) {
            throw AudioProviderError("The audio search is out of order");
        }
        const auto found = links_.find(song.name.value_or(""));
        if (found == links_.end()) return std::nullopt;
        return found->second;
    }
    MediaInfo get_download_metadata(const std::string& url, bool /*download*/) override {
        MediaInfo info;
        info.id = url.substr(url.rfind('/') + 1);
        info.url = "http://stream.test/" + info.id + ".m4a";
        return info;
    }
    std::string name() const override { return "TableAudio"; }

private:
    std::map<std::string, std::string> links_;
    std::set<std::string> failing_;
};

class TableLyrics : public LyricsProvider {
public:
    explicit TableLyrics(std::map<std::string, std::string> lyrics) : lyrics_(std::move(lyrics)) {}

    // Only the name decides the answer; the artists and the options are ignored. A song missing
    // from the table gives nullopt, which stands for no lyrics and is not an error.
    std::optional<std::string> get_lyrics(const std::string& name, const std::vector<std::string>&,
                                          const LyricsOptions&) override {
        const auto found = lyrics_.find(name);
        if (found == lyrics_.end()) return std::nullopt;
        return found->second;
    }
    std::string name() const override { return "TableLyrics"; }

private:
    std::map<std::string, std::string> lyrics_;
};

// These names have to equal the titles the fake service returns, since the audio and lyrics tables
// are keyed by them. The album names matter too: the tests that ignore albums pick songs by words
// from them.
const std::string GLASS = "Glass Harbour";     // Wren Halloway, on "Tidal Atlas"
const std::string EMBER = "Ember Road";        // Osei Lumen, on "Quiet Engines"
const std::string PAPER = "Paper Moon Waltz";  // Wren Halloway, on "Small Hours"

std::string track(std::string_view id) {
    return FakeSpotify::web_link("track", id);
}

// The order is relied on: index 0 is Glass Harbour, index 1 is Ember Road and the last is Paper
// Moon Waltz. Cases that ask for one or two songs pick them by index.
const std::vector<std::string> THREE_TRACKS = {track(FakeSpotify::TRACK_ID),
                                               track(FakeSpotify::SECOND_TRACK_ID),
                                               track(FakeSpotify::THIRD_TRACK_ID)};

class Operations : public ::testing::Test {
protected:
    // Lookups that fail give up at once.
    void SetUp() override {
        // Only the wait between attempts is shortened here; the other fields of the policy keep
        // their defaults. Without this, each case with an outage would sit through the normal
        // waits.
        SpotifyRetryPolicy quick;
        quick.backoff = std::chrono::milliseconds(1);
        set_spotify_retry_policy(quick);
    }
    // The policy is set through a free function and outlives the fixture, so a default one is put
    // back for the tests that follow.
    void TearDown() override { set_spotify_retry_policy({}); }

    // A downloader with the stand-in providers: all songs but `unfound` have
    // audio, only Glass Harbour has lyrics.
    std::shared_ptr<Downloader> make_downloader(DownloaderOptions settings,
                                                const std::set<std::string>& unfound = {},
                                                const std::set<std::string>& failing = {}) {
        // These assignments override whatever the test put into its settings, and they have to
        // come before create, which takes the settings over by move.
        settings.simple_tui = true;
        settings.threads = 2;
        settings.lyrics_providers.clear();
        auto downloader = Downloader::create(std::move(settings));
        std::map<std::string, std::string> links;
        // The link ends in the first five letters of the name, which are distinct and free of
        // spaces: "Glass", "Ember" and "Paper". An unfound song simply gets no entry, so its
        // search returns nullopt instead of throwing.
        for (const auto& name : {GLASS, EMBER, PAPER}) {
            if (!unfound.contains(name))
                links[name] = "https://audio.test/watch/" + name.substr(0, 5);
        }
        downloader->audio_providers().clear();
        downloader->audio_providers().push_back(std::make_unique<TableAudio>(links, failing));
        downloader->lyrics_providers().clear();
        downloader->lyrics_providers().push_back(
            std::make_unique<TableLyrics>(std::map<std::string, std::string>{{GLASS, "la la"}}));
        return downloader;
    }

    // A multiset compares songs without regard to their order, which two workers may change, while
    // a song listed twice still shows as a difference. A song without a name counts as an empty
    // string.
    static std::multiset<std::string> names(const std::vector<Song>& songs) {
        std::multiset<std::string> result;
        for (const auto& song : songs) result.insert(song.name.value_or(""));
        return result;
    }

    // Matches anywhere in the line and keeps the order of the log. It serves both for plain
    // messages and for whole lines, where the level such as "ERROR: " comes along.
    static std::vector<std::string> matching(const std::vector<std::string>& lines,
                                             std::string_view part) {
        std::vector<std::string> found;
        for (const auto& line : lines) {
            if (line.find(part) != std::string::npos) found.push_back(line);
        }
        return found;
    }

    // Members are built in this order and destroyed in reverse, so the temporary home is there
    // before the fake service and the client and outlives them. GoogleTest builds a new fixture
    // for each test, so request counts start afresh.
    test::TempHome home;
    TempDir dir;
    FakeSpotify spotify;
    test::FakeSpotifyClient spotify_client_;
};

TEST_F(Operations, SaveToStandardOutputPrintsTheListAndLogsNoCount) {
    DownloaderOptions settings = DOWNLOADER_OPTIONS();
    settings.save_file = "-";
    // Only the download applies it.
    settings.ignore_albums = std::vector<std::string>{"tidal"};
    auto downloader = make_downloader(settings);
    LogCapture log("tunara", 10);

    ::testing::internal::CaptureStdout();
    save(THREE_TRACKS, *downloader);
    const std::string out = ::testing::internal::GetCapturedStdout();

    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    // The whole output is parsed as one save file and later compared with the same songs written
    // again. Anything else printed around the list would break that comparison.
    const std::vector<Song> songs = parse_save_file(out);
    // Glass Harbour must be in the list even though its album "Tidal Atlas" matches the ignored
    // word "tidal".
    EXPECT_EQ(names(songs), (std::multiset<std::string>{GLASS, EMBER, PAPER}));
    // Written unescaped, like the file form of this writer.
    EXPECT_EQ(out, save_file_text(songs, SaveFileEncoding::utf8) + "\n");
    for (const auto& song : songs) {
        SCOPED_TRACE(*song.name);
        EXPECT_EQ(song.download_url, std::nullopt);
        EXPECT_EQ(song.lyrics,
                  *song.name == GLASS ? std::optional<std::string>("la la") : std::nullopt);
        // Completed by a full lookup, not just the listing.
        EXPECT_TRUE(song.isrc.has_value());
    }
    // With "-" as the target there is no file to name, so no count line is logged. The two lyrics
    // messages are for Ember Road and Paper Moon Waltz, the songs missing from the lyrics table.
    EXPECT_THAT(matching(log.messages(), "Saved "), ::testing::IsEmpty());
    EXPECT_THAT(matching(log.messages(), "No lyrics found for "), ::testing::SizeIs(2));
}

TEST_F(Operations, SaveToAFileCountsTheEntriesWritten) {
    // The unfound names go to make_downloader and the saved names are what the file must hold
    // afterwards. Both can name the same song, as in the case without preload, where Ember Road
    // has no audio and is saved anyway.
    struct Case {
        std::string name;
        std::vector<std::string> query;
        bool preload;
        std::set<std::string> unfound;
        std::multiset<std::string> saved;
        std::string count_line;  // before " to <file>"
    };
    const std::vector<Case> cases = {
        {"one song reads singular", {THREE_TRACKS[0]}, false, {}, {GLASS}, "Saved 1 song"},
        {"two songs read plural",
         {THREE_TRACKS[0], THREE_TRACKS[1]},
         false,
         {},
         {GLASS, EMBER},
         "Saved 2 songs"},
        // Without preload the audio search is never asked, found or not.
        {"without preload nothing is searched",
         THREE_TRACKS,
         false,
         {EMBER},
         {GLASS, EMBER, PAPER},
         "Saved 3 songs"},
        {"preload leaves out the unfound song",
         THREE_TRACKS,
         true,
         {EMBER},
         {GLASS, PAPER},
         "Saved 2 songs"},
    };
    // The cases write to the same path in turn, so each save after the first replaces an existing
    // file. The last one cuts three entries down to two: a song that no provider finds is left
    // out, but does not protect the old file as a failed lookup does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir.path() / "songs.tunara";
        DownloaderOptions settings = DOWNLOADER_OPTIONS();
        settings.save_file = target.string();
        settings.preload = c.preload;
        auto downloader = make_downloader(settings, c.unfound);
        LogCapture log("tunara", 10);

        ::testing::internal::CaptureStdout();
        save(c.query, *downloader);
        // With a file as the target, standard output has to stay empty; the count goes to the log.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

        const std::vector<Song> songs = read_save_file(target);
        EXPECT_EQ(names(songs), c.saved);
        for (const auto& song : songs) {
            // A link is present exactly when preload is on, and this is checked for each entry.
            EXPECT_EQ(song.download_url.has_value(), c.preload) << *song.name;
        }
        EXPECT_THAT(log.messages(), ::testing::Contains(c.count_line + " to " + target.string()));
        const auto failures = matching(log.lines(), "generated an exception");
        // An unfound song leads to an error line only if the search was run, so both conditions
        // are needed: the third case has an unfound song but no preload and must log no failure.
        if (c.preload && !c.unfound.empty()) {
            // Stops the test on a wrong count, since the next check reads the first element. With
            // one of three songs unfound, two "Found url for " messages remain.
            ASSERT_THAT(failures, ::testing::SizeIs(1));
            EXPECT_THAT(failures[0],
                        HasSubstr("ERROR: Osei Lumen - Ember Road generated an exception: "));
            EXPECT_THAT(matching(log.messages(), "Found url for "), ::testing::SizeIs(2));
        } else {
            EXPECT_THAT(failures, ::testing::IsEmpty());
        }
    }
}

// Songs lost to errors (a failed completion, a failed audio search), or no
// entry at all for the songs asked for: the result replaces no save file,
// and the run fails saying what became of the target.
TEST_F(Operations, SaveThatLostSongsReplacesNoSaveFileAndFails) {
    // The playlist holds two songs, Glass Harbour and Paper Moon Waltz. An outage of the third
    // track's path therefore leaves one song, and an outage of "tracks/" leaves none.
    const std::string playlist = FakeSpotify::web_link("playlist", FakeSpotify::PLAYLIST_ID);
    const std::string paper_moon = "tracks/" + std::string(FakeSpotify::THIRD_TRACK_ID);
    const fs::path file = dir.path() / "songs.tunara";
    // The shared end of the messages for the cases where an existing file is kept. It has to match
    // the program's text exactly, including the leading space that joins it to the first sentence.
    const std::string kept =
        " The save file " + file.string() + " was left as it was. Run the save again later.";
    struct Case {
        std::string name;
        std::vector<std::string> query;
        std::string outage;  // Spotify fails the paths that start with it
        bool preload;
        // The two sets lead to different outcomes: an unfound song makes the search return
        // nothing, while a failing one makes it throw. One failing song is enough to keep the old
        // file, but unfound songs do so only when no entry is left.
        std::set<std::string> unfound, failing;
        std::string target;                                 // the file, or "-"
        bool existing;                                      // the file holds "[]" before
        // An empty optional is not the same as an empty set: it says that no list is written at
        // all, while a set gives the names the written list must hold.
        std::optional<std::multiset<std::string>> written;  // none: the file is as before
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a failed completion keeps the file",
         {playlist},
         paper_moon,
         false,
         {},
         {},
         file.string(),
         true,
         std::nullopt,
         "Lookups failed for 1 song (see the errors above)." + kept},
        {"a failed completion without a file yet writes the rest",
         {playlist},
         paper_moon,
         false,
         {},
         {},
         file.string(),
         false,
         std::multiset<std::string>{GLASS},
         "Lookups failed for 1 song (see the errors above). The save file " + file.string() +
             " holds the other songs. Run the save again later."},
        {"a failed completion to standard output prints the rest",
         {playlist},
         paper_moon,
         false,
         {},
         {},
         "-",
         false,
         std::multiset<std::string>{GLASS},
         "Lookups failed for 1 song (see the errors above). The list printed is not complete. Run "
         "the save "
         "again later."},
        {"a failed audio search keeps the file",
         THREE_TRACKS,
         "",
         true,
         {},
         {EMBER},
         file.string(),
         true,
         std::nullopt,
         "Lookups failed for 1 song (see the errors above)." + kept},
        {"no audio for any song keeps the file",
         THREE_TRACKS,
         "",
         true,
         {GLASS, EMBER, PAPER},
         {},
         file.string(),
         true,
         std::nullopt,
         "No audio provider found any of the 3 songs (see the errors above)." + kept},
        {"every completion failed and there was no file",
         {playlist},
         "tracks/",
         false,
         {},
         {},
         file.string(),
         false,
         std::nullopt,
         "Lookups failed for 2 songs (see the errors above). Nothing was written to " +
             file.string() + ". Run the save again later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a known state. Removing a file that does not exist is no error, so
        // this also works on the first pass and after a case that wrote nothing.
        fs::remove(file);
        // The temporary stream closes at the end of this statement, so the two characters are on
        // disk before save looks at the file.
        if (c.existing) std::ofstream(file) << "[]";
        spotify.clear_faults();
        // An empty prefix would match the start of any path, so cases without an outage must skip
        // the call. The faults of the case before are cleared first, or they would carry over.
        if (!c.outage.empty()) spotify.set_outage(c.outage, FakeSpotify::error_answer(500));
        DownloaderOptions settings = DOWNLOADER_OPTIONS();
        settings.save_file = c.target;
        settings.preload = c.preload;
        auto downloader = make_downloader(settings, c.unfound, c.failing);
        LogCapture log("tunara", 10);

        ::testing::internal::CaptureStdout();
        // ADD_FAILURE records the missing exception and goes on. FAIL would return from the test
        // at this point and leave standard output captured.
        try {
            save(c.query, *downloader);
            ADD_FAILURE() << "expected DownloaderError";
        } catch (const DownloaderError& error) {
            // The full message is compared, because it tells the user whether the target was kept,
            // written in part or not written.
            EXPECT_EQ(error.what(), c.message);
        }
        // Collected after the try block, so the capture ends whether save returned or threw a
        // DownloaderError.
        const std::string out = ::testing::internal::GetCapturedStdout();

        if (c.target == "-") {
            ASSERT_TRUE(c.written);
            EXPECT_EQ(names(parse_save_file(out)), *c.written);
        } else if (c.written) {
            // The run fails and still writes here, because there was no earlier file to protect.
            // Only Glass Harbour is left, hence the count of one in the log.
            EXPECT_EQ(names(read_save_file(file)), *c.written);
            EXPECT_THAT(log.messages(), ::testing::Contains("Saved 1 song to " + file.string()));
        } else {
            // A file that existed must still be there, and one that did not must not have been
            // created. For an existing file the exact content is compared, so rewriting it as an
            // equal but differently formatted list would fail too.
            EXPECT_EQ(fs::exists(file), c.existing);
            if (c.existing) {
                EXPECT_EQ(test::read_file(file), "[]");
            }
            EXPECT_THAT(matching(log.messages(), "Saved "), ::testing::IsEmpty());
        }
    }
    spotify.clear_faults();
}

TEST_F(Operations, SaveWithoutPreloadDropsTheLinkOfAPair) {
    const fs::path target = dir.path() / "pair.tunara";
    DownloaderOptions settings = DOWNLOADER_OPTIONS();
    settings.save_file = target.string();
    auto downloader = make_downloader(settings);
    // The query joins an audio link and a song link with a bar. The second half decides which song
    // it is, here Ember Road, and the first half names the audio to use.
    save({"https://www.youtube.com/watch?v=pairVideo01|" + THREE_TRACKS[1]}, *downloader);
    const std::vector<Song> songs = read_save_file(target);
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].name, EMBER);
    // The link given in the query is left out as well, so a list saved without preload holds none,
    // wherever the link came from.
    EXPECT_EQ(songs[0].download_url, std::nullopt);
}

TEST_F(Operations, SaveWithoutATargetFailsBeforeResolving) {
    auto downloader = make_downloader(DOWNLOADER_OPTIONS());
    try {
        save(THREE_TRACKS, *downloader);
        FAIL() << "expected DownloaderError";
    } catch (const DownloaderError& error) {
        EXPECT_THAT(error.what(), HasSubstr("Save file is not specified"));
    }
    // No request reached the fake service, which shows that the missing target is noticed before
    // any query is looked up.
    EXPECT_EQ(spotify.requests_per_path().size(), 0u);
}

TEST_F(Operations, SaveWritesThePlaylistOfAllResolvedSongs) {
    DownloaderOptions settings = DOWNLOADER_OPTIONS();
    settings.save_file = (dir.path() / "songs.tunara").string();
    settings.preload = true;
    settings.m3u = (dir.path() / "all.m3u8").string();
    // The pattern gives lines such as "Ember Road.mp3", with the extension taken from the default
    // output format.
    settings.m3u_output = "{title}.{output-ext}";
    // Ember Road is unfound, so with preload on it would be missing from the save file; the
    // playlist is checked for all three names to show that it is built from the resolved songs.
    auto downloader = make_downloader(settings, {EMBER});
    save(THREE_TRACKS, *downloader);
    // The unfound song is not saved but has its line.
    const std::string playlist = test::read_file(dir.path() / "all.m3u8");
    for (const auto& name : {GLASS, EMBER, PAPER}) {
        EXPECT_THAT(playlist, HasSubstr(name + ".mp3\n"));
    }
}

TEST_F(Operations, UrlPrintsOneLinePerFoundSong) {
    DownloaderOptions settings = DOWNLOADER_OPTIONS();
    // Glass Harbour is on an album that matches "tidal", yet its link is expected below: the url
    // operation does not apply this setting.
    settings.ignore_albums = std::vector<std::string>{"tidal"};
    auto downloader = make_downloader(settings, {PAPER});
    LogCapture log("tunara");

    ::testing::internal::CaptureStdout();
    url(THREE_TRACKS, *downloader);
    const std::string out = ::testing::internal::GetCapturedStdout();

    // The workers may finish in either order, so the lines are compared as a multiset, which would
    // still reveal a line printed twice.
    std::multiset<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    EXPECT_EQ(lines, (std::multiset<std::string>{"http://stream.test/Glass.m4a",
                                                 "http://stream.test/Ember.m4a"}));
    // getline yields the same lines with or without a final newline, so the end of the output is
    // checked on its own.
    EXPECT_EQ(out.back(), '\n');
    const auto failures = matching(log.lines(), "generated an exception");
    ASSERT_THAT(failures, ::testing::SizeIs(1));
    EXPECT_THAT(failures[0],
                HasSubstr("ERROR: Wren Halloway - Paper Moon Waltz generated an exception: "));
}

// No link for any song asked for is a failed run, whether no source found
// the songs or their completions failed; some songs without a link are not.
TEST_F(Operations, UrlWithoutAnyLinkFails) {
    // Two songs are in this playlist, which is where the count in the last case's message comes
    // from.
    const std::string playlist = FakeSpotify::web_link("playlist", FakeSpotify::PLAYLIST_ID);
    struct Case {
        std::string name;
        std::vector<std::string> query;
        std::set<std::string> unfound;
        std::string outage;
        // The wording depends on how many songs were asked for: one song reads "for the song",
        // several read "for any of the 3 songs".
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no source finds any song",
         THREE_TRACKS,
         {GLASS, EMBER, PAPER},
         "",
         "No link was found for any of the 3 songs (see the errors above). Run it again later, or "
         "check the "
         "queries."},
        {"one song that no source finds",
         {THREE_TRACKS[0]},
         {GLASS},
         "",
         "No link was found for the song (see the errors above). Run it again later, or check the "
         "queries."},
        {"every completion failed",
         {playlist},
         {},
         "tracks/",
         "No link was found for any of the 2 songs (see the errors above). Run it again later, or "
         "check the "
         "queries."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        spotify.clear_faults();
        if (!c.outage.empty()) spotify.set_outage(c.outage, FakeSpotify::error_answer(500));
        auto downloader = make_downloader(DOWNLOADER_OPTIONS(), c.unfound);
        ::testing::internal::CaptureStdout();
        try {
            url(c.query, *downloader);
            ADD_FAILURE() << "expected DownloaderError";
        } catch (const DownloaderError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        // A failed run prints nothing, not even an empty line, so a script reading the output gets
        // no false link.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    }
    spotify.clear_faults();
}

TEST_F(Operations, DownloadLeavesOutIgnoredAlbumsBeforeTheBatch) {
    // The batch's save file lists every song handed to the batch, downloaded
    // or not; the stand-in audio finds nothing, so nothing is downloaded and
    // the run fails, after the batch has written its files.
    const fs::path target = dir.path() / "batch.tunara";
    DownloaderOptions settings = DOWNLOADER_OPTIONS();
    settings.save_file = target.string();
    settings.output = (dir.path() / "{title}.{output-ext}").string();
    // Parts of an album name are enough and case does not matter: "tidal" removes Glass Harbour
    // from "Tidal Atlas" and "small" removes Paper Moon Waltz from "Small Hours". Ember Road on
    // "Quiet Engines" stays.
    settings.ignore_albums = std::vector<std::string>{"tidal", "small"};
    auto downloader = make_downloader(settings, {GLASS, EMBER, PAPER});

    EXPECT_THROW(download(THREE_TRACKS, *downloader), DownloaderError);

    // The file is read after the exception, so this also shows that the batch wrote it before the
    // run was reported as failed.
    const std::vector<Song> songs = read_save_file(target);
    EXPECT_EQ(names(songs), (std::multiset<std::string>{EMBER}));
}

}  // namespace
}  // namespace tunara
