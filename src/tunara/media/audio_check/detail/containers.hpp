#pragma once
// The readers of each container, over the bytes of a whole file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tunara::detail {

// A file's bytes, with big- and little-endian reads. Callers check bounds
// with has() first.
struct Bytes {
    const unsigned char* data = nullptr;
    std::size_t size = 0;

    [[nodiscard]] bool has(std::size_t offset, std::size_t count) const {
        return offset <= size && count <= size - offset;
    }
    [[nodiscard]] bool starts(std::size_t offset, std::string_view text) const {
        return has(offset, text.size()) &&
               std::string_view(reinterpret_cast<const char*>(data) + offset, text.size()) == text;
    }
    [[nodiscard]] std::uint64_t be(std::size_t offset, int count) const {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 8 | data[offset + static_cast<std::size_t>(i)];
        }
        return value;
    }
    [[nodiscard]] std::uint64_t le(std::size_t offset, int count) const {
        std::uint64_t value = 0;
        for (int i = count - 1; i >= 0; --i) {
            value = value << 8 | data[offset + static_cast<std::size_t>(i)];
        }
        return value;
    }
};

// Where the audio starts behind any ID3v2 tags at the front (0 without).
std::size_t after_id3v2_tags(Bytes file);

// Each reader expects its container at `start` (FLAC and MP3 may follow
// ID3v2 tags) and answers as playable_seconds does.
std::optional<double> mpeg_audio_seconds(Bytes file, std::size_t start);
std::optional<double> flac_seconds(Bytes file, std::size_t start);
std::optional<double> ogg_seconds(Bytes file);
std::optional<double> mp4_seconds(Bytes file);
std::optional<double> wav_seconds(Bytes file);

// Whether an MPEG audio frame header starts at the offset.
bool is_mpeg_audio_frame(Bytes file, std::size_t offset);

}  // namespace tunara::detail
