#include "tunara/formatter/formatter.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tunara {
namespace {

// The shared memo tables and the Japanese converter under load from several
// threads: every answer must equal the one computed alone. More distinct
// inputs than the memo holds keep insertions and evictions going.
TEST(FormatterConcurrency, SlugAndRatioFromSeveralThreads) {
    std::vector<std::string> titles;
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        titles.push_back(i % 3 == 0 ? "東京タワー " + n : i % 3 == 1 ? "Beyoncé – Déjà Vu " + n : "Song &amp; " + n);
    }
    std::vector<std::string> slugs;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        slugs.push_back(slugify(titles[i]));
        ratios.push_back(ratio(titles[i], titles[(i + 1) % titles.size()]));
    }

    constexpr int THREADS = 4;
    std::vector<int> mismatches(THREADS, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t k = 0; k < titles.size(); ++k) {
                    const std::size_t i = (k * (t + 1) + round) % titles.size();
                    if (slugify(titles[i]) != slugs[i]) ++mismatches[t];
                    if (ratio(titles[i], titles[(i + 1) % titles.size()]) != ratios[i]) ++mismatches[t];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

}  // namespace
}  // namespace tunara
