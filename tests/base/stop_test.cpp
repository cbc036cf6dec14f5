/*
 * Checks that a stop request set for a scope is seen by code running in it, and that a wait ends
 * early when its token is asked to stop.
 */
#include "tunara/base/stop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

namespace tunara {
namespace {

using namespace std::chrono_literals;

TEST(StopScope, NestedScopesGiveBackTheOuterRequestAndStayOnTheirThread) {
    EXPECT_FALSE(current_stop_token().stop_possible());
    std::stop_source outer;
    std::stop_source inner;
    {
        const StopScope outer_scope(outer.get_token());
        {
            const StopScope inner_scope(inner.get_token());
            inner.request_stop();
            EXPECT_TRUE(current_stop_token().stop_requested());
            // A new thread does not inherit the scope: its token cannot be stopped, even while
            // both scopes are open here.
            std::thread([] { EXPECT_FALSE(current_stop_token().stop_possible()); }).join();
        }
        EXPECT_TRUE(current_stop_token().stop_possible());
        EXPECT_FALSE(current_stop_token().stop_requested());
    }
    EXPECT_FALSE(current_stop_token().stop_possible());
}

TEST(StopScope, AWaitEndsWithTheRequestFromAnotherThread) {
    std::stop_source stop;
    // Nobody has asked to stop yet, so the full millisecond passes and the result is true.
    EXPECT_TRUE(wait_unless_stopped(1ms, stop.get_token()));
    // An hour's wait: that the test ends shows the request cut it short.
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    EXPECT_FALSE(wait_unless_stopped(1h, stop.get_token()));
    stopper.join();
    EXPECT_FALSE(wait_unless_stopped(1h, stop.get_token()));  // already requested: at once
}

}  // namespace
}  // namespace tunara
