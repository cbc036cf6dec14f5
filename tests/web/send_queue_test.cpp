// The backlog of a WebSocket that reads slowly: the latest message of each
// song, in the order the songs first came, and never more than the limit.

#include "tunara/web/server/send_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tunara {
namespace {

// Writes everything that waits, as a socket that has caught up would.
std::vector<std::string> drain(SendQueue& queue) {
    std::vector<std::string> sent;
    while (queue.waiting() > 0 || queue.writing()) {
        if (!queue.writing()) sent.push_back(queue.start_write());
        queue.finish_write();
    }
    return sent;
}

TEST(SendQueue, AWaitingMessageGivesWayToTheNewerOneOfItsSong) {
    SendQueue queue(16);
    EXPECT_TRUE(queue.push("a", "a 10"));
    EXPECT_EQ(queue.start_write(), "a 10");  // under way: never replaced
    EXPECT_FALSE(queue.push("a", "a 20"));
    EXPECT_FALSE(queue.push("b", "b 10"));
    EXPECT_FALSE(queue.push("a", "a 30"));
    EXPECT_FALSE(queue.push("", "plain"));
    EXPECT_FALSE(queue.push("", "plain"));  // no key: nothing to give way to
    EXPECT_EQ(queue.waiting(), 4u);
    EXPECT_TRUE(queue.finish_write());
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"a 30", "b 10", "plain", "plain"}));
}

TEST(SendQueue, BeyondTheLimitTheOldestWaitingMessageGoes) {
    SendQueue queue(2);
    queue.push("a", "a");
    queue.start_write();
    for (const std::string song : {"b", "c", "d"}) queue.push(song, song);
    EXPECT_EQ(queue.waiting(), 2u);
    queue.finish_write();
    EXPECT_EQ(drain(queue), (std::vector<std::string>{"c", "d"}));
}

TEST(SendQueue, AClosedSocketKeepsOnlyTheMessageUnderWay) {
    SendQueue queue(8);
    queue.push("a", "a");
    const std::string& under_way = queue.start_write();
    queue.push("b", "b");
    queue.clear();
    EXPECT_EQ(under_way, "a");  // the write still reads it
    EXPECT_EQ(queue.waiting(), 0u);
    EXPECT_FALSE(queue.finish_write());
}

}  // namespace
}  // namespace tunara
