#pragma once
// A thread-safe memo table that keeps the most recently used results. The
// value is computed outside the lock, so a slow computation never blocks
// other threads; two threads that miss the same key at once both compute it
// and the later result is kept (the function must be pure for this to be
// harmless, which is the only sensible use of a memo anyway).
//
// Hash and KeyEqual may be transparent (is_transparent), so that a lookup
// can use a cheaper key type (string_view for string keys) without building
// the stored key on a hit.

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tunara {

template <class Key, class Value, class Hash = std::hash<Key>, class KeyEqual = std::equal_to<Key>>
class LruMemo {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 128;

    explicit LruMemo(std::size_t capacity = DEFAULT_CAPACITY) : capacity_(capacity) {}
    LruMemo(const LruMemo&) = delete;
    LruMemo& operator=(const LruMemo&) = delete;

    // The remembered value of the key, or compute() remembered as that value.
    // Lookup is any type that Hash and KeyEqual accept and Key can be built
    // from. An exception from compute() passes through and nothing is kept.
    template <class Lookup, class Compute>
    Value get_or_compute(const Lookup& key, Compute&& compute) {
        if (auto hit = find(key)) {
            return std::move(*hit);
        }
        Value value = std::forward<Compute>(compute)();
        insert(Key(key), value);
        return value;
    }

    template <class Lookup>
    std::optional<Value> find(const Lookup& key) {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(key);
        if (it == entries_.end()) {
            ++misses_;
            return std::nullopt;
        }
        ++hits_;
        order_.splice(order_.begin(), order_, it->second.place);
        return it->second.value;
    }

    void insert(Key key, Value value) {
        if (capacity_ == 0) {
            return;
        }
        std::lock_guard lock(mutex_);
        auto [it, inserted] = entries_.try_emplace(std::move(key));
        it->second.value = std::move(value);
        if (!inserted) {
            order_.splice(order_.begin(), order_, it->second.place);
            return;
        }
        order_.push_front(&it->first);
        it->second.place = order_.begin();
        if (entries_.size() > capacity_) {
            const Key* oldest = order_.back();
            order_.pop_back();
            entries_.erase(entries_.find(*oldest));
        }
    }

    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        order_.clear();
        hits_ = misses_ = 0;
    }

    [[nodiscard]] std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    [[nodiscard]] std::size_t hits() const {
        std::lock_guard lock(mutex_);
        return hits_;
    }
    [[nodiscard]] std::size_t misses() const {
        std::lock_guard lock(mutex_);
        return misses_;
    }

private:
    // Keys live in the map's nodes (whose addresses survive rehashing); the
    // recency list points at them instead of holding second copies.
    using Order = std::list<const Key*>;
    struct Entry {
        Value value{};
        typename Order::iterator place;
    };

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<Key, Entry, Hash, KeyEqual> entries_;
    Order order_;
    std::size_t hits_ = 0;
    std::size_t misses_ = 0;
};

}  // namespace tunara
