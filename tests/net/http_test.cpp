#include "tunara/net/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/fake_http_server.hpp"
#include "tunara/log/logging.hpp"

namespace tunara {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeRequest;
using test::FakeResponse;

// Sets an environment variable for the scope of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The HttpError a call throws, of that kind. Its message is "<method> <url
// without its query> failed: " and then the transfer library's own account,
// timings included, so only the first part is compared.
template <class F>
HttpError expect_http_error(F&& call, HttpErrorKind kind, const std::string& message_start) {
    try {
        call();
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
        EXPECT_THAT(error.what(), ::testing::StartsWith(message_start));
        return error;
    }
    ADD_FAILURE() << "no HttpError was thrown";
    return HttpError(HttpErrorKind::other, "");
}

class HttpClientTest : public ::testing::Test {
protected:
    FakeHttpServer server;
};

TEST_F(HttpClientTest, GetSendsParamsAndHeadersAndReadsTheAnswer) {
    server.route("GET", "/v1/search", [](const FakeRequest&) {
        return FakeResponse::json(R"({"ok": true})").with_header("X-Trace", "abc");
    });
    auto response = http_request({.url = server.url("/v1/search?fixed=1"),
                                  .params = {{"q", "Beyoncé & Jay-Z/x"}, {"limit", "5"}},
                                  .headers = {{"Authorization", "Bearer t"}, {"X-Empty", ""}}});
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.ok());
    EXPECT_EQ(response.body, R"({"ok": true})");
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.header("X-TRACE"), "abc");
    EXPECT_FALSE(response.header("X-Missing"));

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/v1/search");
    EXPECT_EQ(seen[0].query, (test::FakeFields{{"fixed", "1"}, {"q", "Beyoncé & Jay-Z/x"}, {"limit", "5"}}));
    EXPECT_EQ(seen[0].header("authorization"), "Bearer t");
    EXPECT_EQ(seen[0].header("X-Empty"), "");
    EXPECT_TRUE(seen[0].header("User-Agent"));
    EXPECT_EQ(response.url, server.url("/v1/search?fixed=1&q=Beyonc%C3%A9+%26+Jay-Z%2Fx&limit=5"));
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersNotErrors) {
    server.route("GET", "/broken", [](const FakeRequest&) { return FakeResponse::text("oops", 500); });
    auto broken = http_get(server.url("/broken"));
    EXPECT_EQ(broken.status, 500);
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(broken.body, "oops");
    EXPECT_EQ(http_get(server.url("/nowhere")).status, 404);
}

TEST_F(HttpClientTest, PostSendsFormAndJsonBodies) {
    server.route("POST", "/token", [](const FakeRequest& r) {
        return FakeResponse::text(r.header("Content-Type").value_or("none") + "|" + r.body);
    });

    HttpRequest form{.method = "POST", .url = server.url("/token"),
                     .headers = {{"content-type", "text/plain"}}};
    set_form_body(form, {{"grant_type", "client_credentials"}, {"note", "a b&c"}});
    EXPECT_EQ(http_request(form).body,
              "application/x-www-form-urlencoded|grant_type=client_credentials&note=a+b%26c");
    EXPECT_EQ(server.requests().back().form(),
              (test::FakeFields{{"grant_type", "client_credentials"}, {"note", "a b&c"}}));

    HttpRequest json{.method = "POST", .url = server.url("/token")};
    set_json_body(json, R"({"name": "é"})");
    EXPECT_EQ(http_request(json).body, R"(application/json|{"name": "é"})");

    // A body larger than the usual "Expect: 100-continue" threshold goes out at once.
    std::string big(200000, 'x');
    EXPECT_EQ(http_post(server.url("/token"), big, "application/octet-stream").body,
              "application/octet-stream|" + big);
    EXPECT_EQ(http_post(server.url("/token"), "", "text/plain").body, "text/plain|");
}

TEST_F(HttpClientTest, OtherMethodsCarryTheirBody) {
    server.route("*", "/item", [](const FakeRequest& r) { return FakeResponse::text(r.method + ":" + r.body); });
    EXPECT_EQ(http_request({.method = "PUT", .url = server.url("/item"), .body = "data"}).body, "PUT:data");
    EXPECT_EQ(http_request({.method = "DELETE", .url = server.url("/item")}).body, "DELETE:");
}

