// Jobs of one downloader and of several in one process: each stops on its
// own, a cancelled downloader takes new work, a downloader let go of keeps
// its running download (and its set-up, without making the one who let go
// wait), a progress sink replaced mid-download keeps every event of the
// songs that started with it, and batches at once share the archive.
#include "download/pipeline_fixture.hpp"
#include "support/process_groups.hpp"
#include "tunara/base/child_process.hpp"
#include "tunara/download/progress_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>

#include <fstream>
#include <future>
#include <optional>
#include <set>
#include <thread>

namespace tunara::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using namespace std::chrono_literals;

// Records the messages of the events its handler receives, and how many
// there were when the handler was freed.
struct EventLog {
    std::mutex mutex;
    std::vector<std::string> messages;
    std::optional<std::size_t> freed_after;

    // An allocation of its own (not make_shared, whose memory outlives the
    // object while weak references remain), so that a use after the free
    // is one to the sanitizers too.
    std::shared_ptr<ProgressSink> handler() {
        return std::shared_ptr<ProgressSink>(
            new ProgressLog(
                /*web_ui=*/true,
                [this](const SongTracker&, const std::string& message) {
                    std::lock_guard lock(mutex);
                    messages.push_back(message);
                }),
            [this](ProgressSink* handler) {
                {
                    std::lock_guard lock(mutex);
                    freed_after = messages.size();
                }
                delete handler;
            });
    }
    std::optional<std::size_t> freed() {
        std::lock_guard lock(mutex);
        return freed_after;
    }
    std::vector<std::string> copy() {
        std::lock_guard lock(mutex);
        return messages;
    }
};

class DownloaderJobs : public PipelineTest {
protected:
    // A song of its own recording at ".../watch?v=<title>"; `during` runs
    // inside its download.
    Song own_song(const std::string& title, std::function<void()> during = {}) {
        Song s = song(title);
        s.download_url = "https://media.test/watch?v=" + title;
        std::lock_guard lock(source().mutex);
        source().downloads[*s.download_url] =
            FakeDownload{.id = title, .during = std::move(during)};
        return s;
    }

    // Runs a shell script as a child of the calling job (the pipeline's
    // thread) and fails the song when it did not end well.
    static void child(const std::string& script) {
        const ChildOutcome outcome =
            run_child("/bin/sh", {"-c", script}, {}, [](ChildStream, std::string_view) {});
        if (outcome.status != 0) {
            throw DownloaderError("the child ended with " + std::to_string(outcome.status));
        }
    }
};

TEST_F(DownloaderJobs, CancellingOneOfTwoDownloadersEndsOnlyItsChildren) {
    DownloaderOptions options = settings();
    options.threads = 2;
    const auto cancelled = new_downloader(options);
    const auto other = new_downloader(options);

    // The cancelled downloader's songs hang in a child until it is ended; the
    // other's children are busy when the cancel comes and must finish.
    std::atomic<int> hanging{0};
    std::atomic<int> busy{0};
    std::vector<Song> stopped_songs;
    for (const char* title : {"Hang1", "Hang2"}) {
        stopped_songs.push_back(own_song(title, [&hanging] {
            ++hanging;
            child("sleep 30");
        }));
    }
    std::vector<Song> other_songs;
    for (const char* title : {"Busy1", "Busy2", "Busy3"}) {
        other_songs.push_back(own_song(title, [&busy] {
            ++busy;
            child("sleep 0.5");
        }));
    }

    auto stopped_batch = std::async(
        std::launch::async, [&] { return cancelled->download_multiple_songs(stopped_songs); });
    auto other_batch =
        std::async(std::launch::async, [&] { return other->download_multiple_songs(other_songs); });
    while (hanging.load() < 2 || busy.load() < 1) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);  // the children are started by now
    cancelled->cancel();

    EXPECT_THROW(stopped_batch.get(), BatchCancelled);
    EXPECT_TRUE(cancelled->cancelled());
    EXPECT_THAT(cancelled->errors(), IsEmpty());  // stopped songs are no failures

    const std::vector<DownloadResult> results = other_batch.get();
    EXPECT_FALSE(other->cancelled());
    EXPECT_THAT(other->errors(), IsEmpty());
    ASSERT_EQ(results.size(), 3u);
    for (const auto& result : results) {
        EXPECT_EQ(result.path, output_of(*result.song.name)) << *result.song.name;
        EXPECT_TRUE(pipeline_fs::exists(output_of(*result.song.name))) << *result.song.name;
    }
    EXPECT_FALSE(pipeline_fs::exists(output_of("Hang1")));
    EXPECT_FALSE(pipeline_fs::exists(output_of("Hang2")));
    EXPECT_TRUE(running_child_groups().empty());
}

