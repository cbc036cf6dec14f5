// Audio files already on disk: their tags read, and a song's tags written
// over them, as meta and the overwrite modes do.
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

#include "tunara/media/audio_check/audio_check.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <array>
#include <cmath>
#include <string>

namespace tunara {
namespace {

constexpr std::array<std::string_view, 6> CONTAINERS = {"mp3", "m4a", "flac", "ogg", "opus", "wav"};

// The song written over the file: synced lyrics, so that every kind of
// lyrics tag is made; no cover, which would be fetched.
const Song& tagged_song() {
    static const Song song = [] {
        Song s = fuzz_song();
        s.lyrics = "[00:01.00] Harbor lights\n[00:04.50] over the water\n";
        return s;
    }();
    return song;
}

}  // namespace

// Line 1: the container (mp3, m4a, flac, ogg, opus or wav); then the file.
int fuzz_tag_reader(const std::uint8_t* data, std::size_t size) {
    const auto [container, bytes] = split_first_line(fuzz_text(data, size));
    bool known = false;
    for (const auto name : CONTAINERS) known = known || name == container;
    if (!known) return 0;
    const auto path = fuzz_file("audio." + std::string(container), bytes);
    try {
        (void)get_file_metadata(path, "/");
        (void)get_song_from_file_metadata(path, ";");
    } catch (const MetadataError&) {}
    try {
        embed_metadata(path, tagged_song(), "/", /*skip_album_art=*/true);
        (void)get_file_metadata(path, "/");
    } catch (const MetadataError&) {}
    return 0;
}

// A finished download or conversion as it lies on disk before it is
// published: its playable length read from the audio data.
int fuzz_audio_check(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz_file("audio", fuzz_text(data, size));
    try {
        const auto seconds = playable_seconds(path);
        fuzz_check(!seconds || (std::isfinite(*seconds) && *seconds >= 0.0),
                   "a playable length that is negative or not a number");
    } catch (const AudioCheckError&) {}
    return 0;
}

}  // namespace tunara
