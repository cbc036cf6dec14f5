// One instance of each lyrics provider asked from several threads at once,
// as the downloader's workers do.

#include "tunara/providers/lyrics/azlyrics.hpp"
#include "tunara/providers/lyrics/genius.hpp"
#include "tunara/providers/lyrics/musixmatch.hpp"
#include "tunara/providers/lyrics/synced.hpp"

#include "support/fake_lyrics_sites.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tunara {
namespace {

// The fakes are built before the providers, as AzLyrics already sends requests from its
// constructor. They are also destroyed after them, being declared first.
TEST(LyricsConcurrency, OneInstanceServesManyThreads) {
    test::FakeGenius genius;
    test::FakeAzLyrics azlyrics;
    test::FakeMusixmatch musixmatch;
    test::FakeSyncedLyrics synced;

    struct Case {
        std::unique_ptr<LyricsProvider> provider;
        std::string first_line;
    };
    Case cases[] = {
        {std::make_unique<Genius>(std::string(test::FakeGenius::TOKEN)), "[Verse 1: Marlow Vance]"},
        {std::make_unique<AzLyrics>(), "[Verse 1:]"},
        {std::make_unique<MusixMatch>(), "Lamps along the jetty, counting out the night"},
        {std::make_unique<Synced>(), "[00:12.48] Lamps along the jetty, counting out the night"},
    };
    constexpr int THREADS = 6;
    constexpr int CALLS = 4;
    for (auto& c : cases) {
        // A single call before the threads start sets the text to compare with. Checking its first
        // line makes sure that the threads are held to real lyrics and not to a shared wrong
        // answer.
        const auto expected = c.provider->get_lyrics("Harbor Lights", {"Marlow Vance"});
        ASSERT_TRUE(expected) << c.provider->name();
        ASSERT_EQ(expected->substr(0, expected->find('\n')), c.first_line) << c.provider->name();

        // Atomic because six threads add to it. With four calls each, 24 matches are expected, and
        // one wrong or missing answer lowers the sum.
        std::atomic<int> same{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < CALLS; ++i) {
                    if (c.provider->get_lyrics("Harbor Lights", {"Marlow Vance"}) == expected)
                        ++same;
                }
            });
        }
        // The threads use locals of this loop pass by reference, so they must be joined before it
        // ends.
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(same.load(), THREADS * CALLS) << c.provider->name();
    }
}

}  // namespace
}  // namespace tunara
