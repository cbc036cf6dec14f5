// The scan for songs already on disk: files whose tags carry the song link
// are known by it, the others by a Spotify search for their file names.

#include "collections/collections_fixture.hpp"
#include "metadata/tag_fixture.hpp"
#include "support/ended_process.hpp"
#include "tunara/media/metadata/metadata.hpp"
#include "tunara/search/known_songs.hpp"

#include <gmock/gmock.h>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::FakeSpotify;
using test::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

const std::string FIRST_LINK = FakeSpotify::web_link("track", FakeSpotify::TRACK_ID);
const std::string SECOND_LINK = FakeSpotify::web_link("track", FakeSpotify::SECOND_TRACK_ID);
const std::string THIRD_LINK = FakeSpotify::web_link("track", FakeSpotify::THIRD_TRACK_ID);

class KnownSongsTest : public test::CollectionsTest {
protected:
    void SetUp() override {
        CollectionsTest::SetUp();
        login(false);
        fs::create_directories(music_);
    }

    // The fixture track of that ID, as a search answers with it.
    static json track(std::string_view id) {
        for (const auto& track : test::spotify_fixture("tracks")) {
            if (track["id"] == id) return track;
        }
        throw std::runtime_error("no fixture track " + std::string(id));
    }

    // The search texts the fake was asked for, in order.
    [[nodiscard]] std::vector<std::string> searches() const {
        std::vector<std::string> texts;
        for (const auto& request : spotify.requests()) {
            if (request.path == "/v1/search") texts.push_back(request.param("q").value_or("<none>"));
        }
        return texts;
    }

    [[nodiscard]] std::string output() const { return (music_ / "{artists} - {title}.{output-ext}").string(); }

    fs::path music_ = home.path() / "music";
};

TEST_F(KnownSongsTest, OnlyFilesWithoutASongLinkAreSearchedFor) {
    // Tags with the song link: known without asking.
    const fs::path linked = test::tag_test_audio(music_, "mp3", "Linked Song");
    Song with_link;
    with_link.name = "Glass Harbour";
    with_link.artists = std::vector<std::string>{"Wren Halloway"};
    with_link.url = FIRST_LINK;
    with_link.download_url = "https://music.example/watch?v=abc";
    embed_metadata(linked, with_link);
    // Tags without it (a download link in the comment is no song link).
    const fs::path tagged = test::tag_test_audio(music_, "mp3", "Osei Lumen - Ember Road");
    Song without_link;
    without_link.name = "Ember Road";
    without_link.artists = std::vector<std::string>{"Osei Lumen"};
    without_link.download_url = "https://music.example/watch?v=def";
    embed_metadata(tagged, without_link);
    // No tags at all, one folder down.
    fs::create_directories(music_ / "Wren Halloway");
    const fs::path bare = test::tag_test_audio(music_ / "Wren Halloway", "mp3", "Paper Moon Waltz");
    // Another format is not looked at.
    test::tag_test_audio(music_, "m4a", "Some Other Song");

    spotify.set_search_results("track", {track(FakeSpotify::SECOND_TRACK_ID)}, "Osei Lumen - Ember Road");
    spotify.set_search_results("track", {track(FakeSpotify::THIRD_TRACK_ID)}, "Paper Moon Waltz");
    spotify.clear_requests();

    const KnownSongs known = gather_known_songs(output(), "mp3");

    EXPECT_THAT(searches(), UnorderedElementsAre("Osei Lumen - Ember Road", "Paper Moon Waltz"));
    EXPECT_THAT(known, ElementsAre(Pair(FIRST_LINK, ElementsAre(linked)), Pair(SECOND_LINK, ElementsAre(tagged)),
                                   Pair(THIRD_LINK, ElementsAre(bare))));
}

TEST_F(KnownSongsTest, FilesOfOneSongGatherUnderItsLinkAndUnfoundNamesAreLeftOut) {
    Song song;
    song.name = "Glass Harbour";
    song.url = FIRST_LINK;
    const fs::path first = test::tag_test_audio(music_, "flac", "Glass Harbour");
    embed_metadata(first, song);
    fs::create_directories(music_ / "copies");
    const fs::path second = test::tag_test_audio(music_ / "copies", "flac", "Glass Harbour (copy)");
    embed_metadata(second, song);
    test::tag_test_audio(music_, "flac", "Nothing Like It");
    spotify.set_search_results("track", {}, "Nothing Like It");

    const KnownSongs known = gather_known_songs(output(), "flac");

    EXPECT_THAT(searches(), ElementsAre("Nothing Like It"));
    EXPECT_THAT(known, ElementsAre(Pair(FIRST_LINK, UnorderedElementsAre(first, second))));
}

// A partial file (a song on its way to its name, or a killed run's
// leftover) holds the song's tags but is no file of it.
TEST_F(KnownSongsTest, PartialFilesAreNoSongs) {
    Song song;
    song.url = FIRST_LINK;
    const fs::path file = test::tag_test_audio(music_, "mp3", "Glass Harbour");
    embed_metadata(file, song);
    for (const auto& name : {test::live_partial_name("Glass Harbour", ".mp3"),
                             test::stale_partial_name("Glass Harbour", ".mp3")}) {
        fs::copy_file(file, music_ / name);
    }

    const KnownSongs known = gather_known_songs(output(), "mp3");

    EXPECT_THAT(searches(), IsEmpty());
    EXPECT_THAT(known, ElementsAre(Pair(FIRST_LINK, ElementsAre(file))));
}

TEST_F(KnownSongsTest, ABrokenEntryDoesNotEndTheScan) {
    Song song;
    song.url = FIRST_LINK;
    const fs::path good = test::tag_test_audio(music_, "mp3", "Glass Harbour");
    embed_metadata(good, song);
    const fs::path also_good = test::tag_test_audio(music_, "mp3", "Glass Harbour Again");
    embed_metadata(also_good, song);
    // Links to files that are gone; whichever the listing meets first must
    // not stop it.
    for (int i = 0; i < 5; ++i) {
        fs::create_symlink(music_ / ("gone-" + std::to_string(i)), music_ / ("Gone " + std::to_string(i) + ".mp3"));
    }

    const KnownSongs known = gather_known_songs(output(), "mp3");

    EXPECT_THAT(searches(), IsEmpty());
    EXPECT_THAT(known, ElementsAre(Pair(FIRST_LINK, UnorderedElementsAre(good, also_good))));
}

}  // namespace
}  // namespace tunara
