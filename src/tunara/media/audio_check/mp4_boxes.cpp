// Part of the audio_check unit (audio_check.hpp).
// MP4 (M4A): top-level boxes, each with its size. The movie box ("moov")
// names the duration; the media data box ("mdat") holds the samples. A file
// cut while its samples were written holds that share of the duration;
// without its movie box it plays nothing.
#include "tunara/media/audio_check/detail/containers.hpp"

#include <algorithm>

namespace tunara::detail {

namespace {

struct Box {
    std::size_t offset = 0;
    std::size_t header = 8;
    std::uint64_t size = 0;  // header included

    [[nodiscard]] std::uint64_t end() const { return offset + size; }
};

std::optional<Box> read_box(Bytes file, std::size_t offset, std::uint64_t limit) {
    if (!file.has(offset, 8)) return std::nullopt;
    Box box{offset, 8, file.be(offset, 4)};
    if (box.size == 1) {
        if (!file.has(offset, 16)) return std::nullopt;
        box.header = 16;
        box.size = file.be(offset + 8, 8);
    } else if (box.size == 0) {
        box.size = limit - offset;  // to the end
    }
    if (box.size < box.header) return std::nullopt;
    return box;
}

// The movie's duration in seconds from its header box ("mvhd").
std::optional<double> movie_duration(Bytes file, const Box& movie) {
    for (std::size_t at = movie.offset + movie.header; at < movie.end();) {
        const auto box = read_box(file, at, movie.end());
        if (!box || box->size > movie.end() - at) return std::nullopt;
        if (file.starts(at + 4, "mvhd")) {
            const std::size_t body = at + box->header;
            if (!file.has(body, 32)) return std::nullopt;
            const bool wide = file.data[body] == 1;
            const std::uint64_t scale = file.be(body + (wide ? 20 : 12), 4);
            const std::uint64_t duration = wide ? file.be(body + 24, 8) : file.be(body + 16, 4);
            // A fragmented file names no duration here.
            if (scale == 0 || duration == 0) return std::nullopt;
            return static_cast<double>(duration) / static_cast<double>(scale);
        }
        at = static_cast<std::size_t>(box->end());
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> mp4_seconds(Bytes file) {
    std::optional<Box> movie;
    std::uint64_t media_declared = 0;
    std::uint64_t media_present = 0;
    for (std::size_t at = 0; at < file.size;) {
        const auto box = read_box(file, at, file.size);
        if (!box) break;
        const bool whole = box->size <= file.size - at;
        if (file.starts(at + 4, "moov") && whole) movie = box;
        if (file.starts(at + 4, "mdat")) {
            media_declared += box->size - box->header;
            const std::uint64_t body = std::min<std::uint64_t>(at + box->header, file.size);
            media_present += (whole ? box->end() : file.size) - body;
        }
        if (!whole) break;
        at = static_cast<std::size_t>(box->end());
    }
    if (!movie) return 0.0;
    const auto duration = movie_duration(file, *movie);
    if (!duration) return std::nullopt;
    if (media_declared == 0) return *duration;
    return *duration * static_cast<double>(media_present) / static_cast<double>(media_declared);
}

}  // namespace tunara::detail
