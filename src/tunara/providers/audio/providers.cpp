// Part of the audio provider unit (base.hpp).
// The provider table, in the order of the --audio choices.

#include "tunara/providers/audio/base.hpp"
#include "tunara/providers/audio/bandcamp.hpp"
#include "tunara/providers/audio/piped.hpp"
#include "tunara/providers/audio/soundcloud.hpp"
#include "tunara/providers/audio/youtube.hpp"
#include "tunara/providers/audio/ytmusic.hpp"

namespace tunara {

namespace {

template <class P>
std::unique_ptr<AudioProvider> create(const AudioProviderArgs& args) {
    return std::make_unique<P>(args);
}

}  // namespace

const std::vector<AudioProviderEntry> AUDIO_PROVIDERS = {
    {"youtube", &create<YouTube>},
    {"youtube-music", &create<YouTubeMusic>},
    {"soundcloud", &create<SoundCloud>},
    {"bandcamp", &create<BandCamp>},
    {"piped", &create<Piped>},
};

std::unique_ptr<AudioProvider> make_audio_provider(std::string_view key,
                                                   const AudioProviderArgs& args) {
    for (const auto& entry : AUDIO_PROVIDERS) {
        if (entry.key == key) return entry.create(args);
    }
    return nullptr;
}

}  // namespace tunara
