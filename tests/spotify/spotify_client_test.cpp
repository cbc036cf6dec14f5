/*
 * Drives the Spotify client against a fake service and checks both the answers and the requests
 * that were sent. The tests cover cache keys, retries, error texts, tokens, paging, stop requests
 * and concurrent callers. Each test sets up faults or delays on the fake, creates the one shared
 * client through client(), makes lookups and then counts requests per path. The retry policy lives
 * outside the client, so the fixture sets short waits before each test and restores the defaults
 * afterwards. A test that needs a second client must reset the first one.
 */
#include "support/deep_json.hpp"
#include "support/expect_error.hpp"
#include "support/fake_spotify.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/stop.hpp"
#include "tunara/net/http.hpp"
#include "tunara/utils/spotify/detail/spotify_answers.hpp"
#include "tunara/utils/spotify/spotify.hpp"
#include "tunara/utils/spotify/spotify_auth.hpp"
#include "tunara/utils/spotify/spotify_cache.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <future>
#include <limits>
#include <set>
#include <stop_token>
#include <thread>

namespace tunara {
namespace {

using json = nlohmann::ordered_json;
using test::FakeResponse;
using test::FakeSpotify;
using test::TempHome;
using namespace std::chrono_literals;

const std::string TRACK{FakeSpotify::TRACK_ID};
// Built from TRACK, so it must stay below it: globals of one source file are initialised in the
// order they are written.
const std::string TRACK_PATH = "tracks/" + TRACK;

class SpotifyClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        SpotifyClient::reset_for_testing();
        SpotifyRetryPolicy policy;
        // Keeps the retry tests quick; tests about waiting raise the values they need.
        policy.backoff = 1ms;
        // Long enough for the 0.2 second wait tested below, and far too short for the one of 3600
        // seconds.
        policy.max_retry_after = 2s;
        policy.timeout = 2s;
        set_spotify_retry_policy(policy);
    }
    void TearDown() override {
        SpotifyClient::reset_for_testing();
        set_spotify_retry_policy({});
    }

    static SpotifyClientSettings settings() {
        SpotifyClientSettings s;
        s.client_id = FakeSpotify::CLIENT_ID;
        s.client_secret = FakeSpotify::CLIENT_SECRET;
        return s;
    }
    // init refuses a second client, so a test that calls this again has to call reset_for_testing
    // first.
    static SpotifyClient& client(SpotifyClientSettings s = settings()) { return SpotifyClient::init(s); }

    // Declared first: the program directory must be the temporary one.
    TempHome home;
    FakeSpotify fake;
};

// Before init, instance() throws; after it, both give the same object. A second init throws
// instead of replacing the client or its settings.
TEST_F(SpotifyClientTest, OneInstanceCreatedOnce) {
    EXPECT_ERROR(SpotifyClient::instance(), SpotifyError,
                 "Spotify client not created. Call SpotifyClient.init(client_id, client_secret, "
              "user_auth, cache_path, no_cache, open_browser) first.");
    SpotifyClientSettings s = settings();
    s.user_auth = true;
    s.max_retries = 5;
    s.use_cache_file = true;
    SpotifyClient& created = client(s);
    EXPECT_EQ(&created, &SpotifyClient::instance());
    EXPECT_TRUE(created.user_auth());
    EXPECT_FALSE(created.no_cache());
    EXPECT_EQ(created.max_retries(), 5);
    EXPECT_TRUE(created.use_cache_file());
    EXPECT_ERROR(client(), SpotifyError, "A spotify client has already been initialized");
}

