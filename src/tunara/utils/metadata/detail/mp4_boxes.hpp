#pragma once
// The box structure of an MP4 file, checked before the tag library writes
// into it. The library trusts the sizes and counts it finds: it pads the
// tags to the size an "ilst" box claims (1 GB in a file of 40 bytes) and
// rewrites every entry that a chunk offset table counts (2^32 - 1 of them
// wrote gigabytes into the file).

#include <filesystem>

namespace tunara::detail {

// Whether "moov" and every box on the way to the tags and to the chunk
// offset tables lie inside their parent and the file, and each offset table
// (stco: 4 bytes an entry, co64: 8) holds the entries it counts. A file that
// cannot be read has no boxes that could mislead, and passes.
bool mp4_boxes_fit(const std::filesystem::path& path);

}  // namespace tunara::detail
