/*
 * Checks the lookup code shared by song collections through a small collection type whose listing
 * comes from static vectors. A test calls from_url or from_search_term, get_metadata hands back
 * the collection with its simple songs, and a fake Spotify answers searches and track requests
 * while keeping a record of them. The statics outlive a test, so SetUp resets them before each
 * one. Choices made by a search are read back as the id at the end of the returned link.
 */
#include "support/expect_error.hpp"
#include "support/fake_spotify.hpp"
#include "support/temp_home.hpp"
#include "tunara/types/song_json.hpp"
#include "tunara/types/song_list.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using nlohmann::ordered_json;
using test::FakeSpotify;

// A collection as the real ones plug in: its listing is the fixture tracks,
// each simple song holding little more than its link.
struct Listing : SongListOf<Listing> {
    std::string owner;

    static constexpr std::string_view list_type = "album";
    static inline std::vector<std::string> track_ids;
    static inline std::vector<std::string> asked;

    static std::pair<Listing, std::vector<Song>> get_metadata(std::string_view url) {
        asked.emplace_back(url);
        Listing list;
        list.name = "Listing of " + std::string(url);
        list.owner = "someone";
        std::vector<Song> songs;
        for (const auto& id : track_ids) {
            // The word simple in the name tells these songs apart from the tracks the fake service
            // returns for the same links.
            songs.push_back(from_missing_data(
                {{"name", "simple " + id}, {"url", FakeSpotify::web_link("track", id)}}));
        }
        // The list goes back without url, urls or songs; from_url has to fill them from the link
        // and the second half of the pair.
        return {list, songs};
    }
};

class SongListTest : public ::testing::Test {
protected:
    void SetUp() override {
        Listing::asked.clear();
        Listing::track_ids = {std::string(FakeSpotify::TRACK_ID),
                              std::string(FakeSpotify::THIRD_TRACK_ID)};
    }

    // The id that a search for the term settles on, among items named so.
    std::string winner(const std::string& term,
                       const std::vector<std::pair<std::string, std::string>>& items) {
        std::vector<ordered_json> answer;
        for (const auto& [id, name] : items) answer.push_back({{"id", id}, {"name", name}});
        spotify.set_search_results("album", answer, term);
        const std::string url = find_song_list_url("album", term);
        const std::string prefix = "http://open.spotify.com/album/";
        // EXPECT is used because gtest's ASSERT macros need a void function.
        EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
        return url.substr(prefix.size());
    }

    test::TempHome home;
    FakeSpotify spotify;
    test::FakeSpotifyClient spotify_client_;
};

TEST_F(SongListTest, FromUrlKeepsTheListingLinksAndFetchesSongsOnlyWhenAsked) {
    const std::string link = "https://open.spotify.com/album/abc?si=1";
    const Listing simple = Listing::from_url(link, false);
    EXPECT_EQ(simple.url, link);
    EXPECT_EQ(simple.name, "Listing of " + link);
    EXPECT_EQ(simple.owner, "someone");
    EXPECT_EQ(simple.urls, (std::vector<std::string>{
                               FakeSpotify::web_link("track", FakeSpotify::TRACK_ID),
                               FakeSpotify::web_link("track", FakeSpotify::THIRD_TRACK_ID)}));
    ASSERT_EQ(simple.songs.size(), 2u);
    EXPECT_EQ(simple.songs[0].name, "simple " + std::string(FakeSpotify::TRACK_ID));
    // Has to stand before the full lookup, which does request tracks.
    EXPECT_EQ(spotify.count("GET", "/v1/tracks/"), 0u);

    const Listing full = Listing::from_url(link);
    EXPECT_EQ(full.urls, simple.urls);
    ASSERT_EQ(full.songs.size(), 2u);
    EXPECT_EQ(full.songs[0], Song::from_url(simple.urls[0]));
    EXPECT_EQ(full.songs[1], Song::from_url(simple.urls[1]));
    EXPECT_EQ(full.length(), 2u);
}