TEST_F(DownloaderJobs, ABatchAfterACancelledBatchDownloadsNormally) {
    Downloader& dl = downloader();
    std::vector<Song> first = {own_song("A", [&dl] { dl.cancel(); })};
    EXPECT_THROW(dl.download_multiple_songs(first), BatchCancelled);
    EXPECT_TRUE(dl.cancelled());

    std::vector<Song> second = {own_song("B"), own_song("C")};
    const std::vector<DownloadResult> results = dl.download_multiple_songs(second);
    EXPECT_FALSE(dl.cancelled());
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].path, output_of("B"));
    EXPECT_EQ(results[1].path, output_of("C"));
    EXPECT_THAT(dl.errors(), IsEmpty());
}

TEST_F(DownloaderJobs, ADownloaderLetGoOfWhileItsDownloadRunsLetsTheDownloadFinish) {
    auto owner = new_downloader(settings());
    const std::weak_ptr<Downloader> watched = owner;
    std::promise<void> started;
    std::promise<void> let_go;
    const Song a = own_song("A", [&started, dropped = let_go.get_future().share()] {
        started.set_value();
        // Bounded, so that a downloader that waits for its work when it goes
        // shows as a failure rather than a hang.
        dropped.wait_for(10s);
    });

    boost::asio::io_context server_loop;
    std::optional<DownloadResult> result;
    std::exception_ptr failure;
    boost::asio::co_spawn(
        server_loop,
        [&result, download = owner->pool_download(a)]() mutable -> boost::asio::awaitable<void> {
            result = co_await std::move(download);
        },
        [&failure](std::exception_ptr error) { failure = error; });
    std::thread server([&server_loop] { server_loop.run(); });

    started.get_future().wait();
    owner.reset();  // the last owner but the running download
    const bool returned_at_once = !watched.expired();
    let_go.set_value();
    server.join();

    EXPECT_TRUE(returned_at_once);
    ASSERT_FALSE(failure);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->path, output_of("A"));
    EXPECT_TRUE(pipeline_fs::exists(output_of("A")));
    EXPECT_TRUE(watched.expired());  // gone with its last job
}

TEST_F(DownloaderJobs, AProgressSinkReplacedMidDownloadKeepsEveryEventOfItsSongs) {
    EventLog first;
    EventLog second;
    // Made after the logs, so that it and the handler it holds go first.
    const auto owner = new_downloader(settings());
    Downloader& dl = *owner;
    dl.set_progress_handler(first.handler());

    // Replaced (and let go of by everyone but the running song) while the
    // song downloads.
    std::vector<Song> songs = {
        own_song("A", [&dl, &second] { dl.set_progress_handler(second.handler()); })};
    const auto results = dl.download_multiple_songs(songs);
    ASSERT_EQ(results.front().path, output_of("A"));
    EXPECT_THAT(first.copy(), ElementsAre("Converting", "Embedding metadata", "Done"));
    EXPECT_THAT(second.copy(), IsEmpty());
    EXPECT_NE(first.freed(), 0u);  // not freed while its song still reported

    std::vector<Song> later = {own_song("B")};
    (void)dl.download_multiple_songs(later);
    EXPECT_THAT(second.copy(), ElementsAre("Converting", "Embedding metadata", "Done"));
    EXPECT_EQ(first.freed(), 3u);  // freed once no song uses it, after its last event
}

