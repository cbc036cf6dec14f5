// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/ogg_tags.hpp"

#include <taglib/vorbisfile.h>

namespace tunara::detail {

namespace {

std::unique_ptr<ContainerTags> open_ogg(const std::filesystem::path& path) {
    return std::make_unique<OggTags<TagLib::Ogg::Vorbis::File>>(path, "ogg", "Ogg Vorbis");
}

// The unnamed parameter is the ID3 separator that get_file_metadata passes to each container;
// Vorbis comments need none, so it is dropped here.
std::optional<FileMetadata> read_ogg(const std::filesystem::path& path, std::string_view) {
    return read_ogg_tags<TagLib::Ogg::Vorbis::File>(path);
}

}  // namespace

const Container& ogg_container() {
    static const Container container{"ogg", &open_ogg, &read_ogg};
    return container;
}

}  // namespace tunara::detail
