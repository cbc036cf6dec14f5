// Part of the audio_check unit (audio_check.hpp).
// FLAC: "fLaC", metadata blocks (the first one the stream info), then audio
// frames. Frames carry no length, but each header names its place in the
// stream (a frame number, or the number of its first sample) and ends in a
// checksum. The last frame present is found from the end of the file.
#include "tunara/media/audio_check/detail/containers.hpp"

#include <vector>

namespace tunara::detail {

namespace {

struct StreamInfo {
    std::uint32_t sample_rate = 0;
    int bits_per_sample = 0;
};

struct Frame {
    std::size_t offset = 0;
    std::uint64_t first_sample = 0;
    std::uint32_t block_size = 0;
};

std::uint8_t crc8(const unsigned char* data, std::size_t size) {
    std::uint8_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
        }
    }
    return crc;
}

std::uint16_t crc16(const unsigned char* data, std::size_t size) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
        }
    }
    return crc;
}

// The frame header at the offset, when one is there and agrees with the
// stream: its sync code and blocking strategy, its sample rate and sample
// size (where it names them), and its checksum. `nominal_block` turns the
// frame numbers of fixed-size blocking into sample numbers; 0 while the
// first frame is read.
std::optional<Frame> read_frame(Bytes file, std::size_t offset, const StreamInfo& info,
                                std::optional<bool> variable_blocking,
                                std::uint32_t nominal_block) {
    if (!file.has(offset, 6)) return std::nullopt;
    const unsigned char* h = file.data + offset;
    if (h[0] != 0xFF || (h[1] & 0xFE) != 0xF8) return std::nullopt;
    const bool variable = (h[1] & 1) != 0;
    if (variable_blocking && *variable_blocking != variable) return std::nullopt;
    const int block_code = h[2] >> 4;
    const int rate_code = h[2] & 0x0F;
    const int channels = h[3] >> 4;
    const int size_code = (h[3] >> 1) & 7;
    if (block_code == 0 || rate_code == 15 || channels > 10 || size_code == 3 || (h[3] & 1) != 0) {
        return std::nullopt;
    }
    static constexpr int SAMPLE_SIZES[] = {0, 8, 12, 0, 16, 20, 24, 32};
    if (size_code != 0 && SAMPLE_SIZES[size_code] != info.bits_per_sample) return std::nullopt;

    // The frame or sample number, coded like UTF-8 in one to seven bytes.
    std::size_t at = offset + 4;
    const unsigned char lead = file.data[at];
    int extra = 0;
    std::uint64_t number = 0;
    if (lead < 0x80) {
        number = lead;
    } else if (lead >= 0xC0 && lead < 0xFE) {
        while (lead & (0x40 >> extra)) ++extra;
        number = lead & (0x3F >> extra);
    } else if (lead == 0xFE) {
        extra = 6;
    } else {
        return std::nullopt;
    }
    if (!file.has(at, static_cast<std::size_t>(1 + extra))) return std::nullopt;
    for (int i = 1; i <= extra; ++i) {
        const unsigned char next = file.data[at + static_cast<std::size_t>(i)];
        if ((next & 0xC0) != 0x80) return std::nullopt;
        number = number << 6 | (next & 0x3F);
    }
    at += static_cast<std::size_t>(1 + extra);

    std::uint32_t block_size = 0;
    if (block_code == 1) {
        block_size = 192;
    } else if (block_code <= 5) {
        block_size = 576u << (block_code - 2);
    } else if (block_code == 6 || block_code == 7) {
        const int bytes = block_code == 6 ? 1 : 2;
        if (!file.has(at, static_cast<std::size_t>(bytes))) return std::nullopt;
        block_size = static_cast<std::uint32_t>(file.be(at, bytes)) + 1;
        at += static_cast<std::size_t>(bytes);
    } else {
        block_size = 256u << (block_code - 8);
    }
    std::uint32_t rate = 0;
    static constexpr std::uint32_t RATES[] = {0,     88200, 176400, 192000, 8000,  16000,
                                              22050, 24000, 32000,  44100,  48000, 96000};
    if (rate_code < 12) {
        rate = RATES[rate_code];
    } else {
        const int bytes = rate_code == 12 ? 1 : 2;
        if (!file.has(at, static_cast<std::size_t>(bytes))) return std::nullopt;
        const auto value = static_cast<std::uint32_t>(file.be(at, bytes));
        rate = rate_code == 12 ? value * 1000 : rate_code == 13 ? value : value * 10;
        at += static_cast<std::size_t>(bytes);
    }
    if (rate_code != 0 && rate != info.sample_rate) return std::nullopt;
    if (!file.has(at, 1) || crc8(file.data + offset, at - offset) != file.data[at]) {
        return std::nullopt;
    }

    Frame frame{offset, number, block_size};
    if (!variable) frame.first_sample = number * (nominal_block != 0 ? nominal_block : block_size);
    return frame;
}

