/*
 * Drives the Spotify login against FakeSpotify, with the program's input, output, port and browser
 * replaced by hooks. Each test sets its hooks first, then gets a client from client() and makes a
 * call that needs a token. In headless mode the consent address lands in `screen`; TypedInput
 * passes that text to a lambda, which returns the line to paste, often from fake.approve() or
 * fake.refuse(). The fake's request counters and the token file then show what the login did.
 */
#include "support/expect_error.hpp"
#include "support/fake_spotify.hpp"
#include "support/temp_home.hpp"
#include "tunara/net/http.hpp"
#include "tunara/net/url.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "tunara/services/spotify/spotify_auth.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>
#include <streambuf>
#include <thread>

namespace tunara {
namespace {

using json = nlohmann::ordered_json;
using test::FakeSpotify;
using test::read_file;
using test::TempDir;
using test::TempHome;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Standard input of a user who reads the screen before typing: each line is
// made only when the program first reads it, from what it has printed.
class TypedInput : public std::streambuf {
public:
    using Typist = std::function<std::string(const std::string& screen)>;
    TypedInput(const std::ostringstream& screen, std::vector<Typist> lines)
        : screen_(screen), lines_(std::move(lines)) {}

protected:
    // Called by the stream when its buffer is used up, so a lambda runs only once the line before
    // it has been read in full, and sees everything printed up to then. After the last line the
    // input ends, as if the user had closed it.
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (next_ == lines_.size()) return traits_type::eof();
        // The text is stored in the member because setg keeps pointers into it; a local string
        // would leave them dangling. The added newline also means that an empty answer still gives
        // one character to return.
        current_ = lines_[next_++](screen_.str()) + "\n";
        setg(current_.data(), current_.data(), current_.data() + current_.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    // A reference, not a copy: the lambdas must see text printed after construction, so the stream
    // has to outlive this object.
    const std::ostringstream& screen_;
    std::vector<Typist> lines_;
    std::size_t next_ = 0;
    std::string current_;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class SpotifyLoginTest : public ::testing::Test {
protected:
    // The client and the hooks outlast a single test, so both are cleared. The hooks hold pointers
    // to the fixture's `screen` and to a test's local input, which must not be used by a later
    // test.
    void SetUp() override { SpotifyClient::reset_for_testing(); }
    void TearDown() override {
        SpotifyClient::reset_for_testing();
        reset_spotify_login_hooks();
    }

    // The consent address the program printed last.
    std::string consent(const std::string& screen) const {
        const std::string start = fake.accounts_base() + "/authorize?";
        const auto at = screen.rfind(start);
        if (at == std::string::npos) return "(no consent address printed)";
        // If no space or newline follows, find_first_of gives npos and the huge count makes substr
        // run to the end of the text.
        return screen.substr(at, screen.find_first_of(" \n", at) - at);
    }

    // Only the address of `input` is kept, so the caller's stream must live until the login is
    // over.
    void hooks(std::istream& input, int port = 0, std::chrono::seconds timeout = 5s) {
        SpotifyLoginHooks h;
        h.input = &input;
        h.output = &screen;
        h.redirect_port = port;
        h.answer_timeout = timeout;
        h.open_browser = [](const std::string&) -> bool {
            ADD_FAILURE() << "no browser may open in headless mode";
            return false;
        };
        set_spotify_login_hooks(h);
    }

    SpotifyClient& client(bool headless = true) {
        SpotifyClientSettings s;
        s.client_id = FakeSpotify::CLIENT_ID;
        s.client_secret = FakeSpotify::CLIENT_SECRET;
        s.user_auth = true;
        s.headless = headless;
        s.cache_path = token_file.string();
        return SpotifyClient::init(s);
    }

    TempHome home;
    TempDir dir;
    // Built from `dir`, which therefore has to be declared before it.
    fs::path token_file = dir.path() / "token.json";
    FakeSpotify fake;
    std::ostringstream screen;
};

TEST_F(SpotifyLoginTest, HeadlessLoginTakesThePastedAddress) {
    TypedInput typed(screen, {
        [](const std::string&) { return std::string("not an address"); },
        [&](const std::string& s) {
            // An answer from an earlier login attempt must not be taken.
            std::string stale = fake.approve(consent(s));
            // Keeps the real answer up to its state and puts in a wrong one:
            // "...?code=abc&state=xyz" becomes "...?code=abc&state=0000". Only the state can give
            // it away.
            return stale.substr(0, stale.find("&state=")) + "&state=0000";
        },
        [&](const std::string& s) { return fake.approve(consent(s)); },
    });
    std::istream input(&typed);
    hooks(input);

    const JsonPtr me = client().me();
    ASSERT_TRUE(me);
    EXPECT_EQ((*me)["id"], "fakeuser");
    const std::string shown = screen.str();
    EXPECT_TRUE(contains(shown, "open this address in a web browser")) << shown;
    EXPECT_TRUE(contains(shown, "That is not the address of a login answer")) << shown;
    EXPECT_TRUE(contains(shown, "That address belongs to another login")) << shown;
    EXPECT_TRUE(contains(consent(shown), "scope=user-library-read+user-follow-read+playlist-read-private"))
        << consent(shown);
    // Three lines were pasted but one code was exchanged: the two rejected lines never led to a
    // token request.
    EXPECT_EQ(fake.token_requests("authorization_code"), 1u);

    // The token file is the owner's alone, and the next run logs in from it.
    EXPECT_EQ(fs::status(token_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(json::parse(read_file(token_file))["authorization_code"].contains("refresh_token"));
    // Dropping the client forces the next one to start from the token file. With empty input and
    // no time to answer, a second login could not succeed, and the unchanged count below shows
    // that no token was requested either.
    SpotifyClient::reset_for_testing();
    std::istringstream nothing;
    hooks(nothing, 0, 0s);
    EXPECT_TRUE(client().current_user_saved_tracks());
    EXPECT_EQ(fake.token_requests(), 1u);
}

// The refusal comes back through the same pasted address as an approval would, and must stop the
// login before any token is requested or any file is written.
TEST_F(SpotifyLoginTest, ARefusedLoginFailsTheCall) {
    TypedInput typed(screen, {[&](const std::string& s) { return fake.refuse(consent(s)); }});
    std::istream input(&typed);
    hooks(input);
    EXPECT_ERROR(client().me(), SpotifyError,
                 "The Spotify login was refused (access_denied). Log in again and allow access.");
    EXPECT_EQ(fake.token_requests(), 0u);
    EXPECT_FALSE(fs::exists(token_file));
}

TEST_F(SpotifyLoginTest, TheBrowserAnswersOnTheLoopbackAddress) {
    std::istringstream nothing;
    hooks(nothing);  // any free port: tests may run side by side
    SpotifyLoginHooks h = {.input = &nothing, .output = &screen, .redirect_port = 0};
    std::thread browser;
    std::string stray_page;
    std::string page;
    h.open_browser = [&](const std::string& url) {
        // The visits run on their own thread because the login can only answer them after this
        // hook has returned. `url` is copied since the reference may be gone by then.
        browser = std::thread([&, url] {
            std::string redirect;
            for (const auto& [key, value] : parse_query_string(parse_url(url)->query.value_or(""))) {
                // With port 0 the real port is known only at run time, so the test reads it from
                // the consent address.
                if (key == "redirect_uri") redirect = value;
            }
            // A stray visitor must neither end nor spoil the login.
            stray_page = http_get(redirect + "?code=forged&state=forged").body;
            page = http_get(fake.approve(url)).body;
        });
        return true;
    };
    // Replaces the hooks set above, whose open_browser would fail the test.
    set_spotify_login_hooks(h);

    // An EXPECT, so that a null result still reaches the join; leaving early would destroy a
    // running thread object and end the whole program. The join also has to come before
    // `stray_page` and `page` are read, as the other thread writes them.
    EXPECT_TRUE(client(false).me());
    browser.join();
    EXPECT_TRUE(contains(stray_page, "not the answer")) << stray_page;
    EXPECT_TRUE(contains(page, "Spotify login complete")) << page;
    EXPECT_TRUE(contains(screen.str(), "Opened the Spotify login page in your web browser")) << screen.str();
    EXPECT_EQ(fake.token_requests("authorization_code"), 1u);
}

TEST_F(SpotifyLoginTest, ExpiringTokensAreRefreshedKeepingTheRefreshToken) {
    fake.set_token_lifetime(30s);  // inside the renewal margin: every call refreshes
    TypedInput typed(screen, {[&](const std::string& s) { return fake.approve(consent(s)); }});
    std::istream input(&typed);
    hooks(input);
    SpotifyClient& spotify = client();
    // This call uses the token the login has just fetched. The two after it each find a token with
    // only 30 seconds left and refresh it, which gives one code exchange, two refreshes and three
    // different bearer tokens.
    spotify.me();
    spotify.current_user_saved_albums();
    spotify.current_user_playlists();
    EXPECT_EQ(fake.token_requests("authorization_code"), 1u);
    // The refresh answers carry no refresh token: the first one stays in use.
    EXPECT_EQ(fake.token_requests("refresh_token"), 2u);
    const auto tokens = fake.bearer_tokens();
    // An ASSERT, because the lines below index up to tokens[2].
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_NE(tokens[0], tokens[1]);
    EXPECT_NE(tokens[1], tokens[2]);
}

}  // namespace
}  // namespace tunara
