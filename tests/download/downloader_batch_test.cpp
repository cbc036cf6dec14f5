// Batches: order of results, the side files, album expansion, the archive
// filter, the bound on concurrent songs, awaiting from another loop, and
// cancelling.
#include "download/pipeline_fixture.hpp"
#include "support/fake_spotify.hpp"
#include "tunara/output/save_file.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

namespace tunara::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened reads as empty text, just as an empty file does.
std::string read_text(const pipeline_fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tests script the fixture's source through its downloads map, keyed by link. A title serves
// as link and recording id as well, so two songs of one title in a test would share an entry.
class DownloaderBatch : public PipelineTest {
protected:
    // A song of its own recording: <title> at the link ".../watch?v=<title>".
    Song own_song(const std::string& title) {
        Song s = song(title);
        s.download_url = "https://media.test/watch?v=" + title;
        source().downloads[*s.download_url] = FakeDownload{.id = title};
        return s;
    }
    // A song whose download fails.
    Song failing_song(const std::string& title) {
        Song s = own_song(title);
        // own_song has already made the entry, so this adds the failure to it and keeps the id.
        // The type and the text of the exception both turn up in the error line that the tests
        // expect.
        source().downloads[*s.download_url].fail = [] {
            throw AudioProviderError("the recording is gone");
        };
        return s;
    }
    // Gives a path beside the music folder, not in it, which keeps the side files apart from the
    // songs.
    [[nodiscard]] pipeline_fs::path file(const std::string& name) const {
        return music().parent_path() / name;
    }
};

TEST_F(DownloaderBatch, ReturnsResultsInInputOrderAndWritesTheSideFiles) {
    DownloaderOptions options = settings();
    // As many threads as songs, so the three may overlap and end in any order, while the results
    // must still follow the input.
    options.threads = 3;
    options.save_file = file("songs.tunara").string();
    options.archive = file("archive.txt").string();
    options.m3u = file("list.m3u8").string();
    options.save_errors = file("errors.txt").string();
    options.print_errors = true;
    Downloader& batch = downloader(options);

    std::vector<Song> songs = {own_song("A"), failing_song("B"), own_song("C")};
    const auto results = batch.download_multiple_songs(songs);

    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].song.name, "A");
    EXPECT_EQ(results[0].path, output_of("A"));
    EXPECT_EQ(results[1].song.name, "B");
    // A song that fails in its pipeline keeps its place in the results with an empty path, and the
    // batch does not throw.
    EXPECT_EQ(results[1].path, std::nullopt);
    EXPECT_EQ(results[2].path, output_of("C"));

    // The line is made of the song's link, the type of the exception and its message.
    const std::string error_line =
        "https://open.spotify.com/track/B - AudioProviderError: the recording is gone";
    EXPECT_THAT(batch.errors(), ElementsAre(error_line));
    EXPECT_THAT(log_.lines(), Contains("ERROR: " + error_line));

    // The failed song is in the save file with its data, not in the archive.
    const auto saved = read_save_file(*options.save_file);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[1].name, "B");
    EXPECT_EQ(read_text(*options.archive),
              "https://open.spotify.com/track/A\nhttps://open.spotify.com/track/C\n");
    const std::string m3u = read_text(*options.m3u);
    EXPECT_THAT(m3u, HasSubstr("Artist - A.m4a"));
    EXPECT_THAT(m3u, Not(HasSubstr("Artist - B.m4a")));

    const std::string errors = read_text(*options.save_errors);
    // The pattern has to match the whole text: a first line with the time as six groups of digits,
    // then the errors, ending in a newline.
    EXPECT_THAT(errors, ::testing::MatchesRegex(
                            "[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}\n.*\n"));
    EXPECT_THAT(errors, HasSubstr(error_line + "\n"));
    EXPECT_THAT(log_.messages(), Contains("Saved errors to " + *options.save_errors));
}

