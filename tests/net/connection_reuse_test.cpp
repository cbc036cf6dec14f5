// Connections outlive the requests that opened them, across threads, one-shot
// calls and sessions alike, and over TLS with an extra authority as well.

#include "tunara/net/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/fake_http_server.hpp"
#include "support/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_home.hpp"
#include "support/test_certificates.hpp"

namespace tunara::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// `threads` threads each make `each` requests to every server, alternating
// one-shot calls and a shared session; the number of wrong answers.
int hammer(const std::vector<FakeHttpServer*>& servers, int threads, int each) {
    HttpSession session;
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                for (FakeHttpServer* server : servers) {
                    const std::string id = std::to_string(t * 1000 + i);
                    const auto url = server->url("/items/" + id);
                    const auto response = i % 2 == 0 ? http_get(url) : session.get(url);
                    if (response.status != 200 || response.body != id) ++wrong;
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    return wrong.load();
}

void serve_items(FakeHttpServer& server, std::chrono::milliseconds delay) {
    server.route(
        "GET", "/items/{id}",
        [](const FakeRequest& r) { return FakeResponse::text(r.path_param("id")); }, delay);
}

TEST(ConnectionReuse, RequestsOfAllThreadsShareAFewConnectionsPerHost) {
    struct Case {
        int threads;
        std::chrono::milliseconds delay;  // keeps requests of different threads in flight together
    };
    for (const Case c : {Case{1, 0ms}, Case{6, 2ms}, Case{16, 5ms}}) {
        SCOPED_TRACE(c.threads);
        FakeHttpServer first;
        FakeHttpServer second;
        for (FakeHttpServer* server : {&first, &second}) serve_items(*server, c.delay);
        EXPECT_EQ(hammer({&first, &second}, c.threads, 20), 0);
        for (FakeHttpServer* server : {&first, &second}) {
            EXPECT_EQ(server->requests_received(), static_cast<std::size_t>(c.threads) * 20);
            EXPECT_LE(server->connections_accepted(),
                      std::min<std::size_t>(c.threads, MAX_HTTP_CONNECTIONS_PER_HOST));
            // No more than one connection per twenty requests.
            EXPECT_LE(server->connections_accepted() * 20, server->requests_received());
            // The upgrade offered on each new connection is left unanswered.
            for (const auto& request : server->requests()) ASSERT_EQ(request.protocol, "HTTP/1.1");
        }
    }
}

std::unique_ptr<FakeHttpServer> http2_server(bool tls) {
    auto server = tls ? std::make_unique<FakeHttpServer>(test_certificates().server)
                      : std::make_unique<FakeHttpServer>();
    server->set_http2(true);
    return server;
}

// Over TLS the protocol is chosen by ALPN, over plain TCP by the upgrade;
// either way a new host's first answer tells the waiting requests that one
// connection carries them all.
TEST(ConnectionReuse, OverHttp2AllThreadsShareOneConnectionPerHost) {
    ScopedEnv authority("TUNARA_CA_FILE", test_certificates().authority.string());
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "h2" : "h2c");
        auto first = http2_server(tls);
        auto second = http2_server(tls);
        for (FakeHttpServer* server : {first.get(), second.get()}) serve_items(*server, 5ms);
        EXPECT_EQ(hammer({first.get(), second.get()}, 16, 20), 0);
        for (FakeHttpServer* server : {first.get(), second.get()}) {
            EXPECT_EQ(server->requests_received(), 320u);
            EXPECT_LE(server->connections_accepted(), 2u);
            for (const auto& request : server->requests()) ASSERT_EQ(request.protocol, "HTTP/2");
        }
    }
}

// Each stream's route runs apart from the others: every handler waits for
// all sixteen to have arrived, which a server answering the streams of a
// connection one at a time would never let happen.
TEST(ConnectionReuse, ConcurrentStreamsOfOneConnectionAreAnsweredTogether) {
    ScopedEnv authority("TUNARA_CA_FILE", test_certificates().authority.string());
    constexpr int CONCURRENT = 16;
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "h2" : "h2c");
        auto server = http2_server(tls);
        serve_items(*server, 0ms);
        std::mutex mutex;
        std::condition_variable arrived;
        int waiting = 0;
        server->route(
            "GET", "/together",
            [&](const FakeRequest&) {
                std::unique_lock lock(mutex);
                ++waiting;
                arrived.notify_all();
                const bool all = arrived.wait_for(lock, 20s, [&] { return waiting >= CONCURRENT; });
                return FakeResponse::text(all ? "together" : "alone");
            },
            200ms);
        // The first answer shows the host multiplexes.
        ASSERT_EQ(http_get(server->url("/items/0")).body, "0");
        std::vector<std::string> bodies(CONCURRENT);
        std::vector<std::thread> clients;
        for (int i = 0; i < CONCURRENT; ++i) {
            clients.emplace_back([&, i] { bodies[i] = http_get(server->url("/together")).body; });
        }
        for (auto& client : clients) client.join();
        EXPECT_THAT(bodies, ::testing::Each("together"));
        EXPECT_EQ(server->connections_accepted(), 1u);
        EXPECT_EQ(server->requests_received(), CONCURRENT + 1u);
    }
}

