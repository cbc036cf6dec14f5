// One song's lyrics search, cover fetch and audio search run at the same
// time, and its download does not wait for the lyrics or the cover. The
// fakes here hold their answers until the test releases them and note when
// they were asked, so the overlap shows in the order of events, not in time.
#include "pipeline_fixture.hpp"
#include "tunara/download/detail/pipeline.hpp"
#include "support/fake_http_server.hpp"
#include "support/fake_spotify.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <gmock/gmock.h>

#include <condition_variable>
#include <future>

namespace tunara {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;
using test::FakeSpotify;
using test::FakeSpotifyClient;
using test::PipelineTest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string COVER =
    std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) + std::string(64, 'c') + "\xFF\xD9";

// Holds whoever waits on it until it is opened. A test that fails before
// opening it must not hang: after a minute the waiter goes on anyway.
class Gate {
public:
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        opened_.wait_for(lock, 60s, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// What the fakes saw, in order, and the gates that hold their answers.
struct World {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    Gate lyrics, cover, search;

    void note(const std::string& event) {
        {
            const std::lock_guard lock(mutex);
            events.push_back(event);
        }
        changed.notify_all();
    }
    [[nodiscard]] bool saw(const std::string& event) {
        const std::lock_guard lock(mutex);
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // Whether the event comes (a broken test gives up after a minute).
    bool await(const std::string& event) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
    void open_all() {
        lyrics.open();
        cover.open();
        search.open();
    }
};

// Opens every gate when the test body ends, before what waits on them is joined.
struct OpenOnExit {
    std::shared_ptr<World> world;
    ~OpenOnExit() { world->open_all(); }
};

class HeldLyrics : public LyricsProvider {
public:
    // No gate: answers at once.
    HeldLyrics(std::shared_ptr<World> world, std::string name, Gate* gate, std::string lyrics)
        : world_(std::move(world)),
          name_(std::move(name)),
          gate_(gate),
          lyrics_(std::move(lyrics)) {}
    std::optional<std::string> get_lyrics(const std::string&, const std::vector<std::string>&,
                                          const LyricsOptions&) override {
        world_->note(name_ + " asked");
        if (gate_) gate_->wait();
        world_->note(name_ + " answered");
        return lyrics_;
    }
    std::string name() const override { return name_; }

private:
    std::shared_ptr<World> world_;
    std::string name_;
    Gate* gate_;
    std::string lyrics_;
};

class HeldSearch : public AudioProvider {
public:
    HeldSearch(std::shared_ptr<World> world, std::optional<std::string> url)
        : world_(std::move(world)), url_(std::move(url)) {}
    std::optional<std::string> search(const Song&, bool) override {
        world_->note("search asked");
        world_->search.wait();
        return url_;
    }
    std::string name() const override { return "HeldSearch"; }

private:
    std::shared_ptr<World> world_;
    std::optional<std::string> url_;
};

struct Held {
    // What the audio search finds: the fixture's link unless told otherwise.
    bool found = true;
    // What the first lyrics provider answers once its gate opens (empty:
    // nothing, so that the second one would be asked next).
    std::string first_lyrics = "Held lyrics";
    // "auto": the download is moved into place, no ffmpeg runs.
    std::string bitrate = "128k";
};

class PipelineOverlap : public PipelineTest {
protected:
    PipelineOverlap() {
        cover_host_.route("GET", "/cover.jpg", [world = world_](const FakeRequest&) {
            world->note("cover asked");
            world->cover.wait();
            return FakeResponse::text(COVER, 200, "image/jpeg");
        });
        source().downloads[LINK].during = [world = world_] { world->note("downloaded"); };
    }

    // The fixture's fakes, with held lyrics and search, covers on.
    std::shared_ptr<Downloader> held_downloader(Held held = {}) {
        DownloaderOptions options = settings();
        options.skip_album_art = false;
        options.bitrate = std::string(held.bitrate);
        std::optional<std::string> url;
        if (held.found) url = LINK;
        auto made = new_downloader(options);
        made->audio_providers().clear();
        made->audio_providers().push_back(std::make_unique<HeldSearch>(world_, std::move(url)));
        made->lyrics_providers().clear();
        made->lyrics_providers().push_back(
            std::make_unique<HeldLyrics>(world_, "First", &world_->lyrics, held.first_lyrics));
        made->lyrics_providers().push_back(
            std::make_unique<HeldLyrics>(world_, "Second", nullptr, "Second lyrics"));
        made->set_progress_handler(std::make_shared<ProgressLog>(
            /*web_ui=*/true, [world = world_](const SongTracker&, const std::string& message) {
                world->note("event " + message);
            }));
        return made;
    }

    Song covered_song() {
        Song song = PipelineTest::song();
        song.cover_url = cover_host_.url("/cover.jpg");
        return song;
    }

    [[nodiscard]] std::vector<std::string> seen() {
        const std::lock_guard lock(world_->mutex);
        return world_->events;
    }

    std::shared_ptr<World> world_ = std::make_shared<World>();
    FakeHttpServer cover_host_;
};

TEST_F(PipelineOverlap, LyricsCoverAndSearchRunAtOnceAndTheDownloadWaitsForNeither) {
    auto dl = held_downloader();
    auto running =
        std::async(std::launch::async, [&] { return dl->search_and_download(covered_song()); });
    const OpenOnExit opener{world_};

    // All three are asked while none has answered.
    ASSERT_TRUE(world_->await("First asked"));
    ASSERT_TRUE(world_->await("search asked"));
    ASSERT_TRUE(world_->await("cover asked"));

    // Once the audio result is chosen the download starts, lyrics and cover
    // still held; the tagging (and its event) waits for them.
    world_->search.open();
    ASSERT_TRUE(world_->await("downloaded"));
    ASSERT_TRUE(world_->await("event Converting"));
    EXPECT_FALSE(world_->saw("First answered"));
    EXPECT_FALSE(world_->saw("event Embedding metadata"));

    world_->lyrics.open();
    world_->cover.open();
    const DownloadResult result = running.get();

    ASSERT_TRUE(result.path) << testing::PrintToString(dl->errors());
    EXPECT_EQ(result.song.lyrics, "Held lyrics");
    const auto tags = get_file_metadata(*result.path);
    ASSERT_TRUE(tags);
    EXPECT_EQ((*tags)["lyrics"], "Held lyrics");
    EXPECT_EQ((*tags)["album_art"], COVER);
    // The first provider that answers wins; the next one is never asked.
    EXPECT_FALSE(world_->saw("Second asked"));
    // The stages in their usual order (the conversion reports several times).
    std::vector<std::string> events;
    for (const auto& event : seen()) {
        if (event.starts_with("event ") && (events.empty() || events.back() != event)) {
            events.push_back(event);
        }
    }
    EXPECT_THAT(events, ElementsAre("event Converting", "event Embedding metadata", "event Done"));
    EXPECT_EQ(cover_host_.count("GET", "/cover.jpg"), 1u);
}

TEST_F(PipelineOverlap, AFailedAudioSearchEndsTheSongWithoutWaitingForLyrics) {
    auto dl = held_downloader({.found = false, .first_lyrics = ""});
    world_->cover.open();
    auto running =
        std::async(std::launch::async, [&] { return dl->search_and_download(covered_song()); });
    const OpenOnExit opener{world_};

    // The failure is reported while the lyrics request is still held.
    ASSERT_TRUE(world_->await("First asked"));
    world_->search.open();
    ASSERT_TRUE(world_->await("event Error"));
    EXPECT_FALSE(world_->saw("First answered"));

    // Only the request already on its way is waited for: once it is
    // answered the lyrics search stops, and no later provider is asked.
    world_->lyrics.open();
    const DownloadResult result = running.get();
    EXPECT_FALSE(result.path);
    EXPECT_THAT(dl->errors(),
                ElementsAre(*covered_song().url +
                            " - LookupError: No results found for song: Artist - Title"));
    EXPECT_TRUE(world_->saw("First answered"));
    EXPECT_FALSE(world_->saw("Second asked"));
    EXPECT_THAT(seen(), Not(Contains("event Done")));
}

TEST_F(PipelineOverlap, AStopWhileTheLyricsAreHeldEndsTheSongWithoutAFile) {
    auto dl = held_downloader({.first_lyrics = "", .bitrate = "auto"});
    world_->search.open();
    world_->cover.open();
    auto running =
        std::async(std::launch::async, [&] { return dl->search_and_download(covered_song()); });
    const OpenOnExit opener{world_};

    ASSERT_TRUE(world_->await("event Converting"));
    dl->cancel();
    world_->lyrics.open();
    const DownloadResult result = running.get();

    EXPECT_FALSE(result.path);
    EXPECT_THAT(dl->errors(), IsEmpty());
    EXPECT_THAT(music_files(), IsEmpty());
    EXPECT_FALSE(world_->saw("Second asked"));
    EXPECT_THAT(seen(), Not(Contains("event Embedding metadata")));
}

TEST_F(PipelineOverlap, ACoverThatCannotBeHadIsLeftOutAndTheSongStillSucceeds) {
    struct Case {
        std::string name;
        FakeResponse answer;
    };
    const std::vector<Case> cases = {
        {"missing", FakeResponse::not_found()},
        {"server error", FakeResponse::text("down", 503)},
        {"connection dropped", FakeResponse::dropped()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(music());
        std::filesystem::create_directories(music());
        cover_host_.route("GET", "/cover.jpg",
                          [answer = c.answer](const FakeRequest&) { return answer; });
        auto dl = held_downloader();
        world_->open_all();

        const DownloadResult result = dl->search_and_download(covered_song());

        ASSERT_TRUE(result.path) << testing::PrintToString(dl->errors());
        const auto tags = get_file_metadata(*result.path);
        ASSERT_TRUE(tags);
        EXPECT_EQ((*tags)["lyrics"], "Held lyrics");
        EXPECT_TRUE((*tags)["album_art"].is_null());
        EXPECT_THAT(dl->errors(), IsEmpty());
    }
}

// A search that notes the song it was asked for, then waits for its gate.
class NotingSearch : public AudioProvider {
public:
    NotingSearch(std::shared_ptr<World> world, std::string url)
        : world_(std::move(world)), url_(std::move(url)) {}
    std::optional<std::string> search(const Song& song, bool) override {
        world_->note("search asked for " + song.name.value_or("") +
                     (song.genres ? " (completed)" : " (listed)"));
        world_->search.wait();
        return url_;
    }
    std::string name() const override { return "NotingSearch"; }

private:
    std::shared_ptr<World> world_;
    std::string url_;
};

// A song from a listing is completed before its download; its audio search
// needs no more than the listing gave, so it runs beside the completion.
class PipelineEarlySearch : public PipelineOverlap {
protected:
    std::shared_ptr<Downloader> noting_downloader() {
        auto made = held_downloader();
        made->audio_providers().clear();
        made->audio_providers().push_back(std::make_unique<NotingSearch>(world_, LINK));
        return made;
    }
    // The song as a playlist lists it: without what the completion adds.
    static Song listed_song() {
        Song song = Song::from_url(FakeSpotify::web_link("track", FakeSpotify::TRACK_ID));
        song.genres.reset();
        return song;
    }

    FakeSpotify spotify_;
    FakeSpotifyClient spotify_client_;
};

TEST_F(PipelineEarlySearch, TheListedSongIsSearchedForWhileItIsCompleted) {
    const Song listed = listed_song();
    const std::string name = listed.name.value_or("");
    spotify_.clear_requests();
    auto dl = noting_downloader();
    world_->lyrics.open();
    world_->cover.open();
    auto running = std::async(std::launch::async, [&] { return dl->search_and_download(listed); });
    const OpenOnExit opener{world_};

    // The completion's lookups are made and answered while the search of
    // the listed song is held; nothing is downloaded before it answers.
    ASSERT_TRUE(world_->await("search asked for " + name + " (listed)"));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (spotify_.count("GET", "/v1/artists/") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_GT(spotify_.count("GET", "/v1/tracks/"), 0u);
    EXPECT_FALSE(world_->saw("downloaded"));
    world_->search.open();
    const DownloadResult result = running.get();

    ASSERT_TRUE(result.path) << testing::PrintToString(dl->errors());
    ASSERT_TRUE(result.song.genres.has_value());  // tagged as completed
    const auto tags = get_file_metadata(*result.path);
    ASSERT_TRUE(tags);
    ASSERT_FALSE(result.song.genres->empty());
    EXPECT_TRUE(tags->contains("genres"));
    // Searched once: the completion changed nothing the search reads.
    std::vector<std::string> searches;
    for (const auto& event : seen()) {
        if (event.starts_with("search asked")) searches.push_back(event);
    }
    EXPECT_THAT(searches, ElementsAre("search asked for " + name + " (listed)"));
}

TEST_F(PipelineEarlySearch, ACompletionThatChangesWhatTheSearchReadsIsSearchedForAgain) {
    // Completion fills in what the listing left empty; here the ISRC, which
    // the search reads.
    Song listed = listed_song();
    const std::string name = listed.name.value_or("");
    ASSERT_TRUE(listed.isrc.has_value());
    listed.isrc.reset();
    auto dl = noting_downloader();
    world_->open_all();

    const DownloadResult result = dl->search_and_download(listed);

    ASSERT_TRUE(result.path) << testing::PrintToString(dl->errors());
    EXPECT_TRUE(result.song.isrc.has_value());
    std::vector<std::string> searches;
    for (const auto& event : seen()) {
        if (event.starts_with("search asked")) searches.push_back(event);
    }
    EXPECT_THAT(searches, ElementsAre("search asked for " + name + " (listed)",
                                      "search asked for " + name + " (completed)"));
}

TEST(SameSearchInputs, EveryFieldTheSearchReadsCounts) {
    Song base;
    base.name = "Title";
    base.artists = std::vector<std::string>{"Artist"};
    base.artist = "Artist";
    base.album_name = "Album";
    base.duration = 200;
    base.isrc = "QZABC2000001";
    base.explicit_ = false;
    DownloaderOptions plain;
    DownloaderOptions templated;
    templated.search_query = "{artist} {title} {genre}";
    struct Case {
        std::string name;
        std::function<void(Song&)> change;
        bool same_plain;
        bool same_templated;
    };
    const std::vector<Case> cases = {
        {"what only the tags read", [](Song& s) { s.genres = std::vector<std::string>{"x"}; },
         true, false},
        {"nothing", [](Song&) {}, true, true},
        {"name", [](Song& s) { s.name = "Other"; }, false, false},
        {"artists", [](Song& s) { s.artists = std::vector<std::string>{"A", "B"}; }, false, false},
        {"main artist", [](Song& s) { s.artist = "B"; }, false, false},
        {"album", [](Song& s) { s.album_name = "Other"; }, false, false},
        {"duration", [](Song& s) { s.duration = 201; }, false, false},
        {"isrc", [](Song& s) { s.isrc.reset(); }, false, false},
        {"explicit", [](Song& s) { s.explicit_ = true; }, false, false},
    };
    for (const Case& c : cases) {
        Song changed = base;
        c.change(changed);
        EXPECT_EQ(detail::same_search_inputs(base, changed, plain), c.same_plain) << c.name;
        EXPECT_EQ(detail::same_search_inputs(base, changed, templated), c.same_templated) << c.name;
    }
}

}  // namespace
}  // namespace tunara
