// The web server through the built program, on loopback, against a fake
// world: the routes' answers and errors, the WebSocket rules, progress
// messages that reach their own tab only, the guards against other web
// pages, and the end of the server.

#include "e2e/e2e_support.hpp"
#include "e2e/e2e_world.hpp"
#include "support/fake_github.hpp"
#include "support/web_client.hpp"
#include "tunara/net/url.hpp"
#include "fake_world/shared_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <future>
#include <thread>

namespace tunara::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

class WebServerTest : public SharedWorldSuite<WebServerTest> {
protected:
    void TearDown() override {
        world().spotify().set_delay(0ms);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait_program(pid_);
        }
    }

    // Starts `tunara web` on a free port and waits until it answers.
    void start(std::vector<std::string> extra = {},
               const std::map<std::string, std::string>& environment = {}) {
        fs::create_directories(gui_.path() / "assets");
        std::ofstream(gui_.path() / "index.html") << "<html>index</html>";
        std::ofstream(gui_.path() / "assets" / "app.js") << "let a = 1;";
        port_ = free_port();
        std::vector<std::string> args = {"web", "--port", std::to_string(port_), "--audio",
                                         "youtube-music"};
        if (own_gui_) args.insert(args.end(), {"--web-gui-location", gui_.path().string()});
        args.insert(args.end(), extra.begin(), extra.end());
        ProgramOptions options = run_.options();
        options.environment["TUNARA_NO_BROWSER"] = "1";
        for (const auto& [name, value] : environment) options.environment[name] = value;
        pid_ = start_tunara(run_.with_credentials(args), log_path(), options);
        // It listens before it says so.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            if (log().find("Starting web server") != std::string::npos) return;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                FAIL() << "the server ended at start:\n" << log();
            }
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "the server did not start:\n" << log();
    }
    WebAnswer get(const std::string& target, const WebHeaders& headers = {}) const {
        return web_request(port_, "GET", target, headers);
    }
    WebAnswer post(const std::string& target, const WebHeaders& headers = {}) const {
        return web_request(port_, "POST", target, headers);
    }
    [[nodiscard]] fs::path log_path() const { return logs_.path() / "web.log"; }
    [[nodiscard]] std::string log() const { return read_file(log_path()); }
    [[nodiscard]] fs::path sessions() const { return run_.home() / ".tunara" / "web" / "sessions"; }
    // The exit status, or -1 when it has not ended in time.
    int wait_for_end(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    static std::string detail(const WebAnswer& answer) {
        const auto body = json::parse(answer.body, nullptr, false);
        return body.is_object() ? body.value("detail", "") : "";
    }

    // Whether start() serves gui_ (else the interface that the start fetches).
    bool own_gui_ = true;
    WorldRun run_{world()};
    TempDir gui_;
    TempDir logs_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// The settings form's description and the question for a newer version,
// each answered from a worker.
TEST_F(WebServerTest, TheOptionsModelAndTheUpdateCheckAnswer) {
    FakeGitHub github;
    github.answers.lock()->master = FakeGitHub::compare("ahead", 3, 0);
    start({}, {{"TUNARA_GITHUB_API_URL", github.base_url()}});

    const WebAnswer model = get("/api/options_model");
    ASSERT_EQ(model.status, 200) << model.body;
    const json keys = json::parse(model.body);
    EXPECT_EQ(keys.size(), 47u);  // started with `web`: no query positional
    EXPECT_EQ(keys["threads"]["type"], "int");
    EXPECT_EQ(keys["audio_providers"]["type"], "list");
    EXPECT_FALSE(keys.contains("client_id"));
    EXPECT_FALSE(keys.contains("query"));

    EXPECT_EQ(get("/api/check_update").body, "true");
    github.answers.lock()->master = FakeGitHub::compare("identical", 0, 0);
    EXPECT_EQ(get("/api/check_update").body, "false");
    // Neither query answers: a server error, and the server goes on.
    {
        auto answers = github.answers.lock();
        answers->master = {.status = 500};
        answers->latest = {.status = 500};
    }
    EXPECT_EQ(get("/api/check_update").status, 500);
    EXPECT_EQ(get("/api/version").status, 200);
}

TEST_F(WebServerTest, RoutesAnswerAndNeedAKnownClient) {
    start();
    const WebAnswer version = get("/api/version");
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(version.body, "\"4.2.10\"");

    const WebAnswer missing = get("/api/settings");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(detail(missing), "client_id is required");
    const WebAnswer unknown = get("/api/settings?client_id=nobody");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(detail(unknown), "client not found");
    EXPECT_EQ(post("/api/download/url?url=x").status, 400);
    EXPECT_THAT(log(), ::testing::HasSubstr("Client nobody not found"));

    // Lookups: a track link, and a failure as a 500 with its detail.
    const WebAnswer song = get("/api/song/url?url=" + FakeWorld::track_link(e2e::SIGNAL_FIRES));
    ASSERT_EQ(song.status, 200) << song.body;
    EXPECT_EQ(json::parse(song.body)["name"], "Signal Fires");
    const WebAnswer list = get("/api/url?url=" + world().album_link());
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(json::parse(list.body).size(), 3u);
    const WebAnswer bad =
        get("/api/song/url?url=https://open.spotify.com/track/0000000000000000000000");
    EXPECT_EQ(bad.status, 500);
    EXPECT_FALSE(detail(bad).empty());

    // The interface: a file with its type, anything else the index, never cached.
    const WebAnswer script = get("/assets/app.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.header("Content-Type"), "application/javascript");
    const WebAnswer page = get("/some/page");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<html>index</html>");
    EXPECT_EQ(page.header("Cache-Control"), "max-age=0, no-cache, no-store, , must-revalidate");
    EXPECT_EQ(page.header("Pragma"), "no-cache");
    EXPECT_EQ(page.header("Expires"), "0");
    EXPECT_EQ(get("/../../etc/passwd").body, "<html>index</html>");
}

TEST_F(WebServerTest, AFetchedInterfaceIsServedAndKeptForTheNextStart) {
    TempDir repository;
    fs::create_directories(repository.path() / "dist" / "assets");
    std::ofstream(repository.path() / "dist" / "index.html") << "<html>fetched</html>";
    std::ofstream(repository.path() / "dist" / "assets" / "app.js") << "let b = 2;";
    FakeGitHub github;
    github.serve_repository("tunara/web-ui", "master", repository.path());
    const std::string link = "https://github.com/tunara/web-ui/tree/master/dist";
    const std::map<std::string, std::string> environment = {
        {"TUNARA_GITHUB_API_URL", github.base_url()}, {"TUNARA_GITHUB_RAW_URL", github.raw_base()}};
    own_gui_ = false;

    start({"--web-gui-repo", link}, environment);
    EXPECT_THAT(log(), ::testing::HasSubstr("Updating web app from " + link));
    const WebAnswer script = get("/assets/app.js");
    EXPECT_EQ(script.body, "let b = 2;");
    EXPECT_EQ(script.header("Content-Type"), "application/javascript");
    const WebAnswer page = get("/a/page/of/the/app");
    EXPECT_EQ(page.body, "<html>fetched</html>");
    EXPECT_EQ(page.header("Cache-Control"), "max-age=0, no-cache, no-store, , must-revalidate");
    EXPECT_EQ(page.header("Pragma"), "no-cache");
    EXPECT_EQ(page.header("Expires"), "0");
    const std::size_t fetched = github.requests().size();
    EXPECT_GE(fetched, 3U);  // the folder, the subfolder and the files
    ::kill(pid_, SIGTERM);
    ASSERT_EQ(wait_for_end(10s), 0) << log();

    // The second start serves the copy and asks GitHub nothing.
    std::ofstream(repository.path() / "dist" / "index.html") << "<html>newer</html>";
    start({"--web-gui-repo", link}, environment);
    EXPECT_THAT(log(), ::testing::HasSubstr(
                           "Using cached web app. To update use the `--force-update-gui` flag."));
    EXPECT_THAT(log(), ::testing::Not(::testing::HasSubstr("Updating web app")));
    EXPECT_EQ(get("/").body, "<html>fetched</html>");
    EXPECT_EQ(get("/assets/app.js").body, "let b = 2;");
    EXPECT_EQ(github.requests().size(), fetched);
}

TEST_F(WebServerTest, WebSocketNeedsAUsableClientId) {
    start({"--genius-access-token", "secret-token-of-the-user"});
    for (const std::string target : {"/api/ws", "/api/ws?client_id=", "/api/ws?client_id=..",
                                     "/api/ws?client_id=a%2Fb", "/api/ws?client_id=a%5Cb"}) {
        WebSocketClient tab(port_, target);
        EXPECT_EQ(tab.status(), 400) << target;
    }
    WebSocketClient tab(port_, "/api/ws?client_id=tab-1");
    EXPECT_EQ(tab.status(), 101);
    const WebAnswer settings = get("/api/settings?client_id=tab-1");
    ASSERT_EQ(settings.status, 200);
    EXPECT_TRUE(json::parse(settings.body)["simple_tui"].get<bool>());
    // Secrets never leave the server.
    EXPECT_EQ(json::parse(settings.body)["genius_token"], "********");
    EXPECT_THAT(settings.body, ::testing::Not(::testing::HasSubstr("secret-token-of-the-user")));
    EXPECT_THAT(log(), ::testing::HasSubstr("Client tab-1 connected"));
}

TEST_F(WebServerTest, TwoTabsWithOneIdShareItUntilEitherCloses) {
    start();
    WebSocketClient other(port_, "/api/ws?client_id=other");  // keeps the server up
    WebSocketClient first(port_, "/api/ws?client_id=same");
    WebSocketClient second(port_, "/api/ws?client_id=same");
    ASSERT_EQ(second.status(), 101);
    EXPECT_EQ(get("/api/settings?client_id=same").status, 200);
    first.close();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(get("/api/settings?client_id=same").status, 404);
    WebSocketClient third(port_, "/api/ws?client_id=same");
    EXPECT_EQ(get("/api/settings?client_id=same").status, 200);
}

TEST_F(WebServerTest, ANewTabWithinTheSecondKeepsTheServerAndTheLastOneEndsIt) {
    start();
    fs::create_directories(sessions() / "old-tab");
    {
        WebSocketClient tab(port_, "/api/ws?client_id=a");
        ASSERT_EQ(tab.status(), 101);
    }
    WebSocketClient next(port_, "/api/ws?client_id=b");
    ASSERT_EQ(next.status(), 101);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(get("/api/version").status, 200);
    next.close();
    EXPECT_EQ(wait_for_end(10s), 0) << log();
    EXPECT_THAT(log(), ::testing::HasSubstr("Shutting down server, no active connections"));
    EXPECT_THAT(log(), ::testing::HasSubstr("Removing sessions directories"));
    EXPECT_FALSE(fs::exists(sessions()));
}

TEST_F(WebServerTest, ADownloadReportsToItsOwnTabOnly) {
    start();
    WebSocketClient mine(port_, "/api/ws?client_id=mine");
    WebSocketClient theirs(port_, "/api/ws?client_id=theirs");
    ASSERT_EQ(mine.status(), 101);
    auto download = std::async(std::launch::async, [this] {
        return post("/api/download/url?client_id=mine&url=" +
                    FakeWorld::track_link(e2e::NORTHBOUND));
    });
    std::vector<json> messages;
    while (auto text = mine.read(30s)) {
        messages.push_back(json::parse(*text));
        if (messages.back()["progress"] == 100) break;
    }
    const WebAnswer answer = download.get();
    ASSERT_EQ(answer.status, 200) << answer.body << log();
    const fs::path file = json::parse(answer.body).get<std::string>();
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(file.parent_path(), fs::canonical(sessions() / "mine"));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back()["progress"], 100);
    EXPECT_EQ(messages.back()["message"], "Done");
    EXPECT_EQ(messages.back()["song"]["name"], "Northbound Static");
    EXPECT_EQ(theirs.read(500ms), std::nullopt);

    // The finished file, for its own tab only.
    const std::string fetch = "/api/download/file?file=" + url_encode(file.string());
    const WebAnswer fetched = get(fetch + "&client_id=mine");
    ASSERT_EQ(fetched.status, 200) << fetched.body;
    EXPECT_EQ(fetched.body, read_file(file));
    EXPECT_EQ(fetched.header("Content-Type"), "audio/mpeg");
    EXPECT_THAT(fetched.header("Content-Disposition").value_or(""),
                ::testing::StartsWith("attachment"));
    WebSocketClient other(port_, "/api/ws?client_id=other");  // `theirs` gave up reading
    const WebAnswer foreign = get(fetch + "&client_id=other");
    EXPECT_EQ(foreign.status, 400);
    EXPECT_EQ(detail(foreign), "Invalid download path.");
}

TEST_F(WebServerTest, ATabChangesItsOwnSettingsOnly) {
    start();
    WebSocketClient mine(port_, "/api/ws?client_id=mine");
    WebSocketClient theirs(port_, "/api/ws?client_id=theirs");
    const auto update = [this](const std::string& body) {
        return web_request(port_, "POST", "/api/settings/update?client_id=mine",
                           {{"Content-Type", "application/json"}}, body);
    };
    const json before = json::parse(get("/api/settings?client_id=mine").body);
    const WebAnswer changed =
        update(R"({"threads": null, "format": "flac", "ffmpeg": "/bin/false"})");
    ASSERT_EQ(changed.status, 200) << changed.body;
    const json after = json::parse(changed.body);
    EXPECT_EQ(after["format"], "flac");
    EXPECT_EQ(after["threads"], before["threads"]);
    EXPECT_EQ(after["ffmpeg"], before["ffmpeg"]);
    EXPECT_EQ(json::parse(get("/api/settings?client_id=mine").body), after);
    EXPECT_EQ(json::parse(get("/api/settings?client_id=theirs").body)["format"], before["format"]);
    EXPECT_THAT(log(), ::testing::HasSubstr("Applying settings: "));

    EXPECT_EQ(update(R"({"threads": "many"})").status, 422);
    EXPECT_EQ(update(R"({"extraction_args": "--exec 'touch /tmp/x'"})").status, 422);
    EXPECT_EQ(json::parse(get("/api/settings?client_id=mine").body), after);
    // A downloader that cannot be built: the new settings, the old downloader.
    EXPECT_EQ(update(R"({"proxy": "http://proxy.example:3128"})").status, 500);
    EXPECT_EQ(get("/api/settings?client_id=nobody").status, 404);
}

TEST_F(WebServerTest, OtherPagesAndForeignHostNamesAreRefused) {
    start();
    const WebHeaders foreign = {{"Origin", "http://evil.example"}};
    WebSocketClient socket(port_, "/api/ws?client_id=x", foreign);
    EXPECT_EQ(socket.status(), 403);
    EXPECT_EQ(get("/api/settings?client_id=x").status, 404);  // never registered
    EXPECT_EQ(post("/api/download/url?client_id=x&url=y", foreign).status, 403);
    // Admitted and own origins are served as before.
    EXPECT_EQ(post("/api/download/url?url=y", {{"Origin", "http://localhost:8800"}}).status, 400);
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    EXPECT_EQ(post("/api/download/url?url=y", {{"Origin", own}}).status, 400);
    EXPECT_EQ(get("/api/version", {{"Origin", "http://localhost:8800"}})
                  .header("Access-Control-Allow-Origin"),
              "http://localhost:8800");
    // DNS rebinding: a name that is not ours.
    EXPECT_EQ(get("/api/version", {{"Host", "evil.example:" + std::to_string(port_)}}).status, 403);
    EXPECT_EQ(get("/api/version", {{"Host", "localhost:" + std::to_string(port_)}}).status, 200);
}

TEST_F(WebServerTest, ABindBeyondLoopbackNeedsTheKey) {
    start({"--host", "0.0.0.0"});
    EXPECT_EQ(get("/api/version").status, 401);
    const std::string text = log();
    const std::size_t at = text.find("?key=");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string key = text.substr(at + 5, 32);
    EXPECT_EQ(get("/api/version?key=" + key).status, 200);
    EXPECT_EQ(get("/api/version", {{"X-Tunara-Key", key}}).status, 200);
    WebSocketClient refused(port_, "/api/ws?client_id=k");
    EXPECT_EQ(refused.status(), 401);
    // The interface's own files hold no secret, and a browser loads them
    // without the key that the page then sends with every API request.
    for (const char* file : {"/", "/assets/app.js"}) {
        EXPECT_EQ(get(file).status, 200) << file;
    }
    EXPECT_EQ(get("/api/no-such-route").status, 401);
}

TEST_F(WebServerTest, TheLoopStaysFreeWhileLookupsWait) {
    start();
    world().spotify().set_delay(2s);
    std::vector<std::future<WebAnswer>> lookups;
    for (int i = 0; i < 8; ++i) {
        lookups.push_back(std::async(std::launch::async, [this] {
            return get("/api/song/url?url=" + FakeWorld::track_link(e2e::COLD_MERIDIAN));
        }));
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(get("/api/version").status, 200);
    // The version came back while every lookup still waited on Spotify.
    for (auto& lookup : lookups) EXPECT_EQ(lookup.wait_for(0s), std::future_status::timeout);
    world().spotify().set_delay(0ms);
    for (auto& lookup : lookups) EXPECT_EQ(lookup.get().status, 200);
}

TEST_F(WebServerTest, ATabThatClosesDuringItsDownloadLosesOnlyItsMessages) {
    start();
    WebSocketClient stays(port_, "/api/ws?client_id=stays");
    auto leaving = std::make_unique<WebSocketClient>(port_, "/api/ws?client_id=leaving");
    auto download = std::async(std::launch::async, [this] {
        return post("/api/download/url?client_id=leaving&url=" +
                    FakeWorld::track_link(e2e::COLD_MERIDIAN));
    });
    ASSERT_NE(leaving->read(30s), std::nullopt);  // the download has begun
    leaving.reset();
    const WebAnswer answer = download.get();
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(get("/api/version").status, 200);
}

TEST_F(WebServerTest, OversizedRequestsAreRefused) {
    start();
    const std::string start = "POST /api/download/url HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    EXPECT_THAT(raw_exchange(port_, start + "Content-Length: 2097152\r\n\r\nxx"),
                ::testing::StartsWith("HTTP/1.1 413"));
    EXPECT_THAT(
        raw_exchange(port_, start + "X-Filler: " + std::string(64 * 1024, 'x') + "\r\n\r\n"),
        ::testing::StartsWith("HTTP/1.1 413"));
    EXPECT_EQ(get("/api/version").status, 200);
}

// A peer that never finishes its request loses the connection after the
// idle time (30 s), and the server goes on.
TEST_F(WebServerTest, AConnectionLeftIdleIsClosed) {
    start();
    const auto began = std::chrono::steady_clock::now();
    const std::string answer =
        raw_exchange(port_, "GET /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\n", 60s);
    EXPECT_EQ(answer, "");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 50s);  // closed by the server
    EXPECT_EQ(get("/api/version").status, 200);
}

TEST_F(WebServerTest, ATabWhoseDownloaderCannotBeBuiltIsRefusedBeforeAccepting) {
    start({"--proxy", "http://proxy.example:3128"});
    WebSocketClient tab(port_, "/api/ws?client_id=tab");
    EXPECT_EQ(tab.status(), 500);
    EXPECT_THAT(tab.refusal_body(), ::testing::HasSubstr("Invalid proxy server"));
    EXPECT_EQ(get("/api/settings?client_id=tab").status, 404);
}

TEST_F(WebServerTest, ServesOverTlsWithTheGivenFiles) {
    const fs::path cert = logs_.path() / "cert.pem";
    const fs::path key = logs_.path() / "key.pem";
    const ProgramResult made =
        run_program("/usr/bin/openssl",
                    {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(),
                     "-out", cert.string(), "-days", "1", "-subj", "/CN=localhost", "-addext",
                     "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    ASSERT_EQ(made.status, 0) << made.err;
    start({"--enable-tls", "--cert-file", cert.string(), "--key-file", key.string()});
    EXPECT_THAT(log(), ::testing::HasSubstr("Enabeling TLS"));
    const ProgramResult fetched = run_program(
        "/usr/bin/curl", {"-s", "--cacert", cert.string(),
                          "https://127.0.0.1:" + std::to_string(port_) + "/api/version"});
    EXPECT_EQ(fetched.out, "\"4.2.10\"") << fetched.err;
}

TEST_F(WebServerTest, TlsFilesThatCannotBeUsedStopTheStart) {
    const fs::path missing = logs_.path() / "missing.pem";
    port_ = free_port();
    ProgramOptions options = run_.options();
    options.environment["TUNARA_NO_BROWSER"] = "1";
    fs::create_directories(gui_.path());
    const ProgramResult result = run_tunara(
        run_.with_credentials({"web", "--port", std::to_string(port_), "--web-gui-location",
                               gui_.path().string(), "--enable-tls", "--cert-file",
                               missing.string(), "--key-file", missing.string()}),
        options);
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out + result.err, ::testing::HasSubstr("The TLS files could not be used"));
}

class WebServerSignalTest : public WebServerTest, public ::testing::WithParamInterface<int> {};

TEST_P(WebServerSignalTest, ASignalEndsTheServerAndRemovesTheSessions) {
    start();
    WebSocketClient tab(port_, "/api/ws?client_id=tab");
    ASSERT_EQ(tab.status(), 101);
    fs::create_directories(sessions() / "tab");
    ::kill(pid_, GetParam());
    EXPECT_EQ(wait_for_end(10s), 0) << log();
    EXPECT_FALSE(fs::exists(sessions()));
}

TEST_P(WebServerSignalTest, ASignalDuringADownloadEndsTheServerAsWell) {
    start();
    WebSocketClient tab(port_, "/api/ws?client_id=tab");
    auto download = std::async(std::launch::async, [this] {
        return post("/api/download/url?client_id=tab&url=" +
                    FakeWorld::track_link(e2e::SIGNAL_FIRES));
    });
    ASSERT_NE(tab.read(30s), std::nullopt);  // the download has begun
    ::kill(pid_, GetParam());
    EXPECT_EQ(wait_for_end(10s), 0) << log();
    EXPECT_FALSE(fs::exists(sessions()));
    download.wait();
}

// A lookup that waits on a slow service gets no answer out once the server
// ends, so the end does not wait for it (the service would hold it up to
// its HTTP time-out).
TEST_P(WebServerSignalTest, ASignalWhileALookupWaitsEndsTheServerPromptly) {
    start();
    const std::size_t earlier = world().spotify().requests().size();
    world().spotify().set_delay(120s);
    auto lookup = std::async(std::launch::async, [this] {
        return get("/api/song/url?url=" + FakeWorld::track_link(e2e::COLD_MERIDIAN));
    });
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (world().spotify().requests().size() == earlier &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_GT(world().spotify().requests().size(), earlier);  // the lookup waits on Spotify
    ::kill(pid_, GetParam());
    EXPECT_EQ(wait_for_end(5s), 0) << log();
    EXPECT_EQ(lookup.get().status, 0);  // the connection went with the server
}

INSTANTIATE_TEST_SUITE_P(Signals, WebServerSignalTest, ::testing::Values(SIGINT, SIGTERM));

}  // namespace
}  // namespace tunara::test