// The web server's requests each name their folder: the jobs run at once and
// the downloader's own settings stay as they were.
TEST_F(DownloaderJobs, JobsAtOnceEachWriteIntoTheirOwnOutputFolder) {
    DownloaderOptions options = settings();
    options.threads = 2;
    Downloader& dl = downloader(options);
    const std::string shared_output = dl.settings().output;
    std::atomic<int> inside{0};
    // Each download waits for the other to have started, so the two jobs
    // overlap.
    const auto overlap = [&inside] {
        ++inside;
        for (int i = 0; i < 400 && inside.load() < 2; ++i) std::this_thread::sleep_for(5ms);
    };
    const Song a = own_song("A", overlap);
    const Song b = own_song("B", overlap);
    const auto folder = [this](const std::string& name) { return music() / name; };

    boost::asio::io_context server_loop;
    std::vector<DownloadResult> results;
    for (const auto& [song, name] : {std::pair{a, "first"}, std::pair{b, "second"}}) {
        DownloadJob job{.output = (folder(name) / "{title}.{output-ext}").string()};
        boost::asio::co_spawn(
            server_loop,
            [&results, download = dl.pool_download(song, job)]() mutable
            -> boost::asio::awaitable<void> { results.push_back(co_await std::move(download)); },
            [](std::exception_ptr error) {
                if (error) std::rethrow_exception(error);
            });
    }
    server_loop.run();

    EXPECT_EQ(inside.load(), 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_THAT(files_in(folder("first")), ElementsAre("A.m4a"));
    EXPECT_THAT(files_in(folder("second")), ElementsAre("B.m4a"));
    EXPECT_EQ(dl.settings().output, shared_output);
}

// The set-up reads the archive from a named pipe, which holds it inside
// the read for as long as the test keeps the pipe's writing end open.
TEST_F(DownloaderJobs, ADownloaderLetGoOfDuringItsSetUpIsFreedOnTheWorker) {
    const auto pipe = ffmpeg_script().parent_path() / "archive.fifo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    DownloaderOptions options = settings();
    options.archive = pipe.string();
    auto owner = new_downloader(options);
    const std::weak_ptr<Downloader> watched = owner;

    // Opens once the set-up has opened the pipe for reading.
    int writer = -1;
    for (int i = 0; i < 2000 && writer < 0; ++i) {
        writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer < 0) std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(writer, 0) << "the set-up never read the archive";

    // Bounded, so that a drop that waits for the set-up shows as a failure
    // rather than a hang.
    auto drop = std::async(std::launch::async, [&owner] { owner.reset(); });
    const bool returned_at_once = drop.wait_for(10s) == std::future_status::ready;
    const bool alive_after_drop = !watched.expired();
    ::close(writer);  // an empty archive: the set-up ends
    drop.wait();

    EXPECT_TRUE(returned_at_once);
    EXPECT_TRUE(alive_after_drop);  // the set-up still holds it
    for (int i = 0; i < 2000 && !watched.expired(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(watched.expired());  // freed once its set-up was done
}

// Two batches of one downloader at once (two requests of one web tab), each
// adding its songs to the shared archive and saving it. The archive is
// large, so that one batch's save is still writing when the other adds.
TEST_F(DownloaderJobs, BatchesAtOnceShareTheArchiveAndEverySongEndsInIt) {
    const auto archive = ffmpeg_script().parent_path() / "archive.txt";
    std::set<std::string> urls;
    {
        std::ofstream out(archive);
        for (int i = 0; i < 100000; ++i) {
            urls.insert("https://open.spotify.test/track/old" + std::to_string(i));
            out << "https://open.spotify.test/track/old" << i << "\n";
        }
    }
    DownloaderOptions options = settings();
    options.threads = 4;
    options.archive = archive.string();
    Downloader& dl = downloader(options);

    // Every song waits for all four to have started, so the batches end
    // together.
    std::atomic<int> inside{0};
    const auto together = [&inside] {
        ++inside;
        for (int i = 0; i < 400 && inside.load() < 4; ++i) std::this_thread::sleep_for(5ms);
    };
    std::vector<std::vector<Song>> batches(2);
    for (int batch = 0; batch < 2; ++batch) {
        for (int i = 0; i < 2; ++i) {
            Song s = own_song("S" + std::to_string(batch) + "_" + std::to_string(i), together);
            s.url = "https://open.spotify.test/track/" + *s.name;
            urls.insert(*s.url);
            batches[batch].push_back(std::move(s));
        }
    }
    auto first =
        std::async(std::launch::async, [&] { return dl.download_multiple_songs(batches[0]); });
    auto second =
        std::async(std::launch::async, [&] { return dl.download_multiple_songs(batches[1]); });
    for (auto* batch : {&first, &second}) {
        for (const auto& result : batch->get()) EXPECT_TRUE(result.path) << *result.song.name;
    }

    EXPECT_EQ(inside.load(), 4);
    std::ifstream in(archive);
    std::set<std::string> saved;
    for (std::string line; std::getline(in, line);) saved.insert(line);
    EXPECT_EQ(saved, urls);
    EXPECT_EQ(dl.url_archive().size(), urls.size());
    EXPECT_THAT(dl.errors(), IsEmpty());
}

}  // namespace
}  // namespace tunara::test
