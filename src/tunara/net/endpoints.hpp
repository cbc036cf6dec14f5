#pragma once
// Every remote service the program talks to, by base URL. Each base can be
// moved with an environment variable, read once when first used, so that
// tests, demos and self-hosters can point the program at other hosts. Query
// texts still recognise the real host names; only requests use these bases.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

enum class Endpoint {
    spotify_api,
    spotify_accounts,
    spotify_short_link,
    youtube_music,
    youtube,
    piped,
    soundcloud,
    soundcloud_api,
    bandcamp,
    bandcamp_images,
    genius_api,
    genius,
    azlyrics,
    azlyrics_search,
    musixmatch,
    synced_lyrics,
    sponsorblock,
    github_api,
    github,
    github_raw,
    ffmpeg_builds,
};

struct EndpointInfo {
    Endpoint endpoint;
    std::string_view variable;  // environment variable that overrides the base
    std::string_view fallback;  // the real service's base
};

// The table, in a stable order (for the README and diagnostics).
const std::vector<EndpointInfo>& endpoint_table();

// The base URL of a service, without a trailing slash.
std::string endpoint_url(Endpoint endpoint);

// The base joined with a path that starts with "/".
std::string endpoint_url(Endpoint endpoint, std::string_view path);

// Replaces a base for the rest of the process (tests start fakes on
// ephemeral ports; embedders may move services). Thread-safe.
void set_endpoint_url(Endpoint endpoint, std::string url);

// Forgets every base read or set so far; the next use reads the
// environment again.
void reset_endpoints();

// The media-extraction program: TUNARA_YT_DLP, else "yt-dlp" from PATH.
std::string media_extractor_program();

// TUNARA_CA_FILE: a PEM file of certificate authorities trusted in addition
// to the system's (a proxy or a mirror with a certificate authority of its
// own, the test authority of the fake services), as an absolute path; nullopt
// when the variable is unset or empty. Our requests and the extraction
// program both trust it.
std::optional<std::filesystem::path> extra_ca_file();

// A link to one of a service's pages, moved under the service's configured
// base: its path, query and fragment are kept, its scheme and host are the
// base's. Services answer with links to their real hosts; requests must go
// where the base points. A text that is no absolute URL counts as a path.
std::string rebase_url(Endpoint endpoint, std::string_view url);

// Whether the link points at the service's configured base: the same host
// (in any case) and port.
bool on_base(std::string_view url, Endpoint endpoint);

// The watch link of a video under the configured YouTube and YouTube Music bases.
std::string youtube_watch_url(std::string_view video_id);
std::string youtube_music_watch_url(std::string_view video_id);

}  // namespace tunara