// A proxy does not pass an upgrade on, and a caller's own Connection field
// keeps the request to HTTP/1.1.
TEST(ConnectionReuse, APlainRequestOffersTheUpgradeUnlessProxiedOrClosing) {
    auto server = http2_server(false);
    auto proxy = http2_server(false);
    for (FakeHttpServer* s : {server.get(), proxy.get()}) serve_items(*s, 0ms);

    EXPECT_EQ(http_get(server->url("/items/1"), {}, {{"Connection", "close"}}).body, "1");
    EXPECT_EQ(
        http_request({.url = "http://service.invalid/items/2", .proxy = proxy->base_url()}).body,
        "2");
    EXPECT_EQ(http_get(server->url("/items/3")).body, "3");

    const auto direct = server->requests();
    ASSERT_EQ(direct.size(), 2u);
    EXPECT_EQ(direct[0].protocol, "HTTP/1.1");
    EXPECT_EQ(direct[0].header("Upgrade"), std::nullopt);
    EXPECT_EQ(direct[1].protocol, "HTTP/2");
    EXPECT_EQ(direct[1].header("Upgrade"), "h2c");
    ASSERT_EQ(proxy->requests().size(), 1u);
    EXPECT_EQ(proxy->requests()[0].protocol, "HTTP/1.1");
    EXPECT_EQ(proxy->requests()[0].header("Upgrade"), std::nullopt);
}

class TlsTest : public ::testing::Test {
protected:
    FakeHttpServer server{test_certificates().server};
    void SetUp() override { serve_items(server, 0ms); }
};

TEST_F(TlsTest, AnExtraAuthorityIsTrustedAndItsConnectionsAreKept) {
    ASSERT_THAT(server.base_url(), ::testing::StartsWith("https://127.0.0.1:"));
    ScopedEnv authority("TUNARA_CA_FILE", test_certificates().authority.string());
    EXPECT_EQ(hammer({&server}, 4, 20), 0);
    EXPECT_EQ(server.requests_received(), 80u);
    EXPECT_LE(server.connections_accepted(), 4u);
    // HTTP/2 is offered first; this server only takes HTTP/1.1.
    EXPECT_THAT(server.protocols_offered(), ::testing::ElementsAre("h2", "http/1.1"));
}

TEST_F(TlsTest, WithoutTheAuthorityTheCertificateFailsSayingWhatToCheck) {
    ScopedEnv authority("TUNARA_CA_FILE", std::nullopt);
    try {
        http_get(server.url("/items/1"));
        ADD_FAILURE() << "an unknown authority was trusted";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::tls);
        EXPECT_THAT(error.what(), HasSubstr("name its PEM file in TUNARA_CA_FILE"));
    }
    EXPECT_EQ(server.requests_received(), 0u);
}

TEST_F(TlsTest, AFileOfAnotherAuthoritySaysToCheckTheFile) {
    TempDir other;
    ASSERT_EQ(run_program(TUNARA_TEST_CERTIFICATES_SCRIPT, {other.path().string()}).status, 0);
    ScopedEnv authority("TUNARA_CA_FILE", (other.path() / "ca.pem").string());
    try {
        http_get(server.url("/items/1"));
        ADD_FAILURE() << "a certificate of an authority not in the file was trusted";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::tls);
        EXPECT_THAT(error.what(), HasSubstr("check that the file holds the authority"));
    }
}

TEST_F(TlsTest, AnUnreadableAuthorityFileIsNamed) {
    ScopedEnv authority("TUNARA_CA_FILE", "/nonexistent/ca.pem");
    try {
        http_get(server.url("/items/1"));
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::tls);
        EXPECT_THAT(error.what(), HasSubstr("/nonexistent/ca.pem (named by TUNARA_CA_FILE)"));
    }
}

TEST_F(TlsTest, AFileWithoutCertificatesIsNamedWithWhatItLacks) {
    TempDir folder;
    const auto file = folder.path() / "ca.pem";
    std::ofstream(file) << "not a certificate\n";
    ScopedEnv authority("TUNARA_CA_FILE", file.string());
    try {
        http_get(server.url("/items/1"));
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpErrorKind::tls);
        EXPECT_THAT(error.what(),
                    HasSubstr(file.string() + " (named by TUNARA_CA_FILE): it holds no "
                                              "PEM certificate"));
    }
}

}  // namespace
}  // namespace tunara::test
