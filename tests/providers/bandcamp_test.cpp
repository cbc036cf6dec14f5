// The Bandcamp provider against a loopback stand-in of the mobile app API.

#include "tunara/providers/audio/bandcamp.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/expect_error.hpp"
#include "support/fake_bandcamp.hpp"
#include "support/temp_home.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/config/config.hpp"

#include <map>
#include <variant>

namespace tunara {
namespace {

using test::FakeBandcamp;
using ::testing::ElementsAre;

// Each test gets its own fake and home, so answers set in one test and the requests counted there
// do not reach the next.
class BandCampTest : public ::testing::Test {
protected:
    test::TempHome home_;
    FakeBandcamp bandcamp_;
};

TEST_F(BandCampTest, SearchKeepsOnlyTrackHitsInOrder) {
    // Each pair holds the band first and the track second, the order in which get_bandcamp_track
    // takes them. The search answer names them the other way round, so swapped fields would show
    // here.
    const auto hits = bandcamp_search("harbour lights, mira vance");
    EXPECT_THAT(hits, ElementsAre(std::pair<std::int64_t, std::int64_t>{3877360001, 3486450001},
                                  std::pair<std::int64_t, std::int64_t>{2464190002, 1672150002}));
    const auto request = bandcamp_.requests().back();
    EXPECT_EQ(request.param("q"), "harbour lights, mira vance");
    EXPECT_EQ(request.param("param_with_locations"), "true");

    // A result of no known type is no track hit, and no reason to drop the others.
    bandcamp_.set_search_answer(
        R"({"results": [{"type": null, "id": 1}, {"type": "t", "id": 3486450001, "band_id": 3877360001}]})");
    EXPECT_THAT(bandcamp_search("harbour lights"),
                ElementsAre(std::pair<std::int64_t, std::int64_t>{3877360001, 3486450001}));
}

TEST_F(BandCampTest, NumbersBeyondSixtyFourBits) {
    // A hit whose identifiers cannot be held is left out, the others stay.
    bandcamp_.set_search_answer(R"({"results": [
        {"type": "t", "id": 1e20, "band_id": 3877360001},
        {"type": "t", "id": 3486450001, "band_id": 1e300},
        {"type": "t", "id": -1e300, "band_id": 3877360001},
        {"type": "t", "id": 18446744073709551615, "band_id": 3877360001},
        {"type": "t", "id": 1672150002.0, "band_id": 2464190002}]})");
    // A signed 64-bit integer ends at 9223372036854775807. The value 18446744073709551615 would
    // fit only an unsigned one, so that hit is dropped too, while 1672150002.0 is a whole number
    // within range and is accepted despite its decimal point.
    EXPECT_THAT(bandcamp_search("big numbers"),
                ElementsAre(std::pair<std::int64_t, std::int64_t>{2464190002, 1672150002}));

    // In the details such a number keeps its field at the initial value.
    bandcamp_.set_details_answer("777", R"({"id": 777, "title": "Big", "bandcamp_url": "https://b/t",
        "art_id": 1e300, "band": {"band_id": 1e20, "name": "B"}, "album_id": -1e20,
        "label_id": 9.3e18, "release_date": 1e300,
        "tracks": [{"track_num": 1e20, "duration": 60.0, "has_lyrics": false}]})");
    // One oversized field must not cost the whole record: the title, band name and duration next
    // to it are still read. The label's 9.3e18 lies just above the signed limit and tests the edge
    // more closely than 1e300.
    const BandCampTrack track = get_bandcamp_track(1, 777);
    EXPECT_EQ(track.track_id, 777);
    EXPECT_EQ(track.art_id, 0);
    // The image address is built from the art identifier, so an identifier left at 0 gives
    // "a0_0.jpg" and not an empty address.
    EXPECT_EQ(track.art_url, endpoint_url(Endpoint::bandcamp_images) + "/img/a0_0.jpg");
    EXPECT_EQ(track.artist_id, 0);
    EXPECT_EQ(track.artist_title, "B");
    EXPECT_EQ(track.album_id, 0);
    EXPECT_EQ(track.label_id, 0);
    EXPECT_EQ(track.date_released_unix, 0);
    EXPECT_EQ(track.track_number, 0);
    EXPECT_DOUBLE_EQ(track.track_duration_seconds, 60.0);
}

