#include "tunara/types/result.hpp"

#include "tunara/base/plausible.hpp"

#include <functional>

namespace tunara {
namespace {

void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
void mix_value(std::size_t& seed, const T& value) {
    mix(seed, std::hash<T>{}(value));
}

// Must stand before the optional overload: an optional list calls mix_value on its content, and
// declared later this overload would not be found there, leaving std::hash of a vector, which does
// not exist.
template <class T>
void mix_value(std::size_t& seed, const std::vector<T>& values) {
    mix(seed, values.size());
    for (const auto& value : values) mix_value(seed, value);
}

// Absent and present values hash apart even when the present value would
// hash like the marker.
template <class T>
void mix_value(std::size_t& seed, const std::optional<T>& value) {
    mix(seed, value.has_value() ? 1 : 0);
    if (value) mix_value(seed, *value);
}

std::size_t hash_fields(const Result::Fields& f) {
    std::size_t seed = 0;
    mix_value(seed, f.source);
    mix_value(seed, f.url);
    mix_value(seed, f.verified);
    mix_value(seed, f.name);
    mix_value(seed, f.duration);  // std::hash<double> gives 0.0 and -0.0 one hash
    mix_value(seed, f.author);
    mix_value(seed, f.result_id);
    mix_value(seed, f.isrc_search);
    mix_value(seed, f.search_query);
    mix_value(seed, f.artists);
    mix_value(seed, f.views);
    mix_value(seed, f.explicit_);
    mix_value(seed, f.album);
    mix_value(seed, f.year);
    mix_value(seed, f.track_number);
    mix_value(seed, f.genre);
    mix_value(seed, f.lyrics);
    return seed;
}

// A duration no recording has (negative, past a day, not a number) is
// unknown, as a missing one is; a NaN would also make the result unequal to
// itself, and so no key of a score map.
Result::Fields with_plausible_duration(Result::Fields fields) {
    fields.duration = plausible_real_seconds(fields.duration);
    return fields;
}

}  // namespace

Result::Result(Fields fields)
    : fields_(with_plausible_duration(std::move(fields))), hash_(hash_fields(fields_)) {}

std::optional<std::size_t> ResultScores::index_of(const Result& result) const {
    const auto [first, last] = index_.equal_range(result.hash());
    for (auto it = first; it != last; ++it) {
        // Different results can share a hash, so only full equality counts as a match.
        if (items_[it->second].first == result) return it->second;
    }
    return std::nullopt;
}

void ResultScores::set(const Result& result, double score) {
    if (const auto index = index_of(result)) {
        items_[*index].second = score;
        return;
    }
    // The size is read before the append, so it is the new entry's position: 0 for the first
    // result.
    index_.emplace(result.hash(), items_.size());
    items_.emplace_back(result, score);
}

void ResultScores::merge(const ResultScores& other) {
    for (const auto& [result, score] : other) set(result, score);
}

std::optional<double> ResultScores::find(const Result& result) const {
    if (const auto index = index_of(result)) return items_[*index].second;
    return std::nullopt;
}

}  // namespace tunara