// A key is JSON text with the request's parameters in their given order, then url, then data. A
// null parameter is kept as null, while a request without a body has the string "null" as its
// data.
TEST_F(SpotifyClientTest, CacheKeysFollowTheRequest) {
    EXPECT_EQ(spotify_cache_key(json::object(), "tracks/abc"), R"({"url": "tracks/abc", "data": "null"})");
    EXPECT_EQ(spotify_cache_key(json{{"q", "caf\u00e9 \"live\""}, {"limit", nullptr}}, "search", "{}"),
              R"({"q": "caf\u00e9 \"live\"", "limit": null, "url": "search", "data": "{}"})");

    SpotifyClient& spotify = client();
    spotify.search("Glass Harbour caf\u00e9");
    // The album has more than two tracks, so this page size forces a next link for the test to
    // follow.
    fake.set_page_size(2);
    const JsonPtr first = spotify.album_tracks(FakeSpotify::web_link("album", FakeSpotify::ALBUM_ID));
    ASSERT_TRUE(first);
    const std::string next_link = (*first)["next"].get<std::string>();
    EXPECT_TRUE(next_link.starts_with(fake.api_base() + "/albums/")) << next_link;
    // The following page is stored under its complete link, while the first page is stored under
    // the short path.
    spotify.next(*first);

    std::vector<std::string> keys;
    for (const auto& [key, value] : spotify.cache()) keys.push_back(key);
    const std::vector<std::string> expected = {
        R"({"q": "Glass Harbour caf\u00e9", "type": "track", "url": "search", "data": "null"})",
        R"({"url": ")" + next_link + R"(", "data": "null"})",
        R"({"url": "albums/)" + std::string(FakeSpotify::ALBUM_ID) + R"(/tracks", "data": "null"})",
    };
    // Compared as sets, because the order of the entries in the cache is not at issue here.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
              std::set<std::string>(expected.begin(), expected.end()));
}

TEST_F(SpotifyClientTest, RepeatedLookupsAreAnsweredFromTheCache) {
    SpotifyClient& spotify = client();
    const JsonPtr first = spotify.track(TRACK);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["name"], "Glass Harbour");
    // Every way of naming the track shares the entry.
    EXPECT_EQ(spotify.track("spotify:track:" + TRACK), first);
    EXPECT_EQ(spotify.track(FakeSpotify::web_link("track", TRACK) + "?si=abc"), first);
    // The single request shows that the URI and the web link were reduced to the plain ID before
    // the cache was asked.
    EXPECT_EQ(fake.requests_to(TRACK_PATH), 1u);
}

// With no_cache the answers are neither looked up nor stored: two equal lookups send two requests
// and the cache stays empty.
TEST_F(SpotifyClientTest, NoCacheSendsEveryLookup) {
    SpotifyClientSettings s = settings();
    s.no_cache = true;
    SpotifyClient& spotify = client(s);
    spotify.track(TRACK);
    spotify.track(TRACK);
    EXPECT_EQ(fake.requests_to(TRACK_PATH), 2u);
    EXPECT_TRUE(spotify.cache().empty());
}

// For connection failures max_retries is the total number of attempts, with a minimum of one. So 0
// and 1 both send one request, and 3 sends three: with two dropped connections the third attempt
// succeeds, with five the error reaches the caller.
TEST_F(SpotifyClientTest, ConnectionFailuresCountAgainstMaxRetries) {
    struct Case {
        int max_retries;
        int failures;
        std::size_t attempts;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {0, 5, 1, false}, {1, 5, 1, false}, {3, 5, 3, false}, {3, 2, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "max_retries " << c.max_retries << ", failures " << c.failures);
        SpotifyClient::reset_for_testing();
        // Faults can be left over from the case before: the first one queues five drops and uses
        // one, so four would spill into the next.
        fake.clear_faults();
        fake.clear_requests();
        SpotifyClientSettings s = settings();
        s.max_retries = c.max_retries;
        SpotifyClient& spotify = client(s);
        fake.drop_next(TRACK_PATH, c.failures);
        if (c.succeeds) {
            EXPECT_TRUE(spotify.track(TRACK));
        } else {
            try {
                spotify.track(TRACK);
                ADD_FAILURE() << "expected a connection failure";
            } catch (const HttpError& error) {
                EXPECT_EQ(error.kind(), HttpErrorKind::connection);
            }
        }
        EXPECT_EQ(fake.requests_to(TRACK_PATH), c.attempts);
    }
}