TEST_F(HttpClientTest, HeadGetsHeadersWithoutBody) {
    server.route("GET", "/cover.jpg", [](const FakeRequest&) {
        return FakeResponse::text(std::string(1234, 'j'), 200, "image/jpeg");
    });
    auto response = http_head(server.url("/cover.jpg"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.header("Content-Length"), "1234");
    EXPECT_EQ(response.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(server.requests().at(0).method, "HEAD");
}

TEST_F(HttpClientTest, FollowsRedirectsAndReportsTheFinalAnswer) {
    server.route("GET", "/a", [&](const FakeRequest&) {
        return FakeResponse::redirect("/b", 302).with_header("X-Step", "a");
    });
    server.route("GET", "/b", [&](const FakeRequest&) {
        return FakeResponse::redirect(server.url("/c?n=1"), 301).with_header("X-Step", "b");
    });
    server.route("GET", "/c", [](const FakeRequest&) { return FakeResponse::text("final").with_header("X-Step", "c"); });

    auto followed = http_get(server.url("/a"));
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.body, "final");
    EXPECT_EQ(followed.url, server.url("/c?n=1"));
    EXPECT_EQ(followed.headers_named("X-Step"), std::vector<std::string>{"c"});
    EXPECT_FALSE(followed.header("Location"));

    auto first = http_request({.url = server.url("/a"), .follow_redirects = false});
    EXPECT_EQ(first.status, 302);
    EXPECT_EQ(first.header("Location"), "/b");
    EXPECT_EQ(first.url, server.url("/a"));
}

TEST_F(HttpClientTest, PostRedirectedBy302BecomesGet) {
    server.route("POST", "/form", [](const FakeRequest&) { return FakeResponse::redirect("/done", 302); });
    server.route("GET", "/done", [](const FakeRequest& r) { return FakeResponse::text("got " + r.method); });
    EXPECT_EQ(http_post(server.url("/form"), "a=1", "application/x-www-form-urlencoded").body, "got GET");
}

TEST_F(HttpClientTest, TransportFailuresHaveKindsAndHideQueries) {
    server.route("GET", "/loop", [](const FakeRequest&) { return FakeResponse::redirect("/loop"); });
    server.route("GET", "/slow", [](const FakeRequest&) { return FakeResponse::text("late"); }, 3s);
    server.route("GET", "/gone", [](const FakeRequest&) { return FakeResponse::dropped(); });

    auto loop = expect_http_error([&] { http_get(server.url("/loop"), {{"token", "secret"}}); },
                                  HttpErrorKind::too_many_redirects, "GET " + server.url("/loop") + " failed: ");

    auto slow = expect_http_error(
        [&] {
            http_request({.url = server.url("/slow"), .params = {{"access_token", "secret"}}, .timeout = 200ms});
        },
        HttpErrorKind::timeout, "GET " + server.url("/slow") + " failed: ");
    EXPECT_TRUE(slow.is_connection_failure());
    EXPECT_EQ(slow.type_name(), "HttpError");

    auto gone = expect_http_error([&] { http_get(server.url("/gone")); }, HttpErrorKind::connection,
                                  "GET " + server.url("/gone") + " failed: ");

    for (const auto& error : {loop, slow, gone}) {
        EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
    }

    expect_http_error([] { http_get("file:///etc/passwd"); }, HttpErrorKind::other,
                      "GET file:///etc/passwd failed: ");
}

TEST_F(HttpClientTest, AStallEndsATransferThatHasNoOverallLimit) {
    server.route("GET", "/stalled", [](const FakeRequest&) { return FakeResponse::text("late"); }, 3s);
    expect_http_error(
        [&] { http_request({.url = server.url("/stalled"), .timeout = 0ms, .stall_timeout = 1s}); },
        HttpErrorKind::timeout, "GET " + server.url("/stalled") + " failed: ");
}

TEST(HttpClient, RefusedConnectionIsAConnectionError) {
    std::string url;
    {
        FakeHttpServer closed;
        url = closed.url("/x");
    }
    expect_http_error([&] { http_get(url); }, HttpErrorKind::connection, "GET " + url + " failed: ");
}

// Raw requests stay out of the program's log even at DEBUG: the clients log
// their calls, one line each where that helps.
TEST_F(HttpClientTest, RequestsAreNotLogged) {
    struct Capture : LogHandler {
        std::atomic<int> records{0};
        void handle(const LogRecord&) override { ++records; }
    };
    auto capture = std::make_shared<Capture>();
    Logger& logger = get_logger("tunara");
    const int level = logger.level();
    logger.set_level(logging::DEBUG);
    logger.add_handler(capture);
    server.route("GET", "/a", [](const FakeRequest&) { return FakeResponse::text("a"); });
    http_get(server.url("/a"));
    http_get(server.url("/missing"));
    std::string closed_url;
    {
        FakeHttpServer closed;
        closed_url = closed.url("/x");
    }
    EXPECT_THROW(http_get(closed_url), HttpError);
    logger.remove_handler(capture);
    logger.set_level(level);
    EXPECT_EQ(capture->records, 0);
}

TEST_F(HttpClientTest, ConcurrentRequestsGetTheirOwnAnswers) {
    server.route("GET", "/items/{id}", [](const FakeRequest& r) {
        return FakeResponse::text("item " + r.path_param("id") + " " + r.param("n").value_or("?"));
    });
    HttpSession session;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string id = std::to_string(t * 100 + i);
                auto url = server.url("/items/" + id);
                auto response = (i % 2 == 0) ? http_get(url, {{"n", id}}) : session.get(url, {{"n", id}});
                if (response.status != 200 || response.body != "item " + id + " " + id) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.count("GET", "/items/"), 80u);
}

