// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/container.hpp"
#include "tunara/media/metadata/detail/taglib_text.hpp"
#include "tunara/media/metadata/detail/vorbis_comments.hpp"

#include <taglib/id3v2framefactory.h>
#include <taglib/flacfile.h>

namespace tunara::detail {

namespace {

// Writes and reads FLAC tags: texts and lyrics live in the Vorbis comment block, the cover in a
// separate picture block. The writer changes both in memory, and the file on disk stays as it was
// until save. The reader opens the path on its own and hands both sources to read_vorbis_comments.
class FlacTags : public ContainerTags {
public:
    explicit FlacTags(const std::filesystem::path& path)
        : stream_(path), file_(&stream_, TagLib::ID3v2::FrameFactory::instance(), false) {
        if (!file_.isValid()) throw MetadataError("Not a FLAC file: " + path.string());
    }

    void write_song(const Song& song, std::string_view) override {
        write_vorbis_comments(*file_.xiphComment(true), song, "flac");
    }

    void set_cover(const std::string& jpeg) override {
        // Pictures of every type go, so the new cover ends up as the only one.
        file_.removePictures();
        file_.addPicture(cover_picture(jpeg));
    }

    void set_lyrics(const std::string& lyrics, bool) override {
        write_vorbis_lyrics(*file_.xiphComment(true), lyrics);
    }

    void save(std::string_view) override { check_saved(file_.save(), stream_); }

private:
    CheckedFileStream stream_;  // first: the file uses it to the end
    TagLib::FLAC::File file_;
};

std::unique_ptr<ContainerTags> open_flac(const std::filesystem::path& path) {
    return std::make_unique<FlacTags>(path);
}

std::optional<FileMetadata> read_flac(const std::filesystem::path& path, std::string_view) {
    TagLib::FLAC::File file(path.c_str(), false);
    if (!file.isValid()) return std::nullopt;
    const auto pictures = file.pictureList();
    // A picture alone is enough for a result; nothing is returned just when both blocks are
    // missing.
    if (!file.hasXiphComment() && pictures.isEmpty()) return std::nullopt;
    std::optional<std::string> cover;
    if (!pictures.isEmpty()) cover = from_bytes(pictures.front()->data());
    // Takes the place of a missing comment block, so a file with only a picture goes through the
    // same reader.
    const TagLib::Ogg::XiphComment empty;
    return read_vorbis_comments(file.hasXiphComment() ? *file.xiphComment() : empty, cover, path);
}

}  // namespace

const Container& flac_container() {
    static const Container container{"flac", &open_flac, &read_flac};
    return container;
}

}  // namespace tunara::detail