TEST_F(SpotifyClientTest, TimeOutsAreRetriedLikeConnectionFailures) {
    // Starts from the policy the fixture set, so that the short back-off stays in force and just
    // the time-out changes.
    SpotifyRetryPolicy policy = spotify_retry_policy();
    policy.timeout = 100ms;
    set_spotify_retry_policy(policy);
    SpotifyClientSettings s = settings();
    s.max_retries = 2;
    SpotifyClient& spotify = client(s);
    spotify.track(FakeSpotify::SECOND_TRACK_ID);  // the token is fetched outside the limit
    // Four times the limit of 100 ms, and for this path alone, so each attempt times out. With
    // max_retries 2 that makes two requests, counted as for connection failures.
    fake.set_path_delay(TRACK_PATH, 400ms);
    try {
        spotify.track(TRACK);
        FAIL() << "expected a time-out";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::timeout);
    }
    EXPECT_EQ(fake.requests_to(TRACK_PATH), 2u);
}

TEST_F(SpotifyClientTest, TransientStatusesAreRetriedThenSucceed) {
    SpotifyClient& spotify = client();
    // The three faults are used up one per request, and the fourth request gets the real answer.
    fake.fail_next(TRACK_PATH, 500, 1);
    fake.fail_next(TRACK_PATH, 503, 1);
    fake.fail_next(TRACK_PATH, 429, 1);
    const JsonPtr track = spotify.track(TRACK);
    ASSERT_TRUE(track);
    EXPECT_EQ((*track)["id"], TRACK);
    EXPECT_EQ(fake.requests_to(TRACK_PATH), 4u);
}

// A short Retry-After is waited out, fractions of a second included. One above max_retry_after
// becomes an error without a second request.
TEST_F(SpotifyClientTest, RetryAfterIsHonouredWithinItsBound) {
    SpotifyClient& spotify = client();
    spotify.track(FakeSpotify::SECOND_TRACK_ID);  // the token is fetched outside the timing
    fake.inject_next(TRACK_PATH, FakeResponse::json(R"({"error": {"status": 429, "message": "API rate limit exceeded"}})", 429)
                                     .with_header("Retry-After", "0.2"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(spotify.track(TRACK));
    // Just a lower limit is checked, since a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    // A wait beyond the bound fails at once instead of stalling the run.
    const std::string album_path = "albums/" + std::string(FakeSpotify::ALBUM_ID);
    // 3600 seconds is above the fixture's bound of 2 seconds, so the lookup throws after its first
    // request.
    fake.fail_next(album_path, 429, 1, 3600);
    EXPECT_ERROR(spotify.album(FakeSpotify::ALBUM_ID), SpotifyError,
                 "Spotify is limiting this app's requests and asks to wait 3600.0 seconds before asking for " +
                     album_path + " again; try again later.");
    EXPECT_EQ(fake.requests_to(album_path), 1u);
}

TEST_F(SpotifyClientTest, ErrorsThatRemainExplainWhatToDo) {
    SpotifyClient& spotify = client();
    struct Case {
        int status;
        // How often the fault is answered. Where a retry is expected, 10 outlasts the attempts.
        // Where none is expected, 1 is enough: a wrong second request would be answered without
        // the injected fault and show up in the count.
        int times;
        std::size_t attempts;
        std::string advice;  // after the service's own words
    };
    // The number of attempts depends on the status: 404 is asked twice, 500 and 429 four times,
    // and 403 and 400 once, as asking again would not help.
    const std::vector<Case> cases = {
        {404, 10, 2, "(Service unavailable). It does not exist or is not available to this app."},
        {403, 1, 1,
         "(Service unavailable). This app or user is not allowed to read it (Spotify limits what some apps "
         "may read, such as playlists the user does not own)."},
        {500, 10, 4, "(Service unavailable). Spotify is having trouble; try again later."},
        {429, 10, 4, "(API rate limit exceeded). Spotify is limiting this app's requests; try again later."},
        {400, 1, 1, "(Service unavailable). The link or ID may be malformed."},
    };
    // Each case has a path of its own, because faults stay queued: the 404 case uses two of its
    // ten. Album and artist IDs serve as track IDs here, as each request in these cases meets an
    // injected fault.
    const std::vector<std::string_view> ids = {FakeSpotify::TRACK_ID, FakeSpotify::SECOND_TRACK_ID,
                                               FakeSpotify::THIRD_TRACK_ID, FakeSpotify::ALBUM_ID,
                                               FakeSpotify::ARTIST_ID};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.status);
        const std::string path = "tracks/" + std::string(ids[i]);
        // A 429 carries a Retry-After of 0, so that its retries do not wait; the other statuses
        // send no such value.
        fake.fail_next(path, c.status, c.times, c.status == 429 ? std::optional<int>(0) : std::nullopt);
        EXPECT_ERROR(spotify.track(ids[i]), SpotifyError,
                     "Spotify could not answer the request for " + path + ": status " + std::to_string(c.status) +
                         " " + c.advice);
        EXPECT_EQ(fake.requests_to(path), c.attempts);
    }

    // Gone endpoints get words too, not a bare status.
    EXPECT_ERROR(spotify.user_playlists("https://open.spotify.com/user/someone"), SpotifyError,
                 "Spotify could not answer the request for users/someone/playlists: status 404 (Resource not found). "
                 "It does not exist or is not available to this app.");
}

