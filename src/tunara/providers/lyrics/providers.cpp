// Part of the lyrics provider unit (base.hpp).
// The provider table, in the order of the --lyrics choices.

#include "tunara/providers/lyrics/azlyrics.hpp"
#include "tunara/providers/lyrics/base.hpp"
#include "tunara/providers/lyrics/genius.hpp"
#include "tunara/providers/lyrics/musixmatch.hpp"
#include "tunara/providers/lyrics/synced.hpp"

namespace tunara {

namespace {

// Takes a token only to share the signature of create_genius, so that both fit the table's
// function pointer; the token is ignored.
template <class P>
std::unique_ptr<LyricsProvider> create(const std::string&) {
    return std::make_unique<P>();
}

std::unique_ptr<LyricsProvider> create_genius(const std::string& token) {
    return std::make_unique<Genius>(token);
}

}  // namespace

// Built during static initialisation, so initialisers of other source files must not rely on it
// being filled.
const std::vector<LyricsProviderEntry> LYRICS_PROVIDERS = {
    {"genius", &create_genius},
    {"musixmatch", &create<MusixMatch>},
    {"azlyrics", &create<AzLyrics>},
    {"synced", &create<Synced>},
};

// Compares keys exactly, case included. Each match creates a new provider owned by the caller; an
// unknown key gives null.
std::unique_ptr<LyricsProvider> make_lyrics_provider(std::string_view key,
                                                     const std::string& genius_token) {
    for (const auto& entry : LYRICS_PROVIDERS) {
        if (entry.key == key) return entry.create(genius_token);
    }
    return nullptr;
}

}  // namespace tunara