TEST_F(HttpClientTest, SessionKeepsCookiesAndDefaultHeaders) {
    server.route("GET", "/login", [](const FakeRequest&) {
        return FakeResponse::text("in")
            .with_header("Set-Cookie", "sid=abc123; Path=/")
            .with_header("Set-Cookie", "lang=en; Path=/");
    });
    server.route("GET", "/me", [](const FakeRequest& r) {
        return FakeResponse::text(r.header("Cookie").value_or("") + "|" + r.header("User-Agent").value_or("") +
                                  "|" + r.header("Accept-Language").value_or(""));
    });

    HttpSession session;
    session.set_headers({{"User-Agent", "Agent/1"}, {"Accept-Language", "en-US"}});
    session.get(server.url("/login"));
    auto me = session.get(server.url("/me")).body;
    EXPECT_THAT(me, ::testing::HasSubstr("sid=abc123"));
    EXPECT_THAT(me, ::testing::HasSubstr("lang=en"));
    EXPECT_THAT(me, ::testing::EndsWith("|Agent/1|en-US"));
    EXPECT_THAT(session.get(server.url("/me"), {}, {{"user-agent", "Other/2"}}).body,
                ::testing::EndsWith("|Other/2|en-US"));

    // Cookies stay with their session.
    EXPECT_THAT(HttpSession().get(server.url("/me")).body, ::testing::StartsWith("|"));
    EXPECT_THAT(http_get(server.url("/me")).body, ::testing::StartsWith("|"));

    auto jar = session.cookies();
    EXPECT_EQ(jar.size(), 2u);
    session.clear_cookies();
    session.set_cookie("CONSENT", "YES+1", "127.0.0.1");
    EXPECT_EQ(session.cookies(), (HttpFields{{"CONSENT", "YES+1"}}));
    EXPECT_EQ(session.get(server.url("/me")).body, "CONSENT=YES+1|Agent/1|en-US");
}

TEST_F(HttpClientTest, SessionTimeoutAppliesUnlessTheRequestSetsOne) {
    server.route("GET", "/slow", [](const FakeRequest&) { return FakeResponse::text("late"); }, 1s);
    HttpSession session;
    session.set_timeout(100ms);
    expect_http_error([&] { session.get(server.url("/slow")); }, HttpErrorKind::timeout,
                      "GET " + server.url("/slow") + " failed: ");
    EXPECT_EQ(session.request({.url = server.url("/slow"), .timeout = 5s}).body, "late");
}

TEST_F(HttpClientTest, ProxyIsUsedOnlyWhenGiven) {
    FakeHttpServer proxy;
    proxy.route("GET", "/track", [](const FakeRequest&) { return FakeResponse::text("via proxy"); });
    server.route("GET", "/track", [](const FakeRequest&) { return FakeResponse::text("direct"); });

    auto proxied = http_request({.url = "http://service.invalid/track", .params = {{"id", "1"}},
                                 .proxy = proxy.base_url()});
    EXPECT_EQ(proxied.body, "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://service.invalid/track?id=1");
    EXPECT_EQ(proxy.requests()[0].header("Host"), "service.invalid");

    // Without a proxy the environment's proxy settings are ignored.
    ScopedEnv http_proxy("http_proxy", proxy.base_url());
    ScopedEnv all_proxy("ALL_PROXY", proxy.base_url());
    EXPECT_EQ(http_get(server.url("/track")).body, "direct");

    HttpSession session;
    session.set_proxy(proxy.base_url());
    EXPECT_EQ(session.get(server.url("/track")).body, "via proxy");
    EXPECT_EQ(proxy.requests().size(), 2u);
}

}  // namespace
}  // namespace tunara
