// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/ogg_tags.hpp"

#include <taglib/opusfile.h>

namespace tunara::detail {

namespace {

std::unique_ptr<ContainerTags> open_opus(const std::filesystem::path& path) {
    return std::make_unique<OggTags<TagLib::Ogg::Opus::File>>(path, "opus", "Opus");
}

std::optional<FileMetadata> read_opus(const std::filesystem::path& path, std::string_view) {
    return read_ogg_tags<TagLib::Ogg::Opus::File>(path);
}

}  // namespace

// The static is built on the first call, so the container is ready even for code that runs during
// static initialisation, and each call returns the same object.
const Container& opus_container() {
    static const Container container{"opus", &open_opus, &read_opus};
    return container;
}

}  // namespace tunara::detail