// Whether the frame runs exactly to the end of the file: its closing
// checksum over everything from its header holds.
bool ends_the_file(Bytes file, const Frame& frame) {
    if (file.size < frame.offset + 2) return false;
    const std::size_t body = file.size - 2 - frame.offset;
    return crc16(file.data + frame.offset, body) == file.be(file.size - 2, 2);
}

// How far back from the end to look for the last frames; frames of common
// streams are a few KiB, the largest possible well below this.
constexpr std::size_t SEARCH_REACH = 16 * 1024 * 1024;

}  // namespace

std::optional<double> flac_seconds(Bytes file, std::size_t start) {
    // Metadata blocks: a flag for the last one, the type and a 24-bit length.
    std::size_t offset = start + 4;
    StreamInfo info;
    for (bool last = false; !last;) {
        if (!file.has(offset, 4)) return 0.0;
        last = (file.data[offset] & 0x80) != 0;
        const int type = file.data[offset] & 0x7F;
        const auto length = static_cast<std::size_t>(file.be(offset + 1, 3));
        if (!file.has(offset + 4, length)) return 0.0;
        if (type == 0 && length >= 18) {
            // 20 bits of sample rate, 3 of channels, 5 of sample size.
            const std::uint64_t packed = file.be(offset + 4 + 10, 4);
            info.sample_rate = static_cast<std::uint32_t>(packed >> 12);
            info.bits_per_sample = static_cast<int>(((packed >> 4) & 0x1F) + 1);
        }
        offset += 4 + length;
    }
    if (info.sample_rate == 0) return std::nullopt;

    const std::size_t audio = offset;
    const auto first = read_frame(file, audio, info, std::nullopt, 0);
    if (!first) return 0.0;
    const bool variable = (file.data[audio + 1] & 1) != 0;
    const std::uint32_t nominal = first->block_size;

    // From the end backwards: the latest header that directly follows an
    // earlier one (its first sample is where that one's block ends) is a
    // frame, not a chance pattern inside audio data. The first frame needs
    // no predecessor.
    std::vector<Frame> later;
    std::optional<Frame> last;
    const std::size_t floor = file.size > SEARCH_REACH && file.size - SEARCH_REACH > audio
                                  ? file.size - SEARCH_REACH
                                  : audio;
    for (std::size_t at = file.size; at-- > floor && !last;) {
        const auto frame = at == audio ? first : read_frame(file, at, info, variable, nominal);
        if (!frame) continue;
        for (const Frame& candidate : later) {
            if (frame->first_sample + frame->block_size == candidate.first_sample) {
                last = candidate;
                break;
            }
        }
        if (!last && at == audio) last = frame;
        later.push_back(*frame);
    }
    if (!last) return 0.0;
    const std::uint64_t end =
        last->first_sample + (ends_the_file(file, *last) ? last->block_size : 0);
    return static_cast<double>(end) / info.sample_rate;
}

}  // namespace tunara::detail
