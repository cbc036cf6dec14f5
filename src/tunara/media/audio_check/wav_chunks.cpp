// Part of the audio_check unit (audio_check.hpp).
// WAV: "RIFF", "WAVE", then chunks, each with its size: "fmt " names the
// byte rate, "data" holds the samples.
#include "tunara/media/audio_check/detail/containers.hpp"

#include <algorithm>

namespace tunara::detail {

std::optional<double> wav_seconds(Bytes file) {
    std::uint64_t byte_rate = 0;
    std::optional<std::uint64_t> data_present;
    for (std::size_t at = 12; file.has(at, 8);) {
        const std::uint64_t size = file.le(at + 4, 4);
        const std::size_t body = at + 8;
        if (file.starts(at, "fmt ") && file.has(body, 12)) byte_rate = file.le(body + 8, 4);
        if (file.starts(at, "data") && !data_present) {
            // A writer that could not seek back leaves the size open.
            const std::uint64_t left = file.size - body;
            data_present = size == 0xFFFFFFFFu ? left : std::min(size, left);
        }
        at = body + static_cast<std::size_t>(size) + (size & 1);
        if (at < body) break;
    }
    if (!data_present) return 0.0;
    if (byte_rate == 0) return std::nullopt;
    return static_cast<double>(*data_present) / static_cast<double>(byte_rate);
}

}  // namespace tunara::detail
