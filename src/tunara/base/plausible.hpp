#pragma once
// Durations and counts that describe a track, as remote services (and files
// written by others) give them. A value that no real track, album or list
// has is garbage, and is treated as absent rather than passed on: it would
// otherwise turn up wrapped round or negative in an M3U line or a tag
// ("#EXTINF:-1511828489", track "-1/24").
//
//   song.duration = plausible_seconds_of_ms(duration_ms);      // none past a day
//   song.track_number = plausible_count(json_integer<std::int64_t>(track["track_number"]));

#include <cmath>
#include <cstdint>
#include <optional>

namespace tunara {

// A day: longer than any track, mix or audio book chapter.
inline constexpr std::int64_t MAX_PLAUSIBLE_SECONDS = 24 * 60 * 60;
// Track and disc numbers and counts: the most that every tag format holds
// (MP4 keeps them in 16 bits), far more than any album has.
inline constexpr std::int64_t MAX_PLAUSIBLE_COUNT = 65535;
// Spotify's popularity is a percentage.
inline constexpr std::int64_t MAX_PLAUSIBLE_POPULARITY = 100;

// The value when it lies in [0, high], else none.
inline std::optional<int> plausible(std::optional<std::int64_t> value, std::int64_t high) {
    if (!value || *value < 0 || *value > high) return std::nullopt;
    return static_cast<int>(*value);
}

inline std::optional<int> plausible_seconds(std::optional<std::int64_t> seconds) {
    return plausible(seconds, MAX_PLAUSIBLE_SECONDS);
}
// The whole seconds of a length in milliseconds (2999 ms give 2 s); a
// negative length gives none, not the 0 s that dividing would give.
inline std::optional<int> plausible_seconds_of_ms(std::optional<std::int64_t> ms) {
    if (!ms || *ms < 0) return std::nullopt;
    return plausible_seconds(*ms / 1000);
}
inline std::optional<int> plausible_count(std::optional<std::int64_t> count) {
    return plausible(count, MAX_PLAUSIBLE_COUNT);
}
inline std::optional<int> plausible_popularity(std::optional<std::int64_t> popularity) {
    return plausible(popularity, MAX_PLAUSIBLE_POPULARITY);
}

// Seconds as a real number, where 0 stands for unknown (the durations of
// search results): 0 for anything negative, past a day or not a number.
inline double plausible_real_seconds(double seconds) {
    const bool valid = std::isfinite(seconds) && seconds >= 0 &&
                       seconds <= static_cast<double>(MAX_PLAUSIBLE_SECONDS);
    return valid ? seconds : 0.0;
}

}  // namespace tunara
