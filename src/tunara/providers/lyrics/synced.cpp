#include "tunara/providers/lyrics/synced.hpp"

#include "tunara/net/http.hpp"
#include "tunara/services/synced_lyrics/synced_lyrics.hpp"

namespace tunara {

std::optional<std::string> Synced::get_lyrics(const std::string& name,
                                              const std::vector<std::string>& artists,
                                              const LyricsOptions& options) {
    // Only the first artist: the service keeps the others in the title or
    // in one joined artist text, and more words only lower the match.
    const std::string search_text = artists.empty() ? name : name + " - " + artists.front();
    try {
        return search_synced_lyrics(search_text, !options.allow_plain_format);
    } catch (const HttpError& error) {
        if (error.kind() == HttpErrorKind::tls) return std::nullopt;
        throw;
    }
}

}  // namespace tunara
