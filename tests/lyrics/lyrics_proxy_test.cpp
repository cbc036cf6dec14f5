// Which lyrics providers send their requests through the configured proxy:
// Genius and Musixmatch do, AzLyrics and the synced-lyrics client go direct.

#include "tunara/providers/lyrics/azlyrics.hpp"
#include "tunara/providers/lyrics/genius.hpp"
#include "tunara/providers/lyrics/musixmatch.hpp"
#include "tunara/providers/lyrics/synced.hpp"

#include "support/fake_lyrics_sites.hpp"
#include "tunara/config/config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <variant>

namespace tunara {
namespace {

// Each fake is its own proxy: a proxied request names the whole URL.
struct ProxyThrough {
    explicit ProxyThrough(const std::string& proxy) {
        GlobalConfig::set_parameter("proxies", std::map<std::string, std::string>{{"http", proxy}});
    }
    ~ProxyThrough() { GlobalConfig::set_parameter("proxies", std::monostate{}); }
};

template <class Fake>
void expect_requests(const std::function<std::unique_ptr<LyricsProvider>()>& build, bool proxied) {
    Fake site;
    auto provider = build();
    ProxyThrough proxy(site.base_url());
    site.clear_requests();
    EXPECT_TRUE(provider->get_lyrics("Harbor Lights", {"Marlow Vance"}).has_value())
        << provider->name();
    const auto requests = site.requests();
    ASSERT_FALSE(requests.empty()) << provider->name();
    for (const auto& request : requests) {
        EXPECT_EQ(request.target.starts_with("http://"), proxied)
            << provider->name() << " " << request.target;
    }
}

TEST(LyricsProxy, GeniusAndMusixmatchUseTheProxyParameter) {
    expect_requests<test::FakeGenius>(
        [] { return std::make_unique<Genius>(std::string(test::FakeGenius::TOKEN)); }, true);
    expect_requests<test::FakeMusixmatch>([] { return std::make_unique<MusixMatch>(); }, true);
    expect_requests<test::FakeAzLyrics>([] { return std::make_unique<AzLyrics>(); }, false);
    expect_requests<test::FakeSyncedLyrics>([] { return std::make_unique<Synced>(); }, false);
}

}  // namespace
}  // namespace tunara