TEST_F(SongListTest, LengthAndDictionaryForm) {
    // Three links and one song give 3; with the links cleared, the one song gives 1.
    SongList list{"n", "u", {"a", "b", "c"}, {from_missing_data({{"url", "a"}})}};
    EXPECT_EQ(list.length(), 3u);
    list.urls.clear();
    EXPECT_EQ(list.length(), 1u);

    const ordered_json dict = song_list_to_json(list);
    // Comparing the text also fixes the key order, which ordered_json keeps as inserted.
    EXPECT_EQ(dict.dump(), R"({"name":"n","url":"u","urls":[],"songs":[)" +
                               song_to_json(list.songs[0]).dump() + "]}");
}

TEST_F(SongListTest, SearchScoresTheNameAfterTheFirstColonWithoutFoldingCase) {
    // Ties go to the first; a repeated id keeps its place with its later score.
    EXPECT_EQ(winner("album: Paper Lanterns",
                     {{"a1", "Paper"}, {"a2", "Paper Lanterns"}, {"a3", "Paper Lanterns"}}),
              "a2");
    // Blanks around the name are dropped, but case counts: the capitals share no letter with the
    // term, so the longer live title wins.
    EXPECT_EQ(winner("album:  paper lanterns  ",
                     {{"a1", "PAPER LANTERNS"}, {"a2", "paper lanterns (live)"}}),
              "a2");
    EXPECT_EQ(winner("album: Title: Part Two",
                     {{"a1", "Title"}, {"a2", "Title: Part Two"}}),
              "a2");
    // a1 scores low as Day, then takes the full score of its second name while still standing
    // ahead of a2, so it wins the tie.
    EXPECT_EQ(winner("album: Night Drive",
                     {{"a1", "Day"}, {"a2", "Night Drive"}, {"a1", "Night Drive"}}),
              "a1");
    // The reverse: a1 loses its perfect score to xyz, and the near match Night Driv wins.
    EXPECT_EQ(winner("album: Night Drive",
                     {{"a1", "Night Drive"}, {"a2", "Night Driv"}, {"a1", "xyz"}}),
              "a2");
    // No minimum score applies; with nothing alike the first item is still taken.
    EXPECT_EQ(winner("album: qqq", {{"a1", "zzz"}, {"a2", "www"}}), "a1");
}

TEST_F(SongListTest, SearchPassesTheWholeTermAndTheListType) {
    spotify.set_search_results("album", {{{"id", "a9"}, {"name", "Paper Lanterns"}}});
    Listing::track_ids = {};
    const Listing found = Listing::from_search_term("album: Paper Lanterns", false);
    EXPECT_EQ(found.url, "http://open.spotify.com/album/a9");
    EXPECT_EQ(Listing::asked, std::vector<std::string>{"http://open.spotify.com/album/a9"});

    const auto requests = spotify.requests();
    const auto search = std::find_if(requests.begin(), requests.end(),
                                     [](const auto& r) { return r.path == "/v1/search"; });
    ASSERT_NE(search, requests.end());
    // The part before the colon is dropped for scoring but stays in the query sent.
    EXPECT_EQ(search->param("q"), "album: Paper Lanterns");
    EXPECT_EQ(search->param("type"), "album");
}

TEST_F(SongListTest, SearchWithoutMatchesFails) {
    // A list holding just a null counts as no match, the same as an empty one.
    spotify.set_search_results("playlist", {nullptr}, "playlist: none");
    spotify.set_search_results("artist", {}, "artist: none");
    const std::pair<std::string, std::string> cases[] = {{"playlist", "playlist: none"},
                                                          {"artist", "artist: none"}};
    for (const auto& [type, term] : cases) {
        SCOPED_TRACE(term);
        EXPECT_ERROR(find_song_list_url(type, term), SongListError,
                     "No " + type + " matches found on spotify for '" + term + "'");
    }
}

}  // namespace
}  // namespace tunara