TEST_F(DownloaderBatch, ListsUnavailableSongsWhenAsked) {
    DownloaderOptions options = settings();
    options.archive = file("archive.txt").string();
    options.m3u = file("list.m3u8").string();
    // Turns round what the test before expects: the failed song now enters both the archive and
    // the playlist, though it has no file.
    options.add_unavailable = true;
    Downloader& batch = downloader(options);

    std::vector<Song> songs = {failing_song("B")};
    batch.download_multiple_songs(songs);
    EXPECT_EQ(read_text(*options.archive), "https://open.spotify.com/track/B\n");
    EXPECT_THAT(read_text(*options.m3u), HasSubstr("Artist - B.m4a"));
}

TEST_F(DownloaderBatch, AnArchiveHoldingEverySongLeavesNothingToDo) {
    DownloaderOptions options = settings();
    options.archive = file("archive.txt").string();
    options.m3u = file("list.m3u8").string();
    // Written before the downloader is made, so the entry is there whenever the downloader reads
    // the archive.
    std::ofstream(*options.archive) << "https://open.spotify.com/track/A\n";
    Downloader& batch = downloader(options);

    std::vector<Song> songs = {own_song("A")};
    EXPECT_TRUE(batch.download_multiple_songs(songs).empty());
    EXPECT_TRUE(source().downloaded.empty());
    EXPECT_EQ(read_text(*options.m3u), "");
    // The number is what the filter leaves, not what it removes: one song goes in, one is
    // archived, and the message says 0. The archive saved afterwards still holds its one link.
    EXPECT_THAT(log_.messages(), Contains("Filtered 0 songs with archive"));
    EXPECT_THAT(log_.messages(),
                Contains("Saved archive with 1 urls to " + *options.archive));
    // The single-song form has no result to give: the song comes back as it was.
    const DownloadResult single = batch.download_song(own_song("A"));
    EXPECT_EQ(single.song.name, "A");
    EXPECT_EQ(single.path, std::nullopt);
}

TEST_F(DownloaderBatch, ALaterBatchReportsTheEarlierErrorsAgain) {
    DownloaderOptions options = settings();
    options.print_errors = true;
    Downloader& batch = downloader(options);
    std::vector<Song> first = {failing_song("B")};
    batch.download_multiple_songs(first);
    // The second batch has no failure of its own. The downloader keeps its errors between batches,
    // so the line for B is logged once by each, twice in all, which needs the same object for both
    // calls.
    std::vector<Song> second = {own_song("A")};
    batch.download_multiple_songs(second);
    const auto lines = log_.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "ERROR: https://open.spotify.com/track/B - AudioProviderError: the "
                         "recording is gone"),
              2);
}

TEST_F(DownloaderBatch, RunsAtMostThreadsSongsAtOnce) {
    DownloaderOptions options = settings();
    options.threads = 2;
    Downloader& batch = downloader(options);
    std::vector<Song> songs;
    for (const char* title : {"A", "B", "C", "D", "E"}) {
        songs.push_back(own_song(title));
        // The pause holds each download open long enough for others to overlap with it.
        source().downloads[*songs.back().download_url].during = [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        };
    }
    const auto results = batch.download_multiple_songs(songs);
    // Checks both sides: 3 would break the bound, and 1 would mean that the songs ran one after
    // the other.
    EXPECT_EQ(source().most_in_flight.load(), 2);
    for (const auto& result : results) EXPECT_TRUE(result.path) << *result.song.name;
}

TEST_F(DownloaderBatch, AnotherLoopAwaitsASongWithoutBeingBlocked) {
    Downloader& batch = downloader();
    const Song a = own_song("A");
    source().downloads[*a.download_url].during = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };

    boost::asio::io_context server_loop;
    int ticks = 0;
    // Doubles as the stop flag of the ticking coroutine below. Both coroutines run on the thread
    // that calls run(), so neither this nor the counter needs a lock.
    std::optional<DownloadResult> result;
    boost::asio::co_spawn(
        server_loop,
        [&]() -> boost::asio::awaitable<void> { result = co_await batch.pool_download(a); },
        [](std::exception_ptr error) {
            // Rethrowing carries the error out of run(). Were it swallowed, the result would stay
            // empty and the other coroutine would tick for ever.
            if (error) std::rethrow_exception(error);
        });
    boost::asio::co_spawn(
        server_loop,
        [&]() -> boost::asio::awaitable<void> {
            boost::asio::steady_timer timer(server_loop);
            while (!result) {
                ++ticks;
                timer.expires_after(std::chrono::milliseconds(20));
                co_await timer.async_wait(boost::asio::use_awaitable);
            }
        },
        [](std::exception_ptr error) {
            if (error) std::rethrow_exception(error);
        });
    // Returns once both coroutines have ended, that is, after the result is set and the last timer
    // has fired.
    server_loop.run();

    ASSERT_TRUE(result);
    EXPECT_EQ(result->path, output_of("A"));
    // A download of 300 ms leaves room for about 15 ticks of 20 ms, so 5 allows for a slow
    // machine. A blocked loop would hardly tick at all.
    EXPECT_GE(ticks, 5);  // the loop kept turning while the song downloaded
}

