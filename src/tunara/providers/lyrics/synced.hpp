#pragma once
// The Synced provider: asks the synced-lyrics search client (services/
// synced_lyrics) instead of scraping a site, so the lyrics it finds are
// time-stamped LRC text whenever the service has them.
//
//   Synced synced;
//   auto lrc = synced.get_lyrics("Harbor Lights", {"Marlow Vance", "Ines Calder"});
//   // searched as "Harbor Lights - Marlow Vance"

#include "tunara/providers/lyrics/base.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tunara {

class Synced : public LyricsProvider {
public:
    // The client's answer for "<name> - <first artist>": LRC text, plain
    // lyrics (unless options.allow_plain_format is false) or nothing. A TLS
    // failure gives nothing; other failures of the client propagate.
    [[nodiscard]] std::optional<std::string> get_lyrics(const std::string& name,
                                                        const std::vector<std::string>& artists,
                                                        const LyricsOptions& options = {}) override;

    [[nodiscard]] std::string name() const override { return "Synced"; }
};

}  // namespace tunara
