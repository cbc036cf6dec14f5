// Part of the audio_check unit (audio_check.hpp).
// Ogg (Opus and Vorbis): a chain of pages, each with its length, a checksum
// and the granule position (the sample count) its packets reach. The first
// page holds the codec's identification, the last complete one the length.
#include "tunara/media/audio_check/detail/containers.hpp"

#include <array>

namespace tunara::detail {

namespace {

constexpr std::size_t PAGE_HEADER = 27;
constexpr std::uint64_t NO_GRANULE = ~std::uint64_t{0};

std::uint32_t ogg_crc(const unsigned char* data, std::size_t size, std::size_t checksum_at) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> values{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
            values[i] = r;
        }
        return values;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // The checksum field counts as zeros.
        const unsigned char byte = i >= checksum_at && i < checksum_at + 4 ? 0 : data[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

struct Page {
    std::size_t length = 0;  // header, segment table and body
    std::size_t body = 0;    // offset of the body
    std::uint64_t granule = 0;
    std::uint32_t serial = 0;
};

// The page at the offset when it is there in full and its checksum holds.
std::optional<Page> read_page(Bytes file, std::size_t offset) {
    if (!file.starts(offset, "OggS") || !file.has(offset, PAGE_HEADER) ||
        file.data[offset + 4] != 0) {
        return std::nullopt;
    }
    const std::size_t segments = file.data[offset + 26];
    if (!file.has(offset + PAGE_HEADER, segments)) return std::nullopt;
    std::size_t body_length = 0;
    for (std::size_t i = 0; i < segments; ++i) body_length += file.data[offset + PAGE_HEADER + i];
    Page page;
    page.body = offset + PAGE_HEADER + segments;
    page.length = PAGE_HEADER + segments + body_length;
    if (!file.has(offset, page.length)) return std::nullopt;
    if (ogg_crc(file.data + offset, page.length, 22) != file.le(offset + 22, 4)) {
        return std::nullopt;
    }
    page.granule = file.le(offset + 6, 8);
    page.serial = static_cast<std::uint32_t>(file.le(offset + 14, 4));
    return page;
}

}  // namespace

std::optional<double> ogg_seconds(Bytes file) {
    const auto first = read_page(file, 0);
    if (!first) return 0.0;
    double rate = 0;
    std::uint64_t pre_skip = 0;
    if (file.starts(first->body, "OpusHead") && file.has(first->body, 12)) {
        // Opus counts granules at 48 kHz, whatever the input's rate, after
        // the samples the decoder skips.
        rate = 48000;
        pre_skip = file.le(first->body + 10, 2);
    } else if (file.starts(first->body, "\x01vorbis") && file.has(first->body, 16)) {
        rate = static_cast<double>(file.le(first->body + 12, 4));
    } else {
        return std::nullopt;
    }
    if (rate <= 0) return std::nullopt;

    for (std::size_t at = file.size; at-- > 0;) {
        if (file.data[at] != 'O') continue;
        const auto page = read_page(file, at);
        if (!page || page->serial != first->serial || page->granule == NO_GRANULE) continue;
        const std::uint64_t samples = page->granule > pre_skip ? page->granule - pre_skip : 0;
        return static_cast<double>(samples) / rate;
    }
    return 0.0;
}

}  // namespace tunara::detail
