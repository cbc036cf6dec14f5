// Part of the download unit (downloader.hpp): the audio and lyrics provider
// chains.
#include "tunara/base/stop.hpp"
#include "tunara/base/text.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/log/logging.hpp"

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.download.downloader");
    return logger;
}

}  // namespace

// Asks the providers in setting order and stops at the first non-empty URL, so a later provider
// runs only when the earlier ones found nothing. An exception from a provider leaves the loop at
// once, without asking the next.
std::string Downloader::search(const Song& song) {
    wait_search_check();
    for (const auto& provider : audio_providers_) {
        if (auto url = provider->search(song, settings_->only_verified_results);
            url && !url->empty()) {
            return *url;
        }
        log().debug("%s failed to find %s", provider->name(), song.display_name());
    }
    throw LookupError("No results found for song: " + song.display_name());
}

std::optional<std::string> Downloader::search_lyrics(const Song& song) {
    // A default stop token has no stop state, so the check between providers never fires on this
    // path.
    return search_lyrics(song, std::stop_token{});
}

std::optional<std::string> Downloader::search_lyrics(const Song& song,
                                                     const std::stop_token& stop) {
    for (const auto& provider : lyrics_providers_) {
        // Checked once per provider, so a stop after the last request still returns that
        // provider's answer.
        if (stop.stop_requested()) {
            throw StopRequested("The lyrics search was stopped before asking " + provider->name());
        }
        auto lyrics = provider->get_lyrics(song.name.value_or(""),
                                           song.artists.value_or(std::vector<std::string>{}));
        // Empty lyrics count as not found, and the next provider gets its turn.
        if (lyrics && !lyrics->empty()) {
            log().debug("Found lyrics for %s on %s", song.display_name(), provider->name());
            return lyrics;
        }
        log().debug("%s failed to find lyrics for %s", provider->name(), song.display_name());
    }
    return std::nullopt;
}

}  // namespace tunara
