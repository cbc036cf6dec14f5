#pragma once
// The one interface behind which each container's tag writer and reader
// sits. A container is an entry of containers(); adding one means a new
// file with its writer and reader and one line in that list.

#include "tunara/types/song.hpp"
#include "tunara/media/metadata/detail/checked_stream.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara::detail {

// Closes the file after a save and fails with the one message for a tag
// write that did not reach the file, naming the cause when the system gave
// one ("No space left on device").
inline void check_saved(bool saved, CheckedFileStream& stream) {
    const std::string name = stream.name();
    if (const int error = stream.close(); error != 0) {
        throw MetadataError("Could not save the tags of " + name + ": " + std::strerror(error) +
                            ". Check that the disk has room and the file is writable.");
    }
    if (!saved) {
        throw MetadataError("Could not save the tags of " + name +
                            ". Check that the file is writable.");
    }
}

// An open file of one container, holding its tags until save().
class ContainerTags {
public:
    virtual ~ContainerTags() = default;
    // The text tags, numbers and links of the song (everything but the
    // cover and the lyrics).
    virtual void write_song(const Song& song, std::string_view id3_separator) = 0;
    virtual void set_cover(const std::string& jpeg) = 0;
    // `synced`: the text is LRC with time tags.
    virtual void set_lyrics(const std::string& lyrics, bool synced) = 0;
    virtual void save(std::string_view id3_separator) = 0;
};

struct Container {
    std::string_view encoding;  // the file extension without its dot
    // Fails with MetadataError when the file cannot be opened as this container.
    std::unique_ptr<ContainerTags> (*open)(const std::filesystem::path& path);
    // The walk of the tag map; nothing when the file has no tags.
    std::optional<FileMetadata> (*read)(const std::filesystem::path& path,
                                        std::string_view id3_separator);
};

const Container* find_container(std::string_view encoding);

const Container& mp3_container();
const Container& m4a_container();
const Container& flac_container();
const Container& ogg_container();
const Container& opus_container();
const Container& wav_container();

// The song's cover, fetched with a 10-second time-out (through the
// configured proxy when asked); none when the song has none or it cannot be
// had.
std::optional<std::string> fetch_cover(const Song& song, bool through_proxy);
// Adds the song's lyrics, synced or plain.
void embed_lyrics(ContainerTags& tags, const Song& song);

}  // namespace tunara::detail