TEST_F(BandCampTest, TrackDetailsFillTheRecord) {
    const BandCampTrack track = get_bandcamp_track(3877360001, 3486450001);
    EXPECT_EQ(track.type, "track");
    EXPECT_EQ(track.track_id, 3486450001);
    EXPECT_EQ(track.track_title, "Harbour Lights");
    EXPECT_EQ(track.track_number, 4);
    EXPECT_DOUBLE_EQ(track.track_duration_seconds, 124.8);
    EXPECT_EQ(track.track_streamable, true);
    EXPECT_EQ(track.has_lyrics, false);
    EXPECT_FALSE(track.lyrics);
    EXPECT_EQ(track.is_price_set, false);
    ASSERT_TRUE(track.price);
    EXPECT_EQ(track.price->currency, "CAD");
    EXPECT_EQ(track.price->amount, 1.0);
    EXPECT_EQ(track.is_free, false);
    EXPECT_THAT(track.tags, ElementsAre("Folk", "Halifax"));
    EXPECT_EQ(track.track_url, "https://miravance.bandcamp.com/track/harbour-lights");
    // Art identifier 7651001 becomes "a7651001_0.jpg" under the configured image endpoint, so the
    // expected address follows the endpoint in use.
    EXPECT_EQ(track.art_url, endpoint_url(Endpoint::bandcamp_images) + "/img/a7651001_0.jpg");
    EXPECT_EQ(track.artist_id, 3877360001);
    EXPECT_EQ(track.artist_title, "Mira Vance");
    EXPECT_EQ(track.album_id, 4024580001);
    EXPECT_EQ(track.album_title, "Low Tide");
    // A track without a label has the identifier 0 and no title; the title is optional, so a
    // missing one differs from an empty text.
    EXPECT_EQ(track.label_id, 0);
    EXPECT_FALSE(track.label_title);
    EXPECT_FALSE(track.credits);
    // Seconds since the Unix epoch, here midnight UTC on 1 January 2020.
    EXPECT_EQ(track.date_released_unix, 1577836800);
    // No lyrics request for a track without lyrics.
    EXPECT_EQ(bandcamp_.count("GET", "/api/mobile/25/tralbum_lyrics"), 0u);
}

TEST_F(BandCampTest, ASingleWithLyricsKeepsNullFieldsAtTheirDefaults) {
    const BandCampTrack track = get_bandcamp_track(2464190002, 1672150002);
    // A single has no place on an album: the numbers stay 0 and the album title stays empty, so
    // callers must not read 0 as a real identifier.
    EXPECT_EQ(track.track_number, 0);
    EXPECT_EQ(track.album_id, 0);
    EXPECT_FALSE(track.album_title);
    // The line break arrives as a carriage return and a newline and is passed on unchanged.
    EXPECT_EQ(track.lyrics, "Two voices on the shore\r\nsinging what they sang before");
    EXPECT_EQ(track.is_free, true);
    EXPECT_EQ(track.require_email, true);
}

TEST_F(BandCampTest, LyricsMissingForTheTrackMeanNoLyrics) {
    // The lyrics are keyed by the track identifier as text. A null entry and a missing one both
    // have to give an empty optional, and neither may fail the whole details lookup.
    bandcamp_.set_lyrics_answer(std::string(FakeBandcamp::SINGLE_TRACK_ID), R"({"lyrics": {"1672150002": null}})");
    EXPECT_FALSE(get_bandcamp_track(2464190002, 1672150002).lyrics);
    bandcamp_.set_lyrics_answer(std::string(FakeBandcamp::SINGLE_TRACK_ID), R"({"lyrics": {}})");
    EXPECT_FALSE(get_bandcamp_track(2464190002, 1672150002).lyrics);
}

