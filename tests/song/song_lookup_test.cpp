/*
 * Checks how a Song is put together from three Spotify answers: the track, then its first artist
 * and its full album. Catalogue builds a matching set of answers and expected_song the Song they
 * should give; a test edits one or both, files the answers with the fake service and compares the
 * lookup's result. The tests also cover refused links, tracks taken down, missing fields,
 * out-of-range numbers, answers nested too deep and searches. Answers must be filed before the
 * lookup, and cases within a test need different ids because they share one fake service.
 */
#include "support/deep_json.hpp"
#include "support/expect_error.hpp"
#include "support/fake_spotify.hpp"
#include "support/songs.hpp"
#include "support/temp_home.hpp"
#include "tunara/types/song.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <set>

namespace tunara {
namespace {

using nlohmann::ordered_json;
using test::FakeSpotify;

// One track with its artist and album, filed under ids of its own, so that
// the cases of one test never answer for each other.
struct Catalogue {
    // The tag is appended to a fixed prefix, so Full gives trkFull, artFull, ar2Full and albFull.
    std::string track_id, artist_id, second_artist_id, album_id;

    explicit Catalogue(const std::string& tag)
        : track_id("trk" + tag), artist_id("art" + tag), second_artist_id("ar2" + tag),
          album_id("alb" + tag) {}

    [[nodiscard]] std::string link() const { return FakeSpotify::web_link("track", track_id); }

    // The album object in here disagrees with album() on name and type, so a lookup that read it
    // instead of the full album would fail the comparison. The second artist's id has no answer
    // filed; a lookup needs the first one's alone.
    [[nodiscard]] ordered_json track() const {
        return {
            {"album",
             {{"id", album_id}, {"name", "Shortened album object"}, {"album_type", "single"}}},
            {"artists",
             {{{"id", artist_id}, {"name", "Marlow Vance"}},
              {{"id", second_artist_id}, {"name", "Ines Calder"}}}},
            {"disc_number", 2},
            {"duration_ms", 214999},
            {"explicit", true},
            {"external_ids", {{"isrc", "GBKQU2100412"}}},
            {"external_urls", {{"spotify", "https://open.spotify.com/track/" + track_id}}},
            {"id", track_id},
            {"name", "Harbor Lights"},
            {"popularity", 57},
            {"track_number", 3},
        };
    }

    // The images stand out of size order, so taking the first or the last would not give the large
    // one. The three track items lie on discs 1, 1 and 2.
    [[nodiscard]] ordered_json album() const {
        return {
            {"album_type", "compilation"},
            {"artists", {{{"id", "various"}, {"name", "Various Artists"}}}},
            {"copyrights", {{{"text", "1999 Faro"}, {"type", "C"}}, {{"text", "P"}, {"type", "P"}}}},
            {"genres", {"pop"}},
            {"id", album_id},
            {"images",
             {{{"height", 64}, {"width", 64}, {"url", "small"}},
              {{"height", 640}, {"width", 640}, {"url", "large"}},
              {{"height", 300}, {"width", 300}, {"url", "medium"}}}},
            {"label", "Faro Records"},
            {"name", "Paper Lanterns"},
            {"release_date", "1999-03-12"},
            {"total_tracks", 11},
            {"tracks", {{"items", {{{"disc_number", 1}}, {{"disc_number", 1}}, {{"disc_number", 2}}}}}},
        };
    }

    [[nodiscard]] ordered_json artist() const {
        return {{"id", artist_id}, {"name", "Marlow Vance"}, {"genres", {"pop", "rock"}}};
    }

    void file(FakeSpotify& spotify, const ordered_json& track, const ordered_json& album,
              const ordered_json& artist) const {
        spotify.add_track(track);
        spotify.add_album(album);
        spotify.add_artist(artist);
    }
};

Song expected_song(const Catalogue& c) {
    // 214999 ms becomes 214 s: the fraction is cut off, not rounded up to 215.
    Song song = test::make_song("Harbor Lights", {"Marlow Vance", "Ines Calder"}, "Paper Lanterns", 214,
                                   c.track_id);
    // The album's genres come first, then the artist's, and the repeated pop is kept.
    song.genres = std::vector<std::string>{"pop", "pop", "rock"};
    song.disc_number = 2;
    // Read from the disc number of the album's last listed track, not from a field of its own.
    song.disc_count = 2;
    song.album_artist = "Various Artists";
    song.year = 1999;
    song.date = "1999-03-12";
    song.track_number = 3;
    song.tracks_count = 11;
    song.explicit_ = true;
    song.publisher = "Faro Records";
    song.url = "https://open.spotify.com/track/" + c.track_id;
    song.isrc = "GBKQU2100412";
    song.cover_url = "large";
    song.copyright_text = "1999 Faro";
    song.popularity = 57;
    song.album_id = c.album_id;
    song.artist_id = c.artist_id;
    song.album_type = "compilation";
    return song;
}

class SongLookup : public ::testing::Test {
protected:

