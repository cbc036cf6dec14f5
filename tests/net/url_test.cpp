#include "tunara/net/url.hpp"

#include <gtest/gtest.h>

namespace tunara {
namespace {

TEST(UrlEncode, EncodesEverythingButUnreservedAndSafe) {
    struct Case {
        std::string text, safe, expected;
    };
    const Case cases[] = {
        {"Aa09_.-~", "", "Aa09_.-~"},
        {"a b/c?d=e&f", "", "a%20b%2Fc%3Fd%3De%26f"},
        {"a b/c", "/", "a%20b/c"},
        {"Beyoncé - 日本", "", "Beyonc%C3%A9%20-%20%E6%97%A5%E6%9C%AC"},
        {"100%+", "", "100%25%2B"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_encode(c.text, c.safe), c.expected) << c.text;
        EXPECT_EQ(url_decode(c.expected), c.text) << c.expected;
    }
}

TEST(UrlDecode, KeepsMalformedEscapesAndDecodesPlusOnlyWhenAsked) {
    EXPECT_EQ(url_decode("%41%zz%4"), "A%zz%4");
    EXPECT_EQ(url_decode("%"), "%");
    EXPECT_EQ(url_decode("a+b%2B"), "a+b+");
    EXPECT_EQ(url_decode("a+b%2B", true), "a b+");
    EXPECT_EQ(url_decode("%c3%a9"), "é");
}

TEST(QueryString, BuildsAndParsesFormEncoding) {
    UrlParams params = {{"q", "a b&c=d"}, {"x", "é/"}, {"empty", ""}, {"q", "again"}};
    std::string query = build_query(params);
    EXPECT_EQ(query, "q=a+b%26c%3Dd&x=%C3%A9%2F&empty=&q=again");
    EXPECT_EQ(parse_query_string(query), params);
    EXPECT_EQ(parse_query_string("a&&b=1&=2"), (UrlParams{{"a", ""}, {"b", "1"}, {"", "2"}}));
    EXPECT_TRUE(parse_query_string("").empty());
}

TEST(QueryString, AppendsToUrlsWithOrWithoutQuery) {
    UrlParams one = {{"k", "v w"}};
    EXPECT_EQ(append_query("http://h/p", one), "http://h/p?k=v+w");
    EXPECT_EQ(append_query("http://h/p?a=1", one), "http://h/p?a=1&k=v+w");
    EXPECT_EQ(append_query("http://h/p?", one), "http://h/p?k=v+w");
    EXPECT_EQ(append_query("http://h/p?a=1&", one), "http://h/p?a=1&k=v+w");
    EXPECT_EQ(append_query("http://h/p#frag", one), "http://h/p?k=v+w#frag");
    EXPECT_EQ(append_query("http://h/p?a=1", {}), "http://h/p?a=1");
}

TEST(JoinUrl, PutsExactlyOneSlashBetween) {
    struct Case {
        std::string base, path, expected;
    };
    const Case cases[] = {
        {"https://api.spotify.com/v1", "/tracks/1", "https://api.spotify.com/v1/tracks/1"},
        {"https://api.spotify.com/v1/", "/tracks/1", "https://api.spotify.com/v1/tracks/1"},
        {"https://api.spotify.com/v1", "tracks/1", "https://api.spotify.com/v1/tracks/1"},
        {"http://127.0.0.1:8080", "/search?q=x", "http://127.0.0.1:8080/search?q=x"},
        {"http://h/v1", "", "http://h/v1"},
        {"http://h/v1", "https://other/x", "https://other/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(join_url(c.base, c.path), c.expected) << c.base << " + " << c.path;
}

TEST(ParseUrl, SplitsTheParts) {
    auto full = parse_url("HTTPS://user:p%40ss@Example.COM:8443/a/b?x=1&y=2#top");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->scheme, "https");
    EXPECT_EQ(full->userinfo, "user:p%40ss");
    EXPECT_EQ(full->host, "example.com");
    EXPECT_EQ(full->port, 8443);
    EXPECT_EQ(full->path, "/a/b");
    EXPECT_EQ(full->query, "x=1&y=2");
    EXPECT_EQ(full->fragment, "top");

    auto bare = parse_url("http://host");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->path, "/");
    EXPECT_FALSE(bare->port);
    EXPECT_FALSE(bare->query);
    EXPECT_FALSE(bare->userinfo);

    auto query_only = parse_url("http://host?q=a/b");
    ASSERT_TRUE(query_only);
    EXPECT_EQ(query_only->host, "host");
    EXPECT_EQ(query_only->path, "/");
    EXPECT_EQ(query_only->query, "q=a/b");

    auto v6 = parse_url("http://[::1]:8080/x");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host, "::1");
    EXPECT_EQ(v6->port, 8080);

    for (const char* bad : {"", "host/path", "://host", "http://", "http://host:", "http://host:99999/",
                            "http://host:12ab/", "1http://host", "http://[::1/x"}) {
        EXPECT_FALSE(parse_url(bad)) << bad;
    }
}

TEST(RedactUrl, DropsCredentialsQueryAndFragment) {
    EXPECT_EQ(redact_url("https://user:pw@host:8080/p/q?access_token=secret#f"), "https://host:8080/p/q");
    EXPECT_EQ(redact_url("http://[::1]:81/x?y"), "http://[::1]:81/x");
    EXPECT_EQ(redact_url("not a url?token=secret"), "not a url");
}

}  // namespace
}  // namespace tunara
