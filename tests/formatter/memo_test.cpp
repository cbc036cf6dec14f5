/*
 * Checks that the memo computes a missing value once, returns the stored one afterwards and drops
 * the entry unused for longest when it is full.
 */
#include "tunara/base/memo.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tunara {
namespace {

TEST(LruMemo, EvictsTheLeastRecentlyUsedEntry) {
    LruMemo<int, std::string> memo(2);
    int computed = 0;
    const auto get = [&](int key) {
        return memo.get_or_compute(key, [&] {
            ++computed;
            return std::to_string(key);
        });
    };
    get(1);
    get(2);
    get(1);  // 1 becomes the most recent, so 2 goes next
    get(3);
    // Four calls but three computations, as the second get(1) was answered from the memo.
    EXPECT_EQ(computed, 3);
    EXPECT_EQ(memo.size(), 2u);
    EXPECT_TRUE(memo.find(1).has_value());
    EXPECT_FALSE(memo.find(2).has_value());
    EXPECT_EQ(memo.find(3), "3");
    EXPECT_EQ(get(2), "2");
    EXPECT_EQ(computed, 4);
}

TEST(LruMemo, KeepsNothingWhenTheComputationFails) {
    LruMemo<int, int> memo(4);
    EXPECT_THROW(memo.get_or_compute(1, []() -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_EQ(memo.size(), 0u);
    EXPECT_EQ(memo.get_or_compute(1, [] { return 5; }), 5);
    // The failed call stored nothing, so 5 was computed afresh; now it is kept and the 6 is never
    // computed.
    EXPECT_EQ(memo.get_or_compute(1, [] { return 6; }), 5);
}

TEST(LruMemo, CapacityZeroRemembersNothing) {
    LruMemo<int, int> memo(0);
    EXPECT_EQ(memo.get_or_compute(1, [] { return 5; }), 5);
    EXPECT_EQ(memo.get_or_compute(1, [] { return 6; }), 6);
    EXPECT_EQ(memo.size(), 0u);
}

}  // namespace
}  // namespace tunara