// An answer that is not JSON is asked for again, up to six requests in a row. Two empty bodies are
// survived by the third request, while twenty HTML pages outlast the bound and give an error.
TEST_F(SpotifyClientTest, AnswersWithoutJsonAreAskedAgainUpToABound) {
    SpotifyClient& spotify = client();
    fake.empty_body_next(TRACK_PATH, 2);
    EXPECT_TRUE(spotify.track(TRACK));
    EXPECT_EQ(fake.requests_to(TRACK_PATH), 3u);

    const std::string album_path = "albums/" + std::string(FakeSpotify::ALBUM_ID);
    fake.inject_next(album_path, FakeResponse::html("<html>maintenance</html>"), 20);
    EXPECT_ERROR(spotify.album(FakeSpotify::ALBUM_ID), SpotifyError,
                 "Spotify answered without a JSON body when asked for " + album_path +
                     ", 6 times in a row; try again later.");
    EXPECT_EQ(fake.requests_to(album_path), 6u);
    // The failed lookup leaves no entry, so a later one would ask the service again.
    EXPECT_TRUE(spotify.cache().count(spotify_cache_key(json::object(), album_path)) == 0);
}

TEST_F(SpotifyClientTest, ApplicationTokenIsFetchedOnceAndRenewedWhenRefused) {
    SpotifyClient& spotify = client();
    spotify.track(TRACK);
    spotify.album(FakeSpotify::ALBUM_ID);
    spotify.artist(FakeSpotify::ARTIST_ID);
    // Three lookups on different paths share one token, which is fetched when first needed.
    EXPECT_EQ(fake.token_requests("client_credentials"), 1u);

    // The token request comes before the first lookup, since that lookup cannot be sent without
    // it.
    const auto token_request = fake.requests().front();
    EXPECT_EQ(token_request.path, "/api/token");
    EXPECT_EQ(token_request.header("Authorization"),
              "Basic ZmFrZWNsaWVudGlkMDEyMzQ1Njc4OTpmYWtlY2xpZW50c2VjcmV0OTg3NjU0");

    // The client still holds the old token and learns of its end from the refusal. It then fetches
    // a new one and repeats the lookup, without the caller noticing.
    fake.expire_tokens();
    EXPECT_TRUE(spotify.artist(FakeSpotify::SECOND_ARTIST_ID));
    EXPECT_EQ(fake.token_requests("client_credentials"), 2u);
    const auto tokens = fake.bearer_tokens();
    // Five requests carry a token: three lookups, the refused fourth and its repeat. Index 3
    // therefore still shows the old token and index 4 the new one.
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[3], tokens[0]);
    EXPECT_NE(tokens[4], tokens[0]);

    // The token cache lets the next run skip the token request; it is the
    // owner's alone.
    SpotifyClient::reset_for_testing();
    client().track(FakeSpotify::THIRD_TRACK_ID);
    // Still two token requests in total: the new client took its token from the file.
    EXPECT_EQ(fake.token_requests(), 2u);
    const auto perms = std::filesystem::status(home.path() / ".tunara" / ".spotify_token_cache").permissions();
    // The mask leaves the nine read, write and execute bits, so that special mode bits do not
    // disturb the comparison.
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// Unlike the lookup cache file, a token cache that cannot be used does not stop the client. It
// counts as holding no token, so the client logs in again and overwrites it.
TEST_F(SpotifyClientTest, ATokenCacheNestedTooDeepHoldsNoTokenAndIsWrittenAnew) {
    const std::filesystem::path file = home.path() / ".tunara" / ".spotify_token_cache";
    std::filesystem::create_directories(file.parent_path());
    std::size_t logins = 0;
    for (const auto& deep : test::deep_json_values()) {
        SCOPED_TRACE(deep.name);
        // The deep value is tried as the whole file and as the stored token entry.
        for (const std::string& text :
             {deep.text, R"({"client_credentials": )" + deep.text + "}"}) {
            std::ofstream(file, std::ios::trunc) << text;
            SpotifyClient::reset_for_testing();
            EXPECT_TRUE(client().track(TRACK));
            // Each round needs exactly one new login, because the file was spoiled again just
            // before. The macro evaluates its arguments once, so the increment is counted once.
            EXPECT_EQ(fake.token_requests(), ++logins);
            EXPECT_TRUE(json::parse(test::read_file(file)).contains("client_credentials"));
        }
    }
}

