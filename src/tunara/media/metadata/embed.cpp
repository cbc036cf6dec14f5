// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/container.hpp"
#include "tunara/media/metadata/detail/tag_values.hpp"

#include "tunara/net/http.hpp"
#include "tunara/config/config.hpp"

#include <array>
#include <chrono>
#include <exception>

namespace tunara {

namespace detail {

const Container* find_container(std::string_view encoding) {
    static const std::array<const Container*, 6> all = {&mp3_container(),  &m4a_container(),
                                                        &flac_container(), &ogg_container(),
                                                        &opus_container(), &wav_container()};
    for (const Container* container : all) {
        if (container->encoding == encoding) return container;
    }
    return nullptr;
}

namespace {

std::optional<std::string> fetch_cover(const std::string& url, bool through_proxy) {
    try {
        HttpRequest request{.url = url, .timeout = std::chrono::seconds(10)};
        if (through_proxy) request.proxy = GlobalConfig::proxy_for(url);
        HttpResponse response = http_request(request);
        if (!response.ok()) return std::nullopt;
        return std::move(response.body);
    } catch (const std::exception&) {
        // A missing cover is no reason to fail the song: it is left out.
        return std::nullopt;
    }
}

std::string encoding_of(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return extension;
}

std::unique_ptr<ContainerTags> open_tags(const Container* container,
                                         const std::filesystem::path& file, const Song& song) {
    try {
        if (container == nullptr) {
            throw MetadataError("Unrecognized file format for " + file.string() + " from " +
                                text_or_empty(song.url));
        }
        return container->open(file);
    } catch (const std::exception&) {
        std::throw_with_nested(MetadataError("Unable to load file."));
    }
}

}  // namespace

void embed_cover(ContainerTags& tags, const Song& song, bool through_proxy) {
    if (!song.cover_url) return;
    if (auto cover = fetch_cover(*song.cover_url, through_proxy)) tags.set_cover(*cover);
}

void embed_lyrics(ContainerTags& tags, const Song& song) {
    if (!song.lyrics || song.lyrics->empty()) return;
    tags.set_lyrics(*song.lyrics, is_synced_lyrics(*song.lyrics));
}

}  // namespace detail

void embed_metadata(const std::filesystem::path& output_file, const Song& given,
                    std::string_view id3_separator, bool skip_album_art) {
    // Whatever a save file or an old tag said, no tag gets a negative number.
    const Song song = with_plausible_numbers(given);
    const std::string encoding = detail::encoding_of(output_file);
    if (encoding == "wav") {
        embed_wav_file(output_file, song);
        return;
    }
    auto tags = detail::open_tags(detail::find_container(encoding), output_file, song);
    tags->write_song(song, id3_separator);
    if (!skip_album_art) detail::embed_cover(*tags, song);
    detail::embed_lyrics(*tags, song);
    tags->save(id3_separator);
}

void embed_wav_file(const std::filesystem::path& output_file, const Song& given) {
    const Song song = with_plausible_numbers(given);
    auto tags = detail::open_tags(&detail::wav_container(), output_file, song);
    tags->write_song(song, "/");
    detail::embed_cover(*tags, song, false);
    detail::embed_lyrics(*tags, song);
    tags->save("/");
}

}  // namespace tunara
