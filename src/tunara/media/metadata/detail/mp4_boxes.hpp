#pragma once
// The box structure of an MP4 file, checked before the tag library writes
// into it. The library trusts the sizes and counts it finds: it padded the
// tags to the size an "ilst" box claimed (1 GB in a file of 40 bytes), and
// rewrote every entry that a chunk offset table counted, or seemed to
// count (2^32 - 1 of them wrote gigabytes into the file).

#include <filesystem>

namespace tunara::detail {

// Whether "moov" and every box on the way to the tags and to the chunk
// offset tables lie inside their parent and the file, and each offset table
// (stco: 4 bytes an entry, co64: 8) sits in a sample table and holds the
// entries it counts. A file that cannot be read has no boxes that could
// mislead, and passes.
bool mp4_boxes_fit(const std::filesystem::path& path);

}  // namespace tunara::detail
