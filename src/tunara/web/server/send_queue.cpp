/*
 * Keeps the backlog in one deque whose front doubles as the text being written, so replacing,
 * trimming and clearing all start behind it while a write is under way.
 */
#include "tunara/web/server/send_queue.hpp"

namespace tunara {

bool SendQueue::push(std::string key, std::string text) {
    const std::size_t first = writing_ ? 1 : 0;
    if (!key.empty()) {
        for (std::size_t i = first; i < queue_.size(); ++i) {
            if (queue_[i].first == key) {
                // Where the older one stood, so that songs keep their order.
                queue_[i].second = std::move(text);
                return false;
            }
        }
    }
    queue_.emplace_back(std::move(key), std::move(text));
    // With a limit of 2 and a write under way, a third waiting message erases index 1, never the
    // front.
    if (waiting() > limit_) queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(first));
    return !writing_;
}

const std::string& SendQueue::start_write() {
    writing_ = true;
    return queue_.front().second;
}

bool SendQueue::finish_write() {
    if (writing_ && !queue_.empty()) queue_.pop_front();
    writing_ = false;
    return !queue_.empty();
}

void SendQueue::clear() {
    queue_.resize(writing_ ? 1 : 0);
}

}  // namespace tunara