// A stored expiry time beyond 64-bit seconds is as late, or as early, as
// can be held: a token that never expires is used, one that expired long
// ago is fetched anew.
TEST_F(SpotifyClientTest, AStoredExpiryBeyondRangeIsHeldAtItsBound) {
    const std::filesystem::path file = home.path() / ".tunara" / ".spotify_token_cache";
    std::filesystem::create_directories(file.parent_path());
    // The fake must know the stored token, or it would refuse it and cause a login that has
    // nothing to do with the expiry time.
    fake.accept_token("stored-token");
    std::size_t logins = 0;
    // 3e60 is far above the largest 64-bit value, about 9.2e18, and is held at that maximum: no
    // login. -3e60 is held at the other end, long past, so one token is fetched.
    for (const auto& [expires_at, fetched] : {std::pair{"3e60", false}, std::pair{"-3e60", true}}) {
        SCOPED_TRACE(expires_at);
        std::ofstream(file, std::ios::trunc)
            << R"({"client_credentials": {"client_id": ")" << FakeSpotify::CLIENT_ID
            << R"(", "access_token": "stored-token", "token_type": "Bearer", "expires_at": )"
            << expires_at << "}}";
        SpotifyClient::reset_for_testing();
        EXPECT_TRUE(client().track(TRACK));
        if (fetched) ++logins;
        EXPECT_EQ(fake.token_requests(), logins);
        // The last lookup carries the stored token exactly when no new one was fetched.
        EXPECT_EQ(fake.bearer_tokens().back() == "stored-token", !fetched);
    }
}

// The accounts service's lifetime of a token, in seconds, counted from now
// into an expiry time without overflowing it.
TEST(SpotifyTokenAnswer, LifetimesBeyondRangeAreHeldAtTheirBound) {
    // Reads a made-up answer of the accounts service directly, without a client or a request. The
    // 0 keeps a missing token from being dereferenced after the failure has been recorded.
    const auto expires_at = [](const std::string& lifetime) {
        const auto answer = detail::read_token_answer(
            {.status = 200, .body = R"({"access_token": "a", "expires_in": )" + lifetime + "}"});
        EXPECT_TRUE(answer.token) << lifetime;
        return answer.token ? answer.token->expires_at : 0;
    };
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // The second value below is this maximum itself, so adding the current time to it would
    // overflow. The third is the largest unsigned 64-bit value, which does not fit a signed one at
    // all.
    constexpr auto LATEST = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(expires_at("3e60"), LATEST);
    EXPECT_EQ(expires_at("9223372036854775807"), LATEST);
    EXPECT_EQ(expires_at("18446744073709551615"), LATEST);
    // A negative lifetime must give a token that has already expired, not one that wraps round
    // into the future.
    EXPECT_LE(expires_at("-3e60"), now);
    // The margin of five seconds allows for time passing since now was read.
    EXPECT_NEAR(static_cast<double>(expires_at("3600.9")), static_cast<double>(now + 3600), 5.0);
    // A lifetime that is not a number is replaced by one hour.
    EXPECT_NEAR(static_cast<double>(expires_at("\"soon\"")), static_cast<double>(now + 3600), 5.0);
}