TEST_F(BandCampTest, ResultsCarryTrackDetailsAndSplitArtists) {
    BandCamp provider;
    EXPECT_EQ(provider.name(), "BandCamp");
    const auto results = provider.get_results("harbour lights");
    ASSERT_EQ(results.size(), 2u);
    const Result& album_track = results[0];
    EXPECT_EQ(album_track.source(), "bandcamp");
    EXPECT_EQ(album_track.url(), "https://miravance.bandcamp.com/track/harbour-lights");
    // The page address doubles as the result's identifier, so the two must stay equal.
    EXPECT_EQ(album_track.result_id(), album_track.url());
    EXPECT_FALSE(album_track.verified());
    EXPECT_EQ(album_track.name(), "Harbour Lights");
    EXPECT_DOUBLE_EQ(album_track.duration(), 124.8);
    EXPECT_EQ(album_track.author(), "Mira Vance");
    EXPECT_EQ(album_track.album(), "Low Tide");
    EXPECT_EQ(album_track.search_query(), "harbour lights");
    EXPECT_EQ(album_track.artists(), std::vector<std::string>{"Mira Vance"});

    const Result& single = results[1];
    // The author keeps the band name as it was sent, while the artists are split at the comma,
    // without the space that follows it.
    EXPECT_EQ(single.author(), "Artist A, Artist B");
    EXPECT_EQ(single.artists(), (std::vector<std::string>{"Artist A", "Artist B"}));
    EXPECT_FALSE(single.album());
}

TEST_F(BandCampTest, AFailedSearchGivesNoResults) {
    BandCamp provider;
    // Each answer breaks the search in its own way, by its structure, its status or its syntax,
    // and all of them must end in an empty list. A type that is null only skips its own hit, but a
    // result with no type key at all discards the whole answer.
    const std::vector<std::pair<std::string, int>> answers = {
        {R"({"auth_info": {}})", 200},            // no "results" key
        {R"({"results": [{"type": "t", "id": 5}]})", 200},  // a hit without its band
        // a result without its type spoils the hits before it too
        {R"({"results": [{"type": "t", "id": 3486450001, "band_id": 3877360001}, {"id": 7}]})", 200},
        {R"({"results": null})", 200},
        {"<html>busy</html>", 503},
        {"not json", 200},
    };
    for (const auto& [body, status] : answers) {
        // The route is set again for each answer. The handler runs later, when the search request
        // arrives, so it carries its own copies of the body and the status.
        bandcamp_.route("GET", "/api/fuzzysearch/2/app_autocomplete",
                        [body, status](const test::FakeRequest&) {
                            return test::FakeResponse::text(body, status);
                        });
        EXPECT_TRUE(provider.get_results("anything").empty()) << body;
    }
}

TEST_F(BandCampTest, AFailedDetailsRequestPropagates) {
    // The search still succeeds and only the details of the album track are refused. The error
    // then leaves get_results instead of the hit being dropped, unlike a failed search, which
    // gives an empty list.
    bandcamp_.set_details_answer(std::string(FakeBandcamp::ALBUM_TRACK_ID),
                                 R"({"error": true, "error_message": "No such tralbum for band"})");
    BandCamp provider;
    EXPECT_ERROR((void)provider.get_results("harbour lights"), AudioProviderError,
                 "Bandcamp refused the track details request: No such tralbum for band");
}

TEST_F(BandCampTest, RequestsGoThroughTheConfiguredProxy) {
    // The fake itself serves as the proxy: a proxied request names the
    // whole URL in its request line.
    test::FakeBandcamp proxy;
    // Set after the second fake is built, so the requests are addressed to the fixture's fake
    // while the proxy setting sends them through the other one.
    set_endpoint_url(Endpoint::bandcamp, bandcamp_.base_url());
    GlobalConfig::set_parameter("proxies", std::map<std::string, std::string>{{"http", proxy.base_url()}});
    const auto hits = bandcamp_search("harbour lights");
    // The setting is global, so it is cleared right after the search and before the checks; a
    // failed ASSERT below would otherwise return with the proxy still in place.
    GlobalConfig::set_parameter("proxies", std::monostate{});
    EXPECT_EQ(hits.size(), 2u);
    ASSERT_EQ(proxy.requests().size(), 1u);
    // rfind with position 0 can match only at the start, so a result of 0 means that the request
    // line begins with the address of the fixture's fake.
    EXPECT_EQ(proxy.requests().front().target.rfind(bandcamp_.base_url(), 0), 0u);
    // The proxy answers from its own data and forwards nothing, so a request seen here would have
    // gone around it.
    EXPECT_EQ(bandcamp_.requests().size(), 0u);
}

}  // namespace
}  // namespace tunara
