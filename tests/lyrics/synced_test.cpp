// The Synced provider and the synced-lyrics client behind it, against a
// loopback stand-in of the synced-lyrics service (tests/fixtures/lyrics).

#include "tunara/providers/lyrics/synced.hpp"
#include "tunara/services/synced_lyrics/synced_lyrics.hpp"

#include "support/expect_error.hpp"
#include "support/fake_lyrics_sites.hpp"
#include "support/fixtures.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tunara {
namespace {

using test::FakeRequest;
using test::FakeResponse;
using test::FakeSyncedLyrics;
using json = nlohmann::json;

// Byte-for-byte expectation: the timed line without words and the space after the last stamp both
// have to survive, so a provider that trims or drops empty lines would fail here.
constexpr const char* SYNCED =
    "[00:12.48] Lamps along the jetty, counting out the night\n"
    "[00:17.90] Every hull a shadow drifting out of sight\n"
    "[00:23.36] I kept your coat, I kept the map\n"
    "[00:28.71] I kept the road that brings you back\n"
    "[00:34.05] \n"
    "[00:35.12] Harbor lights, harbor lights\n"
    "[00:40.66] Burn a little longer tonight\n"
    "[03:29.80] ";

// The two lyrics arguments are json rather than strings, so that a case can pass null, a number or
// an array where the service would normally send text. The id, album and duration stay the same,
// which leaves artist, title, lyrics and the instrumental flag to decide the outcome.
json record(std::string artist, std::string title, json synced, json plain,
            bool instrumental = false) {
    return {{"id", 1},
            {"trackName", title},
            {"artistName", artist},
            {"albumName", "Paper Lanterns"},
            {"duration", 214.0},
            {"instrumental", instrumental},
            {"plainLyrics", plain},
            {"syncedLyrics", synced}};
}

class SyncedTest : public ::testing::Test {
protected:
    FakeSyncedLyrics service_;
    Synced provider_;