TEST_F(SpotifyClientTest, RefusedCredentialsAreReportedWithoutTheSecret) {
    const std::string zeros(32, '0');
    struct Case {
        std::string client_id;
        std::string client_secret;
        std::string message;
    };
    const std::vector<Case> cases = {
        {std::string(FakeSpotify::CLIENT_ID), "othersecret",
         "Spotify did not accept the client credentials (invalid_client: Invalid client secret). "
         "Check client_id and client_secret in the settings."},
        // The build's placeholders: the user needs to learn how to give their own.
        {zeros, zeros,
         "Spotify refused the built-in placeholder client credentials (invalid_client: Invalid client secret). "
         "Use your own Spotify application: set client_id and client_secret in config.json, "
         "or pass --client-id and --client-secret."},
    };
    for (const Case& c : cases) {
        SpotifyClient::reset_for_testing();
        SpotifyClientSettings s = settings();
        s.client_id = c.client_id;
        s.client_secret = c.client_secret;
        s.no_cache = true;
        SpotifyClient& spotify = client(s);
        // One line, and never the secret itself.
        EXPECT_EQ(c.message.find('\n'), std::string::npos);
        // This looks at the expected text; the check below then holds the real error to that text,
        // so the secret cannot be in it either.
        EXPECT_EQ(c.message.find(c.client_secret), std::string::npos);
        EXPECT_ERROR(spotify.track(TRACK), SpotifyError, c.message);
    }
    // Without a token the lookup itself is not sent, so the track path sees no request.
    EXPECT_EQ(fake.requests_to(TRACK_PATH), 0u);
}

// A token from the settings is sent unchanged, with no token request. It also opens the calls that
// need a user, such as me() and the saved tracks.
TEST_F(SpotifyClientTest, AGivenTokenIsUsedAsItIsAlsoForTheUserLibrary) {
    fake.accept_token("given-token-123");
    SpotifyClientSettings s = settings();
    s.auth_token = "given-token-123";
    s.user_auth = true;  // no login may start: the token replaces it
    SpotifyClient& spotify = client(s);
    EXPECT_TRUE(spotify.user_auth());
    const JsonPtr me = spotify.me();
    ASSERT_TRUE(me);
    EXPECT_EQ((*me)["id"], "fakeuser");
    ASSERT_TRUE(spotify.current_user_saved_tracks());
    // One entry for each of the two lookups, both with the given token.
    EXPECT_EQ(fake.bearer_tokens(), (std::vector<std::string>{"given-token-123", "given-token-123"}));
    EXPECT_EQ(fake.token_requests(), 0u);
}

TEST_F(SpotifyClientTest, PagesAreFollowedThroughTheirNextLinks) {
    fake.set_page_size(2);
    fake.accept_token("user-token");
    SpotifyClientSettings s = settings();
    s.auth_token = "user-token";
    SpotifyClient& spotify = client(s);

    std::vector<std::string> names;
    // Five tracks in pages of two give pages of 2, 2 and 1. next() returns an empty pointer after
    // the last page, which ends the loop.
    for (JsonPtr page = spotify.album_tracks(FakeSpotify::ALBUM_ID); page; page = spotify.next(*page)) {
        for (const auto& item : (*page)["items"]) names.push_back(item["name"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Low Water", "Lighthouse Keeper", "Undertow",
                                               "Glass Harbour", "Spring Tide"}));

    // Followed artists keep their wrapper on every page.
    JsonPtr artists = spotify.current_user_followed_artists();
    ASSERT_TRUE(artists);
    EXPECT_EQ((*artists)["artists"]["items"].size(), 2u);
    // Three artists in pages of two: the second page holds one, and there is no third.
    fake.set_followed_artists({test::spotify_fixture("artists")[0], test::spotify_fixture("artists")[1],
                               test::spotify_fixture("artists")[0]});
    // The first page was already looked up with the old list. A new client without a cache makes
    // sure that the longer list is fetched.
    SpotifyClient::reset_for_testing();
    s.no_cache = true;
    SpotifyClient& fresh = client(s);
    artists = fresh.current_user_followed_artists();
    const JsonPtr second = fresh.next(*artists);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["artists"]["items"].size(), 1u);
    // next() has to find the link inside the artists wrapper, and also see there that the last
    // page has none.
    EXPECT_FALSE(fresh.next(*second));

    // Playlist entries come from today's path.
    const JsonPtr items = fresh.playlist_items("spotify:playlist:" + std::string(FakeSpotify::PLAYLIST_ID));
    ASSERT_TRUE(items);
    EXPECT_EQ(fake.requests_to("playlists/" + std::string(FakeSpotify::PLAYLIST_ID) + "/items"), 1u);
    EXPECT_TRUE((*items)["items"][0].contains("item"));
}

