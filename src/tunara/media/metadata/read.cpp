// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/container.hpp"

#include "tunara/types/song_json.hpp"

#include <exception>
#include <system_error>

namespace tunara {

std::optional<FileMetadata> get_file_metadata(const std::filesystem::path& path,
                                              std::string_view id3_separator) {
    // With the error_code overload a failed lookup counts as "does not exist" instead of throwing
    // a filesystem error, so it also ends in the MetadataError below.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        throw MetadataError("File not found: " + path.string());
    }
    std::string encoding = path.extension().string();
    // Drops the leading dot, so ".opus" becomes "opus". A type that no container handles gives
    // nullopt, while a missing file throws.
    if (!encoding.empty()) encoding.erase(0, 1);
    const detail::Container* container = detail::find_container(encoding);
    if (container == nullptr) return std::nullopt;
    try {
        return container->read(path, id3_separator);
    } catch (const MetadataError&) {
        // Passed on unchanged, so that a message such as tag_number's, which already names the
        // file, is not wrapped a second time.
        throw;
    } catch (const std::exception& e) {
        throw MetadataError("Could not read the tags of " + path.string() + ": " + e.what());
    }
}

std::optional<Song> get_song_from_file_metadata(const std::filesystem::path& path,
                                                std::string_view id3_separator) {
    const auto values = get_file_metadata(path, id3_separator);
    if (!values) return std::nullopt;
    return from_missing_data(*values);
}

}  // namespace tunara