    // A new fixture object serves each test, so requests counted in one never include another's.
    // The members are built top to bottom and destroyed in reverse, the client before the fake
    // service.
    test::TempHome home;
    FakeSpotify spotify;
    test::FakeSpotifyClient spotify_client_;
};

TEST_F(SongLookup, BuildsEveryFieldFromTrackArtistAndFullAlbumInThreeCalls) {
    const Catalogue c("Full");
    c.file(spotify, c.track(), c.album(), c.artist());

    EXPECT_EQ(Song::from_url(c.link()), expected_song(c));
    std::vector<std::string> calls;
    for (const auto& request : spotify.requests()) {
        // Requests outside /v1/ are left out of the count of three.
        if (request.path.rfind("/v1/", 0) == 0) calls.push_back(request.path);
    }
    // The track first; its artist and album are asked for side by side.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "/v1/tracks/" + c.track_id);
    EXPECT_EQ((std::set<std::string>{calls[1], calls[2]}),
              (std::set<std::string>{"/v1/artists/" + c.artist_id, "/v1/albums/" + c.album_id}));
}

TEST_F(SongLookup, ReadsTheVariantsTheServiceAnswersWith) {
    using Edit = std::function<void(ordered_json& track, ordered_json& album, ordered_json& artist,
                                    Song& expected)>;
    // The tag also ends up in the ids and the link, so each must be unique in this list and fit
    // for a URL path.
    const std::vector<std::pair<std::string, Edit>> cases = {
        {"NoImages",
         [](auto&, auto& album, auto&, Song& s) {
             album["images"] = ordered_json::array();
             s.cover_url.reset();
         }},
        {"EqualLargest",
         [](auto&, auto& album, auto&, Song& s) {
             // Size means area: 300 x 300 and 100 x 900 both give 90000, and the first of equals
             // wins. Comparing widths would pick the second.
             album["images"] = {{{"height", 300}, {"width", 300}, {"url", "first"}},
                                {{"height", 100}, {"width", 900}, {"url", "second"}},
                                {{"height", 64}, {"width", 64}, {"url", "small"}}};
             s.cover_url = "first";
         }},
        {"BareYear",
         [](auto&, auto& album, auto&, Song& s) {
             album["release_date"] = "1999";
             s.date = "1999";
         }},
        {"YearAndMonth",
         [](auto&, auto& album, auto&, Song& s) {
             album["release_date"] = "2011-09";
             s.year = 2011;
             s.date = "2011-09";
         }},
        // Fields that applications on the smaller access tier no longer get.
        {"PersonalTier",
         [](auto& track, auto& album, auto& artist, Song& s) {
             track.erase("popularity");
             album.erase("label");
             album.erase("genres");
             artist.erase("genres");
             s.popularity.reset();
             s.publisher.reset();
             s.genres = std::vector<std::string>{};
         }},
        {"NoIsrcNoCopyrightNoType",
         [](auto& track, auto& album, auto&, Song& s) {
             // Without a type on the full album the field stays empty; the single in the track's
             // shortened album is no fallback.
             track["external_ids"] = ordered_json::object();
             album["copyrights"] = ordered_json::array();
             album.erase("album_type");
             s.isrc.reset();
             s.copyright_text.reset();
             s.album_type.reset();
         }},
        {"NoExternalIds",
         [](auto& track, auto&, auto&, Song& s) {
             track.erase("external_ids");
             s.isrc.reset();
         }},
    };
    for (const auto& [tag, edit] : cases) {
        const Catalogue c(tag);
        ordered_json track = c.track(), album = c.album(), artist = c.artist();
        Song expected = expected_song(c);
        edit(track, album, artist, expected);
        c.file(spotify, track, album, artist);
        EXPECT_EQ(Song::from_url(c.link()), expected) << tag;
    }
}

TEST_F(SongLookup, RefusesLinksOfOtherHostsOrKindsBeforeAnyRequest) {
    // One link has another host, one another kind, and the last is a bare id, which is not
    // accepted as a link either.
    for (const std::string link :
         {"https://example.com/track/2xR7kQp4LmN8vB3cZ1sT6d",
          "https://open.spotify.com/album/1aB2cD3eF4gH5iJ6kL7mN8", "2xR7kQp4LmN8vB3cZ1sT6d"}) {
        SCOPED_TRACE(link);
        EXPECT_ERROR(Song::from_url(link), SongError, "Invalid URL: " + link);
    }
    EXPECT_EQ(spotify.requests().size(), 0u);
}

TEST_F(SongLookup, StopsAtATakenDownTrackBeforeArtistAndAlbum) {
    // A duration of zero or a name that is empty or blank marks a track as gone.
    const std::vector<std::pair<std::string, ordered_json>> cases = {
        {"duration_ms", 0}, {"name", "   "}, {"name", ""}};
    // Numbers the ids, since the key name occurs twice and could not tell the cases apart.
    int n = 0;
    for (const auto& [key, value] : cases) {
        const Catalogue c("Gone" + std::to_string(n++));
        ordered_json track = c.track();
        track[key] = value;
        c.file(spotify, track, c.album(), c.artist());
        SCOPED_TRACE(key);
        EXPECT_ERROR(Song::from_url(c.link()), SongError, "Track no longer exists: " + c.link());
        // Both answers are on file, so zero requests show that the lookup stopped after the track.
        EXPECT_EQ(spotify.requests_to("artists/" + c.artist_id), 0u);
        EXPECT_EQ(spotify.requests_to("albums/" + c.album_id), 0u);
    }
}

TEST_F(SongLookup, FailsOnAnAnswerWithoutAFieldItReliesOn) {
    struct Case {
        std::string answer;  // whose answer lacks the field: "track" or "album"
        std::string path;
        std::function<void(ordered_json&, ordered_json&)> edit;
    };
    // The fields fail in different ways: missing, too short to hold a four-digit year, an empty
    // list, or a text where a boolean belongs. The error gives the full path even when, as with
    // the erased artists, a parent is what is missing.
    const std::vector<Case> cases = {
        {"album", "artists/0/name", [](auto&, auto& album) { album.erase("artists"); }},
        {"album", "release_date", [](auto&, auto& album) { album["release_date"] = "99"; }},
        {"album", "tracks/items", [](auto&, auto& album) { album["tracks"]["items"] = ordered_json::array(); }},
        {"track", "explicit", [](auto& track, auto&) { track["explicit"] = "yes"; }},
        {"track", "artists", [](auto& track, auto&) { track["artists"] = ordered_json::array(); }},
    };
    int n = 0;
    for (const auto& [answer, path, edit] : cases) {
        const Catalogue c("Bad" + std::to_string(n++));
        ordered_json track = c.track(), album = c.album();
        edit(track, album);
        c.file(spotify, track, album, c.artist());
        SCOPED_TRACE(path);
        EXPECT_ERROR(Song::from_url(c.link()), SongError,
                     "Incomplete Spotify " + answer + " data for " + c.link() + ": no valid \"" + path + "\"");
    }
}

TEST_F(SongLookup, NumbersNoTrackHasAreLeftEmpty) {
    using Edit = std::function<void(ordered_json & track, ordered_json & album, Song & expected)>;
    // Returns an edit that captures by value, because the arguments are gone by the time the case
    // runs.
    const auto duration = [](ordered_json ms, std::optional<int> seconds) -> Edit {
        return [=](auto& track, auto&, Song& s) {
            track["duration_ms"] = ms;
            s.duration = seconds;
        };
    };
    const auto track_number = [](ordered_json number, std::optional<int> kept) -> Edit {
        return [=](auto& track, auto&, Song& s) {
            track["track_number"] = number;
            s.track_number = kept;
        };
    };
    const auto popularity = [](int value, std::optional<int> kept) -> Edit {
        return [=](auto& track, auto&, Song& s) {
            track["popularity"] = value;
            s.popularity = kept;
        };
    };
    // The sign counts before the division: -999 / 1000 would truncate to 0 and pass as a valid
    // length. 86400999 gives 86400, the longest kept, and 86401000 gives 86401, one too many. 999
    // gives 0 seconds and is kept, unlike the 0 ms of a track taken down. Track numbers end at
    // 65535; 2 to the power of 40 would turn into 0 if cut to 32 bits.
    const std::vector<std::pair<std::string, Edit>> cases = {
        {"Ms2p63", duration(std::numeric_limits<std::int64_t>::max(), std::nullopt)},
        {"Ms2p64", duration(std::numeric_limits<std::uint64_t>::max(), std::nullopt)},
        {"MsNegative", duration(-214999, std::nullopt)},
        {"MsNegativeUnderASecond", duration(-999, std::nullopt)},
        {"MsOneDay", duration(86400999, 86400)},
        {"MsPastADay", duration(86401000, std::nullopt)},
        {"MsUnderASecond", duration(999, 0)},
        {"TrackMinus1", track_number(-1, std::nullopt)},
        {"Track65535", track_number(65535, 65535)},
        {"Track65536", track_number(65536, std::nullopt)},
        {"Track2p40", track_number(std::int64_t{1} << 40, std::nullopt)},
        {"DiscMinus7",
         [](auto& track, auto& album, Song& s) {
             track["disc_number"] = -7;
             // With items on discs 1, 1 and -7 the count is left empty, so it rests on the last
             // item rather than on the highest.
             album["tracks"]["items"].back()["disc_number"] = -7;
             s.disc_number.reset();
             s.disc_count.reset();
         }},
        {"TracksCountHuge",
         [](auto&, auto& album, Song& s) {
             // A billion still fits a 32-bit int, so this is refused by a limit and not by
             // overflow.
             album["total_tracks"] = 1000000000;
             s.tracks_count.reset();
         }},
        {"Popularity100", popularity(100, 100)},
        {"Popularity101", popularity(101, std::nullopt)},
        {"PopularityMinus1", popularity(-1, std::nullopt)},
    };
    for (const auto& [tag, edit] : cases) {
        const Catalogue c(tag);
        ordered_json track = c.track(), album = c.album();
        Song expected = expected_song(c);
        edit(track, album, expected);
        c.file(spotify, track, album, c.artist());
        EXPECT_EQ(Song::from_url(c.link()), expected) << tag;
    }
}

TEST_F(SongLookup, AnAnswerNestedTooDeepFailsLikeAnAnswerWithoutJson) {
    const Catalogue c("Deep");
    c.file(spotify, c.track(), c.album(), c.artist());
    const std::string track = c.track().dump();
    const std::string name = "\"Harbor Lights\"";
    for (const auto& deep : test::deep_json_values()) {
        SCOPED_TRACE(deep.name);
        std::string answer = track;
        // The deep value goes into the finished text in place of the quoted name, quotes included,
        // so the rest of the answer stays valid.
        answer.replace(answer.find(name), name.size(), deep.text);
        // Six bad answers match the six tries in the message; the next lookup then starts with
        // none left over.
        spotify.inject_next("tracks/" + c.track_id, test::FakeResponse::json(answer), 6);
        EXPECT_ERROR(Song::from_url(c.link()), SpotifyError,
                     "Spotify answered without a JSON body when asked for tracks/" + c.track_id +
                         ", 6 times in a row; try again later.");
    }
    EXPECT_EQ(Song::from_url(c.link()), expected_song(c));
}

TEST_F(SongLookup, SearchTakesTheFirstTrackOrEveryTrackInResultOrder) {
    const Catalogue first("SearchA"), second("SearchB");
    first.file(spotify, first.track(), first.album(), first.artist());
    second.file(spotify, second.track(), second.album(), second.artist());
    // The second catalogue is listed first, so result order differs from filing order, and the
    // null between them must be skipped.
    spotify.set_search_results("track", {second.track(), nullptr, first.track()}, "harbor lights");
    spotify.set_search_results("track", {}, "nothing at all");

    EXPECT_EQ(Song::from_search_term("harbor lights"), expected_song(second));
    // Has to come before the list search, which looks up the first track as well.
    EXPECT_EQ(spotify.requests_to("tracks/" + first.track_id), 0u);
    EXPECT_EQ(Song::list_from_search_term("harbor lights"),
              (std::vector<Song>{expected_song(second), expected_song(first)}));

    const auto searches = spotify.requests();
    const auto search = std::find_if(searches.begin(), searches.end(),
                                     [](const auto& r) { return r.path == "/v1/search"; });
    ASSERT_NE(search, searches.end());
    EXPECT_EQ(search->param("q"), "harbor lights");
    EXPECT_EQ(search->param("type"), "track");

    // An empty result is an error for the single search but an empty list for the other.
    EXPECT_ERROR(Song::from_search_term("nothing at all"), SongError, "No results found for: nothing at all");
    EXPECT_TRUE(Song::list_from_search_term("nothing at all").empty());
}

}  // namespace
}  // namespace tunara