// A next link is followed only inside the Web API's own address, since the request would carry the
// token. The error names the link without its query: ?offset=20 is left out.
TEST_F(SpotifyClientTest, NextLinksElsewhereAreNotFollowed) {
    SpotifyClient& spotify = client();
    const json page = {{"items", json::array()}, {"next", "https://collector.example/v1/page?offset=20"}};
    EXPECT_ERROR(spotify.next(page), SpotifyError,
                 "Spotify gave a next-page link outside its Web API (https://collector.example/v1/page); "
                 "it was not followed.");
    // Not even a token was requested, so the link is checked before anything is sent.
    EXPECT_TRUE(fake.requests().empty());
    // A null link is the normal end of a list and gives an empty result, not an error.
    EXPECT_FALSE(spotify.next(json{{"items", json::array()}, {"next", nullptr}}));
}

// Waits (at most a while) until the fake has seen `count` requests of a path.
void await_requests(const FakeSpotify& fake, const std::string& path, std::size_t count) {
    // The limit turns a request that is not sent into a failed test instead of one that hangs.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (fake.requests_to(path) < count && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(5ms);
    }
    // The count must match exactly, so an extra request fails too. A failed ASSERT leaves just
    // this helper; the calling test goes on and can still join its threads.
    ASSERT_EQ(fake.requests_to(path), count) << path;
}

TEST_F(SpotifyClientTest, AStopRequestEndsTheWaitsAtOnce) {
    // Waits of a minute: that the test ends at all shows they were cut short.
    struct Case {
        std::string what;
        int status;
        std::optional<int> retry_after;
    };
    // The window stays closed after its case: the back-off goes first.
    const std::vector<Case> cases = {{"the back-off after a 503", 503, {}},
                                     {"a Retry-After window", 429, 60}};
    SpotifyRetryPolicy policy = spotify_retry_policy();
    // Both waits become a minute. The bound has to be raised as well, or a Retry-After of 60 would
    // be refused at once instead of waited for.
    policy.backoff = 60s;
    policy.max_retry_after = 60s;
    set_spotify_retry_policy(policy);
    SpotifyClientSettings s = settings();
    s.no_cache = true;
    SpotifyClient& spotify = client(s);
    const std::string album_path = "albums/" + std::string(FakeSpotify::ALBUM_ID);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fake keeps counting across the cases, so each one compares with the count at its
        // start.
        const std::size_t tracks_before = fake.requests_to(TRACK_PATH);
        fake.fail_next(TRACK_PATH, c.status, 1, c.retry_after);
        std::stop_source stop;
        // Runs a lookup in its own thread and expects it to end with StopRequested. The scope is
        // opened inside that thread, so that the stop token covers the lookup made there.
        const auto call = [&](auto lookup) {
            return std::thread([&stop, lookup] {
                const StopScope scope(stop.get_token());
                EXPECT_THROW(lookup(), StopRequested);
            });
        };
        std::thread refused = call([&] { spotify.track(TRACK); });
        // Stopping before the request has arrived would test a different path, so the stop waits
        // until the fake has seen it.
        await_requests(fake, TRACK_PATH, tracks_before + 1);
        // A request that starts during a Retry-After window waits for its end
        // before it is sent; a back-off is the refused request's own.
        std::thread later;
        if (c.retry_after) {
            later = call([&] { spotify.album(FakeSpotify::ALBUM_ID); });
            // Gives the second lookup time to be sent by mistake; without the pause the count of 0
            // would prove little.
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(fake.requests_to(album_path), 0u);
        }
        stop.request_stop();
        refused.join();
        // After a 503 no second thread was started, and joining an empty std::thread would throw.
        if (later.joinable()) later.join();
        // The count is the same as before the stop, so ending the wait did not let the retry
        // through.
        EXPECT_EQ(fake.requests_to(TRACK_PATH), tracks_before + 1);
        EXPECT_EQ(fake.requests_to(album_path), 0u);
        // Nothing is sent for work that was stopped already.
        const StopScope stopped(stop.get_token());
        EXPECT_ERROR(spotify.artist(FakeSpotify::ARTIST_ID), StopRequested,
                     "Asking Spotify for artists/" + std::string(FakeSpotify::ARTIST_ID) +
                         " was given up: the work it was for was stopped.");
        EXPECT_EQ(fake.requests_to("artists/" + std::string(FakeSpotify::ARTIST_ID)), 0u);
    }
}

