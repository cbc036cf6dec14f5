// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/mp4_boxes.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace tunara::detail {

namespace {

class Mp4Boxes {
public:
    explicit Mp4Boxes(const std::filesystem::path& path) : in_(path, std::ios::binary) {
        std::error_code error;
        file_size_ = std::filesystem::file_size(path, error);
        if (error) file_size_ = 0;
    }

    [[nodiscard]] bool fit() {
        for (std::uint64_t at = 0; at + 8 <= file_size_;) {
            std::string header = read(at, 16);
            const auto box = parse(header, at, file_size_);
            if (!box) return false;
            if (box->type == "moov") {
                if (box->end > file_size_) return false;
                const std::string moov = read(at, box->end - at);
                return moov.size() == box->end - at &&
                       children_fit(moov, {box->type, box->body - at, moov.size()}, file_size_ - at,
                                    0);
            }
            at = box->end;
        }
        return true;
    }

private:
    struct Box {
        std::string type;
        std::uint64_t body;  // where its content starts
        std::uint64_t end;
    };

    static std::uint64_t big_endian(std::string_view bytes) {
        std::uint64_t value = 0;
        for (const char byte : bytes) value = (value << 8) | static_cast<unsigned char>(byte);
        return value;
    }

    // The box whose header starts the bytes, found at `at`; nothing when its
    // size is no size. A size of 0 reaches to the end of the file, which is
    // at `file_end`.
    static std::optional<Box> parse(std::string_view bytes, std::uint64_t at,
                                    std::uint64_t file_end) {
        if (bytes.size() < 8) return std::nullopt;
        std::uint64_t size = big_endian(bytes.substr(0, 4));
        std::uint64_t header = 8;
        if (size == 1) {
            if (bytes.size() < 16) return std::nullopt;
            size = big_endian(bytes.substr(8, 8));
            header = 16;
        } else if (size == 0) {
            size = file_end - at;
        }
        if (size < header || size > std::numeric_limits<std::uint64_t>::max() - at) {
            return std::nullopt;
        }
        return Box{std::string(bytes.substr(4, 4)), at + header, at + size};
    }

    // The boxes of `parent` (the bytes of moov) between its body and its
    // end, with the tag library's notion of which boxes hold boxes.
    static bool children_fit(std::string_view bytes, const Box& parent, std::uint64_t file_end,
                             int depth) {
        static const std::set<std::string, std::less<>> CONTAINERS = {
            "moov", "udta", "mdia", "meta", "ilst", "stbl", "minf", "moof", "traf", "trak", "stsd"};
        if (depth > 16) return false;
        for (std::uint64_t at = parent.body; at < parent.end;) {
            const auto box =
                parse(bytes.substr(at, std::min<std::uint64_t>(16, parent.end - at)), at, file_end);
            if (!box || box->end > parent.end) return false;
            const std::string_view content = bytes.substr(box->body, box->end - box->body);
            if (box->type == "stco" || box->type == "co64") {
                // A table belongs in a sample table: the library shifts the
                // boxes after the place where it puts new tags, and misreads
                // a table at that place. Version and flags, the count, then
                // the entries.
                const std::uint64_t entry = box->type == "stco" ? 4 : 8;
                if (parent.type != "stbl" || content.size() < 8 ||
                    big_endian(content.substr(4, 4)) > (content.size() - 8) / entry) {
                    return false;
                }
            } else if (CONTAINERS.contains(box->type)) {
                // "meta" starts with version and flags, unless it is of the
                // older form that starts with its handler box; "stsd" with
                // version, flags and a count.
                std::uint64_t skip = box->type == "stsd" ? 8 : 0;
                if (box->type == "meta" &&
                    !(content.size() >= 8 && content.substr(4, 4) == "hdlr")) {
                    skip = 4;
                }
                if (skip > box->end - box->body ||
                    !children_fit(bytes, {box->type, box->body + skip, box->end}, file_end,
                                  depth + 1)) {
                    return false;
                }
            }
            at = box->end;
        }
        return true;
    }

    std::string read(std::uint64_t at, std::uint64_t count) {
        std::string bytes(count, '\0');
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(at));
        in_.read(bytes.data(), static_cast<std::streamsize>(count));
        bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in_.gcount())));
        return bytes;
    }

    std::ifstream in_;
    std::uint64_t file_size_ = 0;
};

}  // namespace

bool mp4_boxes_fit(const std::filesystem::path& path) {
    return Mp4Boxes(path).fit();
}

}  // namespace tunara::detail
