// Part of the audio_check unit (audio_check.hpp).
// MPEG audio (MP3 and its layers I and II): a stream of frames, each with a
// four-byte header from which its length and its number of samples follow.
#include "tunara/media/audio_check/detail/containers.hpp"

#include <algorithm>
#include <array>

namespace tunara::detail {

namespace {

struct FrameHeader {
    int version = 0;  // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
    int layer = 0;    // 1, 2 or 3
    int sample_rate = 0;
    std::size_t length = 0;  // bytes, header included
    int samples = 0;
};

std::optional<FrameHeader> read_header(Bytes file, std::size_t offset) {
    if (!file.has(offset, 4)) return std::nullopt;
    const unsigned char* h = file.data + offset;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version_bits = (h[1] >> 3) & 3;
    const int layer_bits = (h[1] >> 1) & 3;
    const int bitrate_index = h[2] >> 4;
    const int rate_index = (h[2] >> 2) & 3;
    const int padding = (h[2] >> 1) & 1;
    // Reserved values, and the free bitrate, whose frames have no stated length.
    if (version_bits == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 ||
        rate_index == 3) {
        return std::nullopt;
    }
    static constexpr std::array<std::array<int, 15>, 5> KBPS = {{
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2 layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},  // MPEG-2 layers II, III
    }};
    static constexpr std::array<std::array<int, 3>, 3> RATES = {
        {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}}};

    FrameHeader header;
    header.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    header.layer = 4 - layer_bits;
    const bool mpeg1 = header.version == 1;
    const int table = mpeg1 ? header.layer - 1 : (header.layer == 1 ? 3 : 4);
    const long bits_per_second = KBPS[table][bitrate_index] * 1000L;
    header.sample_rate = RATES[mpeg1 ? 0 : header.version == 2 ? 1 : 2][rate_index];
    if (header.layer == 1) {
        header.length =
            static_cast<std::size_t>((12 * bits_per_second / header.sample_rate + padding) * 4);
        header.samples = 384;
    } else if (header.layer == 2 || mpeg1) {
        header.length =
            static_cast<std::size_t>(144 * bits_per_second / header.sample_rate + padding);
        header.samples = 1152;
    } else {
        header.length =
            static_cast<std::size_t>(72 * bits_per_second / header.sample_rate + padding);
        header.samples = 576;
    }
    return header;
}

bool same_stream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sample_rate == b.sample_rate;
}

// How far past the tags the first frame may start: encoders pad a little.
constexpr std::size_t FIRST_FRAME_REACH = 64 * 1024;

}  // namespace

bool is_mpeg_audio_frame(Bytes file, std::size_t offset) {
    const auto header = read_header(file, offset);
    if (!header) return false;
    // One header is two bytes of chance; its successor (or the file's end
    // right after it) makes it a frame.
    const std::size_t next = offset + header->length;
    if (next == file.size) return true;
    const auto following = read_header(file, next);
    return following && same_stream(*header, *following);
}

std::optional<double> mpeg_audio_seconds(Bytes file, std::size_t start) {
    const std::size_t reach = std::min(file.size, start + FIRST_FRAME_REACH);
    std::size_t offset = start;
    while (offset < reach && !is_mpeg_audio_frame(file, offset)) ++offset;
    if (offset >= reach) return 0.0;

    const FrameHeader first = *read_header(file, offset);
    std::uint64_t samples = 0;
    // Up to the first frame that is cut short or is no frame of the stream
    // (a tag at the end, or the rubbish of a failed write).
    while (auto header = read_header(file, offset)) {
        if (!same_stream(first, *header) || !file.has(offset, header->length)) break;
        samples += static_cast<std::uint64_t>(header->samples);
        offset += header->length;
    }
    return static_cast<double>(samples) / first.sample_rate;
}

}  // namespace tunara::detail
