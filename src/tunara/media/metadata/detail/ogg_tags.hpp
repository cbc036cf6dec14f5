#pragma once
// Tags of the two Ogg containers (Vorbis and Opus): Xiph comments with the
// cover as a Base64 picture block. Only the file class and the names differ.

#include "tunara/media/metadata/detail/container.hpp"
#include "tunara/media/metadata/detail/taglib_text.hpp"
#include "tunara/media/metadata/detail/vorbis_comments.hpp"

#include <string>

namespace tunara::detail {

template <class OggFile>
class OggTags : public ContainerTags {
public:
    OggTags(const std::filesystem::path& path, std::string_view format, std::string_view kind)
        : stream_(path), file_(&stream_, false), format_(format) {
        if (!file_.isValid()) {
            throw MetadataError("Not an " + std::string(kind) + " file: " + path.string());
        }
    }

    void write_song(const Song& song, std::string_view) override {
        write_vorbis_comments(*file_.tag(), song, format_);
    }

    // The tag library stores the picture block as the Base64 comment
    // "metadata_block_picture" itself.
    void set_cover(const std::string& jpeg) override {
        file_.tag()->removeAllPictures();
        file_.tag()->addPicture(cover_picture(jpeg));
    }

    void set_lyrics(const std::string& lyrics, bool) override {
        write_vorbis_lyrics(*file_.tag(), lyrics);
    }

    void save(std::string_view) override { check_saved(file_.save(), stream_); }

private:
    CheckedFileStream stream_;  // first: the file uses it to the end
    OggFile file_;
    std::string format_;
};

template <class OggFile>
std::optional<FileMetadata> read_ogg_tags(const std::filesystem::path& path) {
    OggFile file(path.c_str(), false);
    if (!file.isValid() || file.tag() == nullptr) return std::nullopt;
    // The library decodes the picture comment into a picture; rendered
    // again it gives the block whose Base64 text was stored.
    auto pictures = file.tag()->pictureList();
    std::optional<std::string> cover;
    if (!pictures.isEmpty()) cover = from_bytes(pictures.front()->render().toBase64());
    return read_vorbis_comments(*file.tag(), cover, path);
}

}  // namespace tunara::detail