TEST_F(DownloaderBatch, CancellingLeavesTheWaitingSongsAlone) {
    DownloaderOptions options = settings();
    // With one thread, B and C are still waiting while A downloads.
    options.threads = 1;
    options.save_file = file("songs.tunara").string();
    Downloader& batch = downloader(options);
    std::vector<Song> songs = {own_song("A"), own_song("B"), own_song("C")};
    // The hook calls cancel from inside A's own download, so the request arrives while the batch
    // is at work. It refers to the downloader, which therefore has to exist first.
    source().downloads[*songs[0].download_url].during = [&batch] { batch.cancel(); };

    EXPECT_THROW(batch.download_multiple_songs(songs), BatchCancelled);
    // Only one song reached the source. The caller gets an exception in place of partial results,
    // and no save file is written.
    EXPECT_EQ(source().downloaded.size(), 1u);
    EXPECT_FALSE(pipeline_fs::exists(*options.save_file));
}

TEST_F(DownloaderBatch, AnErrorOutsideASongsPipelineEndsTheBatch) {
    DownloaderOptions options = settings();
    // No name fits in 3 bytes, and without a Spotify client the refresh that
    // follows fails too: the error leaves the pipeline.
    options.max_filename_length = 3;
    options.save_file = file("songs.tunara").string();
    Downloader& batch = downloader(options);
    std::vector<Song> songs = {own_song("A")};
    // Unlike a failed download, which becomes a result without a path, this error reaches the
    // caller. Its type is left open.
    EXPECT_ANY_THROW(batch.download_multiple_songs(songs));
    EXPECT_FALSE(pipeline_fs::exists(*options.save_file));
}

class DownloaderAlbums : public DownloaderBatch {
protected:
    // Declared before the client, so the service is built first and destroyed last.
    FakeSpotify spotify;
    FakeSpotifyClient spotify_client_;
};

TEST_F(DownloaderAlbums, FetchesEachAlbumOnceAndProcessesEachTrackOnce) {
    DownloaderOptions options = settings();
    options.fetch_albums = true;
    // The track number keeps two tracks of the same title in separate files.
    options.output = (music() / "{track-number} {title}.{output-ext}").string();
    Downloader& batch = downloader(options);

    Song first = Song::from_url(FakeSpotify::web_link("track", FakeSpotify::TRACK_ID));
    // The same song twice on purpose: its album must be fetched once and the song itself processed
    // once.
    std::vector<Song> songs = {first, first};
    const auto results = batch.download_multiple_songs(songs);

    EXPECT_THAT(log_.messages(), Contains("Fetching 1 album"));
    EXPECT_GT(songs.size(), 2u);  // the caller's list grew by the album's tracks
    std::set<std::string> urls;
    // Inserting a link that is already in the set gives false, so a track processed twice fails
    // here.
    for (const auto& result : results) {
        EXPECT_TRUE(urls.insert(result.song.url.value_or("")).second) << "processed twice";
    }
    // For an album of three tracks the list grows from 2 to 5 and there are 3 results: the second
    // copy and the album's own copy of the song drop out.
    EXPECT_EQ(results.size(), songs.size() - 2);  // the album holds the song itself once more
    EXPECT_EQ(results.front().song.url, first.url);
}

}  // namespace
}  // namespace tunara::test