// Two callers want the same track: the first waits out a Retry-After, the second waits for the
// first one's answer. Each has its own stop source, and stopping one must not end the other's
// wait.
TEST_F(SpotifyClientTest, AStopRequestEndsTheWaitForAnotherCallersAnswer) {
    SpotifyRetryPolicy policy = spotify_retry_policy();
    policy.max_retry_after = 60s;
    set_spotify_retry_policy(policy);
    SpotifyClient& spotify = client();  // with the cache: a second caller waits for the first
    fake.fail_next(TRACK_PATH, 429, 1, 60);
    std::stop_source first_stop;
    std::stop_source second_stop;
    const auto lookup = [&spotify](std::stop_token stop) {
        const StopScope scope(std::move(stop));
        EXPECT_THROW(spotify.track(TRACK), StopRequested);
    };
    std::thread first(lookup, first_stop.get_token());
    await_requests(fake, TRACK_PATH, 1);
    // A future is used because a std::thread cannot be joined with a time limit, and the test
    // needs to see that this caller ends in time.
    auto second = std::async(std::launch::async, lookup, second_stop.get_token());
    // Lets the second caller reach its wait; stopped any earlier, it would give up before there
    // was a wait to cut short.
    std::this_thread::sleep_for(50ms);
    second_stop.request_stop();
    // The first caller's wait goes on: only the second's job was stopped.
    EXPECT_EQ(second.wait_for(10s), std::future_status::ready);
    first_stop.request_stop();
    first.join();
    second.get();
    // The second caller sent no request of its own, and the first was stopped before its retry.
    EXPECT_EQ(fake.requests_to(TRACK_PATH), 1u);
}

TEST_F(SpotifyClientTest, ConcurrentLookupsShareOneCacheAndOneToken) {
    SpotifyClient& spotify = client();
    // Makes each answer slow enough for the threads' lookups to overlap.
    fake.set_delay(2ms);
    const std::vector<std::string> tracks = {std::string(FakeSpotify::TRACK_ID),
                                             std::string(FakeSpotify::SECOND_TRACK_ID),
                                             std::string(FakeSpotify::THIRD_TRACK_ID)};
    const std::vector<std::string> albums = {std::string(FakeSpotify::ALBUM_ID),
                                             std::string(FakeSpotify::SECOND_ALBUM_ID),
                                             std::string(FakeSpotify::THIRD_ALBUM_ID)};
    constexpr int THREADS = 8;
    std::vector<std::thread> threads;
    // The threads count wrong answers here, and the test checks the total once after joining them.
    std::atomic<int> wrong{0};
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                // Threads start at different tracks but also meet: threads 0, 3 and 6 begin with
                // index 0, threads 1, 4 and 7 with index 1.
                const std::size_t pick = static_cast<std::size_t>(t + i) % 3;
                const JsonPtr track = spotify.track(tracks[pick]);
                const JsonPtr album = spotify.album(albums[pick]);
                if (!track || (*track)["id"] != tracks[pick]) ++wrong;
                if (!album || (*album)["id"] != albums[pick]) ++wrong;
                (void)spotify.cache();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(fake.token_requests(), 1u);
    // 8 threads with 12 rounds of two lookups make 192 calls, yet there are six entries: three
    // tracks and three albums.
    EXPECT_EQ(spotify.cache().size(), 6u);
    for (const auto& id : tracks) {
        const std::size_t sent = fake.requests_to("tracks/" + id);
        EXPECT_GE(sent, 1u);
        // A thread finds its own earlier answer in the cache, so it asks for a track once at most.
        // The limit allows all eight to ask at the same time before the first answer is stored.
        EXPECT_LE(sent, static_cast<std::size_t>(THREADS));
    }
}

}  // namespace
}  // namespace tunara