    // The handler runs later, when a request comes in, so it captures body and status by value.
    // Tests call this several times in a row and rely on the newest route replacing the one
    // before.
    void answer(std::string body, int status = 200) {
        service_.route("GET", "/api/search", [body, status](const FakeRequest&) {
            return FakeResponse::json(body, status);
        });
    }
};

TEST_F(SyncedTest, SearchesWithTheFirstArtistOnlyAndPrefersSyncedLyrics) {
    EXPECT_EQ(provider_.name(), "Synced");
    // No answer() call comes first, so this relies on the reply the fake gives by default.
    EXPECT_EQ(provider_.get_lyrics("Harbor Lights", {"Marlow Vance", "Ines Calder"}), SYNCED);
    const auto requests = service_.requests();
    // Asserted rather than expected, because the lines below index the first request; it also pins
    // that one lookup costs one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/search");
    EXPECT_EQ(requests[0].param("q"), "Harbor Lights - Marlow Vance");
}

// Each body is looked up twice, first with the default options and then with plain lyrics
// disallowed; nullopt means that no lyrics come back.
TEST_F(SyncedTest, TheChoiceFollowsRankSyncedFormAndTheSyncedOnlyFlag) {
    const json plain_only = record("Marlow Vance", "Harbor Lights", nullptr, "plain words");
    // The second artist makes this record score below plain_only for the query, yet it still
    // counts as a match. It wins because it has synced text, even though it comes later and ranks
    // lower.
    const json synced_weaker =
        record("Marlow Vance & Ines Calder", "Harbor Lights", "[00:01.00] synced words", nullptr);
    struct Case {
        const char* what;
        json records;
        std::optional<std::string> with_plain;
        std::optional<std::string> synced_only;
    };
    const Case cases[] = {
        {"fixture", json::parse(test::fixture_text("lyrics/lrclib-search.json")), SYNCED, SYNCED},
        {"plain only", json::array({plain_only}), "plain words", std::nullopt},
        {"synced from a lower-ranked record beats plain", json::array({plain_only, synced_weaker}),
         "[00:01.00] synced words", "[00:01.00] synced words"},
        {"blank synced counts as none",
         json::array({record("Marlow Vance", "Harbor Lights", " \n ", "plain words")}),
         "plain words", std::nullopt},
        {"weak matches are never used",
         json::array({record("Somebody Else", "Another Song", "[00:01.00] x", "x")}), std::nullopt,
         std::nullopt},
        {"instrumentals are skipped",
         json::array({record("Marlow Vance", "Harbor Lights", "[00:01.00] x", "x", true)}),
         std::nullopt, std::nullopt},
        {"wrong types",
         json::array({record("Marlow Vance", "Harbor Lights", 5, json::array()), "junk", 7}),
         std::nullopt, std::nullopt},
        {"no records", json::array(), std::nullopt, std::nullopt},
        {"an object", json{{"message", "odd"}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        answer(c.records.dump());
        EXPECT_EQ(provider_.get_lyrics("Harbor Lights", {"Marlow Vance"}), c.with_plain) << c.what;
        EXPECT_EQ(
            provider_.get_lyrics("Harbor Lights", {"Marlow Vance"}, {.allow_plain_format = false}),
            c.synced_only)
            << c.what;
    }
    // The lower-ranked case holds only while its record reaches the threshold, since weaker
    // matches are never used. Raising the threshold above this score would break that case, and
    // this line shows why.
    ASSERT_GE(synced_lyrics_score("Marlow Vance & Ines Calder - Harbor Lights",
                                  "Harbor Lights - Marlow Vance"),
              SYNCED_LYRICS_MATCH_THRESHOLD);
}

// Neither an unparsable body with status 200 nor a 404 with well-formed JSON may throw; both end
// as an empty optional.
TEST_F(SyncedTest, AGarbageBodyOrA404GivesNothing) {
    answer("\xff\xfe not json {[");
    EXPECT_FALSE(provider_.get_lyrics("Harbor Lights", {"Marlow Vance"}));
    answer(
        R"({"message":"Failed to find specified track","name":"TrackNotFound","statusCode":404})",
        404);
    EXPECT_FALSE(provider_.get_lyrics("Harbor Lights", {"Marlow Vance"}));
}

TEST_F(SyncedTest, OtherFailuresReachTheCaller) {
    // The error text is put together from the status, the search query and the message field of
    // the body.
    answer(R"({"message":"Server is overloaded","name":"ServerOverloaded","statusCode":503})", 503);
    EXPECT_ERROR(
        (void)provider_.get_lyrics("Harbor Lights", {"Marlow Vance"}), SyncedLyricsError,
        "The synced-lyrics service answered 503 to the search for Harbor Lights - Marlow Vance: "
        "Server is overloaded");
    // A dropped connection yields no status to report, so the transport's HttpError comes through
    // instead of SyncedLyricsError.
    service_.route("GET", "/api/search",
                   [](const FakeRequest&) { return FakeResponse::dropped(); });
    EXPECT_THROW((void)provider_.get_lyrics("Harbor Lights", {"Marlow Vance"}), HttpError);
}

TEST_F(SyncedTest, ATlsFailureGivesNothing) {
    // A TLS handshake with a server that speaks plain HTTP fails.
    set_endpoint_url(Endpoint::synced_lyrics,
                     "https://127.0.0.1:" + std::to_string(service_.port()));
    // The client is called directly first, to prove that the failure really is of kind tls.
    // Without that, the empty result below could have some other cause.
    try {
        (void)search_synced_lyrics("Harbor Lights - Marlow Vance");
        FAIL() << "the handshake succeeded";
    } catch (const HttpError& error) {
        ASSERT_EQ(error.kind(), HttpErrorKind::tls) << error.what();
    }
    // The same HttpError type passes through the provider when a connection is dropped, so the
    // provider has to tell the failures apart by kind.
    EXPECT_FALSE(provider_.get_lyrics("Harbor Lights", {"Marlow Vance"}));
}

}  // namespace
}  // namespace tunara
