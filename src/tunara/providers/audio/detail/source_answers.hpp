#pragma once
// Reading the answers of the Bandcamp and SoundCloud APIs (and SoundCloud's
// start page), apart from the requests that fetch them, so that they can be
// tried on any text without a server. Each takes the body of a 200 answer;
// a JSON answer that is no object is an AudioProviderError, as it is for
// the provider.

#include "tunara/providers/audio/bandcamp.hpp"
#include "tunara/providers/audio/soundcloud.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara::detail {

// The hits of an autocomplete answer (see bandcamp_search).
std::vector<std::pair<std::int64_t, std::int64_t>> bandcamp_search_hits(std::string_view answer);
// The track of a details answer, without its lyrics.
BandCampTrack bandcamp_track_details(std::string_view answer);
// The track's text in a lyrics answer, if it has one.
std::optional<std::string> bandcamp_track_lyrics(std::string_view answer, std::int64_t track_id);

// One page of a SoundCloud search.
struct SoundCloudPage {
    // The entries that are objects with an id that fits 64 bits.
    std::vector<SoundCloudItem> items;
    // The link of the next page; empty on the last one.
    std::string next_href;
    // The page has no entries at all: the search ends here.
    bool ended = false;
};
SoundCloudPage soundcloud_search_page(std::string_view answer);
// The title of the first album in a track-albums answer.
std::optional<std::string> soundcloud_first_album_title(std::string_view answer);
// The links of the web app's scripts on its start page, in page order.
std::vector<std::string> soundcloud_script_links(std::string_view page);
// The public client_id that a script of the web app defines.
std::optional<std::string> soundcloud_client_id_in(std::string_view script);

}  // namespace tunara::detail
