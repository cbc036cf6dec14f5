#pragma once
// The messages waiting for one WebSocket. Only one write may be under way
// on a socket, and a tab that reads slowly must not make the server hold an
// ever longer backlog: a queued message gives way to a newer one of the same
// song (its key), and beyond `limit` queued messages the oldest goes.
//
//   if (queue.push(song_url, text)) write(queue.start_write());
//   ... write done: if (queue.finish_write()) write(queue.start_write());
//
// Used on the loop only.

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

namespace tunara {

class SendQueue {
public:
    explicit SendQueue(std::size_t limit) : limit_(limit) {}

    // Adds a message (an empty key never replaces anything); true when no
    // write is under way, so that the caller starts one.
    bool push(std::string key, std::string text);
    // The next message, now under way; only when one is waiting and none is.
    const std::string& start_write();
    // The write under way has ended; true when another message waits.
    bool finish_write();
    // Drops the waiting messages (the socket has closed); the one under way
    // stays until its write has ended, as the write still reads it.
    void clear();

    // Messages waiting, not counting the one under way.
    [[nodiscard]] std::size_t waiting() const { return queue_.size() - (writing_ ? 1 : 0); }
    [[nodiscard]] bool writing() const { return writing_; }

private:
    std::size_t limit_;
    std::deque<std::pair<std::string, std::string>> queue_;  // the front is under way when writing_
    bool writing_ = false;
};

}  // namespace tunara
