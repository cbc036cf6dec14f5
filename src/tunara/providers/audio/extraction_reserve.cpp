#include "tunara/providers/audio/extraction_reserve.hpp"

#include <algorithm>

namespace tunara {

ExtractionReserve::ExtractionReserve(std::size_t depth) : depth_(std::max<std::size_t>(depth, 1)) {}

ExtractionReserve::~ExtractionReserve() = default;

void ExtractionReserve::begin_batch(std::size_t downloads) {
    const std::lock_guard lock(mutex_);
    ++batches_;
    expected_ += downloads;
}

void ExtractionReserve::end_batch() {
    std::deque<Kind> ending;
    {
        const std::lock_guard lock(mutex_);
        if (batches_ > 0) --batches_;
        if (batches_ > 0) return;
        expected_ = 0;
        ending.swap(kinds_);
    }
    // Destroyed outside the lock: each one is ended and reaped.
}

ExtractionReserve::Kind& ExtractionReserve::kind_of(const std::string& program,
                                                    const std::vector<std::string>& words) {
    for (Kind& kind : kinds_) {
        if (kind.program == program && kind.words == words) return kind;
    }
    return kinds_.emplace_back(Kind{program, words, {}});
}

void ExtractionReserve::fill(Kind& kind) {
    // Those that ended meanwhile (killed, or failed on their own) are no use.
    std::erase_if(kind.children, [](const WaitingChild& child) {
        return child.spawn_error() == 0 && !child.waiting();
    });
    const std::size_t wanted = std::min(depth_, expected_);
    while (kind.children.size() < wanted) {
        kind.children.emplace_back(kind.program, kind.words);
        // A program that cannot be started is reported by the download that
        // takes this child; starting more of it would only fail again.
        if (kind.children.back().spawn_error() != 0) break;
    }
}

void ExtractionReserve::keep_ready(const std::string& program,
                                   const std::vector<std::string>& words) {
    const std::lock_guard lock(mutex_);
    if (expected_ == 0) return;
    fill(kind_of(program, words));
}

std::optional<WaitingChild> ExtractionReserve::take(const std::string& program,
                                                    const std::vector<std::string>& words) {
    const std::lock_guard lock(mutex_);
    if (expected_ == 0) return std::nullopt;
    Kind& kind = kind_of(program, words);
    fill(kind);
    if (kind.children.empty()) return std::nullopt;
    std::optional<WaitingChild> taken(std::move(kind.children.front()));
    kind.children.pop_front();
    --expected_;
    fill(kind);
    return taken;
}

std::size_t ExtractionReserve::waiting() const {
    const std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const Kind& kind : kinds_) count += kind.children.size();
    return count;
}

}  // namespace tunara
