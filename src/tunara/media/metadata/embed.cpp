// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/container.hpp"
#include "tunara/media/metadata/detail/tag_values.hpp"

#include "tunara/net/http.hpp"
#include "tunara/config/config.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <functional>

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

std::optional<std::string> fetch_cover(const Song& song, bool through_proxy) {
    if (!song.cover_url) return std::nullopt;
    const std::string& url = *song.cover_url;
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

namespace {

std::string encoding_of(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return extension;
}

// Which cover a file takes. WAV files always take one, fetched without the
// proxy; the other formats unless the settings skip it.
enum class CoverRule { none, direct, through_proxy };

CoverRule cover_rule(std::string_view encoding, bool skip_album_art) {
    if (encoding == "wav") return CoverRule::direct;
    if (skip_album_art || find_container(encoding) == nullptr) return CoverRule::none;
    return CoverRule::through_proxy;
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

// How one file is tagged: its container and which cover it takes.
struct TagPlan {
    const Container* container = nullptr;
    bool wav = false;
    CoverRule cover = CoverRule::none;
};

TagPlan tag_plan(const std::filesystem::path& output_file, bool skip_album_art) {
    const std::string encoding = encoding_of(output_file);
    return {.container = find_container(encoding),
            .wav = encoding == "wav",
            .cover = cover_rule(encoding, skip_album_art)};
}

// The cover comes from `cover` once the file is open, so that a file that
// cannot be tagged costs no cover request.
void write_tags(const std::filesystem::path& output_file, const Song& given,
                std::string_view id3_separator, const TagPlan& plan,
                const std::function<std::optional<std::string>(CoverRule)>& cover) {
    // Whatever a save file or an old tag said, no tag gets a negative number.
    const Song song = with_plausible_numbers(given);
    // A WAV file gets a fresh ID3 tag whose lists use the default separator.
    if (plan.wav) id3_separator = "/";
    auto tags = open_tags(plan.container, output_file, song);
    tags->write_song(song, id3_separator);
    if (plan.cover != CoverRule::none) {
        if (auto bytes = cover(plan.cover)) tags->set_cover(*bytes);
    }
    embed_lyrics(*tags, song);
    tags->save(id3_separator);
}

std::optional<std::string> fetch_by_rule(const Song& song, CoverRule rule) {
    return fetch_cover(song, rule == CoverRule::through_proxy);
}

}  // namespace

void embed_lyrics(ContainerTags& tags, const Song& song) {
    if (!song.lyrics || song.lyrics->empty()) return;
    tags.set_lyrics(*song.lyrics, is_synced_lyrics(*song.lyrics));
}

}  // namespace detail

void embed_metadata(const std::filesystem::path& output_file, const Song& song,
                    std::string_view id3_separator, bool skip_album_art) {
    detail::write_tags(
        output_file, song, id3_separator, detail::tag_plan(output_file, skip_album_art),
        [&song](detail::CoverRule rule) { return detail::fetch_by_rule(song, rule); });
}

CoverArt fetch_cover_art(const std::filesystem::path& output_file, const Song& song,
                         bool skip_album_art) {
    const detail::TagPlan plan = detail::tag_plan(output_file, skip_album_art);
    if (plan.container == nullptr || plan.cover == detail::CoverRule::none) return {};
    return {detail::fetch_by_rule(song, plan.cover)};
}

void embed_metadata(const std::filesystem::path& output_file, const Song& song,
                    std::string_view id3_separator, bool skip_album_art, const CoverArt& cover) {
    detail::write_tags(output_file, song, id3_separator,
                       detail::tag_plan(output_file, skip_album_art),
                       [&cover](detail::CoverRule) { return cover.bytes; });
}

void embed_wav_file(const std::filesystem::path& output_file, const Song& song) {
    detail::write_tags(
        output_file, song, "/",
        {.container = &detail::wav_container(), .wav = true, .cover = detail::CoverRule::direct},
        [&song](detail::CoverRule rule) { return detail::fetch_by_rule(song, rule); });
}

}  // namespace tunara
