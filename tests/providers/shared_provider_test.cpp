// Every provider of the table is searched by several download workers at
// once; a shared instance must give each of them the answer a lone caller
// gets. Run under the thread sanitizer build to check for races.

#include "tunara/providers/audio/base.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "support/fake_bandcamp.hpp"
#include "support/fake_piped.hpp"
#include "support/fake_soundcloud.hpp"
#include "support/fake_youtube.hpp"
#include "support/fake_ytmusic.hpp"
#include "support/temp_home.hpp"

namespace tunara {
namespace {

std::vector<std::string> urls_of(const std::vector<Result>& results) {
    std::vector<std::string> urls;
    for (const auto& r : results) urls.push_back(r.url());
    return urls;
}

TEST(SharedProvider, ConcurrentSearchesGetTheAnswerOfALoneSearch) {
    test::TempHome home;
    test::FakeYouTube youtube;
    test::FakeYTMusic ytmusic;
    test::FakePiped piped;
    test::FakeSoundCloud soundcloud;
    test::FakeBandcamp bandcamp;
    const std::string term(test::FakeSoundCloud::DEFAULT_QUERY);

    for (const auto& entry : AUDIO_PROVIDERS) {
        SCOPED_TRACE(std::string(entry.key));
        auto provider = make_audio_provider(entry.key);
        ASSERT_TRUE(provider);
        const auto options = provider->get_results_opts().front();
        const auto alone = urls_of(provider->get_results(term, options));
        ASSERT_FALSE(alone.empty());

        std::vector<std::future<std::vector<std::string>>> workers;
        for (int i = 0; i < 4; ++i) {
            workers.push_back(std::async(std::launch::async, [&] {
                return urls_of(provider->get_results(term, options));
            }));
        }
        for (auto& worker : workers) EXPECT_EQ(worker.get(), alone);
    }
}

}  // namespace
}  // namespace tunara
