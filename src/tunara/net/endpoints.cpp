/*
 * Resolves the base URLs of remote services and builds request links from them. The first request
 * for a base takes the environment variable or the table's fallback, trims it and caches it; later
 * requests get the cached text until it is replaced or the cache is cleared. One mutex guards that
 * cache. It is not recursive, so the functions that lock it must not call each other, while the
 * link builders call endpoint_url without holding it.
 */
#include "tunara/net/endpoints.hpp"
#include "tunara/base/text.hpp"
#include "tunara/net/url.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tunara {
namespace {

std::mutex& endpoints_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers must hold endpoints_mutex() for as long as they use the returned map.
std::map<Endpoint, std::string>& resolved() {
    static std::map<Endpoint, std::string> values;
    return values;
}

std::string without_trailing_slash(std::string url) {
    // Turns "base//" into "base". The size test keeps a lone "/" and also protects back() from an
    // empty string.
    while (url.size() > 1 && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// A new Endpoint value needs a row in endpoint_table(), or its first use throws here.
const EndpointInfo& info_of(Endpoint endpoint) {
    for (const auto& info : endpoint_table()) {
        if (info.endpoint == endpoint) {
            return info;
        }
    }
    throw std::logic_error("endpoint missing from the table");
}

}  // namespace

// Built once and never changed, so references to its rows, such as the one info_of returns, stay
// valid.
const std::vector<EndpointInfo>& endpoint_table() {
    static const std::vector<EndpointInfo> table = {
        {Endpoint::spotify_api, "TUNARA_SPOTIFY_API_URL", "https://api.spotify.com/v1"},
        {Endpoint::spotify_accounts, "TUNARA_SPOTIFY_ACCOUNTS_URL", "https://accounts.spotify.com"},
        {Endpoint::spotify_short_link, "TUNARA_SPOTIFY_SHORT_LINK_URL", "https://spotify.link"},
        {Endpoint::youtube_music, "TUNARA_YOUTUBE_MUSIC_URL", "https://music.youtube.com"},
        {Endpoint::youtube, "TUNARA_YOUTUBE_URL", "https://www.youtube.com"},
        {Endpoint::piped, "TUNARA_PIPED_URL", "https://pipedapi.kavin.rocks"},
        {Endpoint::soundcloud, "TUNARA_SOUNDCLOUD_URL", "https://soundcloud.com"},
        {Endpoint::soundcloud_api, "TUNARA_SOUNDCLOUD_API_URL", "https://api-v2.soundcloud.com"},
        {Endpoint::bandcamp, "TUNARA_BANDCAMP_URL", "https://bandcamp.com"},
        {Endpoint::bandcamp_images, "TUNARA_BANDCAMP_IMAGES_URL", "https://f4.bcbits.com"},
        {Endpoint::genius_api, "TUNARA_GENIUS_API_URL", "https://api.genius.com"},
        {Endpoint::genius, "TUNARA_GENIUS_URL", "https://genius.com"},
        {Endpoint::azlyrics, "TUNARA_AZLYRICS_URL", "https://www.azlyrics.com"},
        {Endpoint::azlyrics_search, "TUNARA_AZLYRICS_SEARCH_URL", "https://search.azlyrics.com"},
        {Endpoint::musixmatch, "TUNARA_MUSIXMATCH_URL", "https://www.musixmatch.com"},
        {Endpoint::synced_lyrics, "TUNARA_SYNCED_LYRICS_URL", "https://lrclib.net"},
        {Endpoint::sponsorblock, "TUNARA_SPONSORBLOCK_URL", "https://sponsor.ajay.app"},
        {Endpoint::github_api, "TUNARA_GITHUB_API_URL", "https://api.github.com"},
        {Endpoint::github, "TUNARA_GITHUB_URL", "https://github.com"},
        {Endpoint::github_raw, "TUNARA_GITHUB_RAW_URL", "https://raw.githubusercontent.com"},
        {Endpoint::ffmpeg_builds, "TUNARA_FFMPEG_BUILDS_URL",
         "https://github.com/tunara/ffmpeg-builds/releases/download/v4.4"},
    };
    return table;
}

std::string endpoint_url(Endpoint endpoint) {
    // Held from lookup to insertion, so threads that ask for a base at the same moment settle on
    // one value. The result is a copy, which a later change or reset cannot invalidate.
    std::lock_guard lock(endpoints_mutex());
    auto& values = resolved();
    if (auto it = values.find(endpoint); it != values.end()) {
        return it->second;
    }
    const EndpointInfo& info = info_of(endpoint);
    // getenv needs a terminated string, which a string_view does not promise, hence the temporary.
    const char* from_env = std::getenv(std::string(info.variable).c_str());
    // A variable set to an empty text counts as unset.
    std::string url = (from_env != nullptr && *from_env != '\0') ? std::string(from_env)
                                                                 : std::string(info.fallback);
    url = without_trailing_slash(std::move(url));
    values.emplace(endpoint, url);
    return url;
}

// Adds the slash when the path lacks one: "base" and "v" give "base/v". An empty path gives the
// base alone.
std::string endpoint_url(Endpoint endpoint, std::string_view path) {
    std::string url = endpoint_url(endpoint);
    if (!path.empty() && path.front() != '/') {
        url += '/';
    }
    url += path;
    return url;
}

// Works before or after the first use, since endpoint_url checks the cache before the environment.
// An empty text is stored too and does not bring the fallback back.
void set_endpoint_url(Endpoint endpoint, std::string url) {
    std::lock_guard lock(endpoints_mutex());
    resolved()[endpoint] = without_trailing_slash(std::move(url));
}

void reset_endpoints() {
    std::lock_guard lock(endpoints_mutex());
    resolved().clear();
}

// Read from the environment on each call, not cached, so reset_endpoints() has no bearing on it.
std::string media_extractor_program() {
    const char* program = std::getenv("TUNARA_YT_DLP");
    return (program != nullptr && *program != '\0') ? std::string(program) : std::string("yt-dlp");
}

std::optional<std::filesystem::path> extra_ca_file() {
    const char* file = std::getenv("TUNARA_CA_FILE");
    if (file == nullptr || *file == '\0') return std::nullopt;
    std::error_code ignored;
    // Children may run elsewhere; an absolute path means the same file to them.
    std::filesystem::path absolute = std::filesystem::absolute(file, ignored);
    // The error_code overload returns an empty path on failure; the path is then used as it was
    // given. Whether the file exists is not checked here.
    return absolute.empty() ? std::filesystem::path(file) : absolute;
}

// A link with path "/watch", query "v=abc" and fragment "t" becomes "/watch?v=abc#t" behind the
// base. If the base has a path of its own, that stays in front.
std::string rebase_url(Endpoint endpoint, std::string_view url) {
    const auto parts = parse_url(url);
    if (!parts) return endpoint_url(endpoint, url);
    std::string rest = parts->path;
    if (parts->query) rest += "?" + *parts->query;
    if (parts->fragment) rest += "#" + *parts->fragment;
    return endpoint_url(endpoint, rest);
}

// The id is appended as given, without escaping.
std::string youtube_watch_url(std::string_view video_id) {
    return endpoint_url(Endpoint::youtube, "/watch?v=") + std::string(video_id);
}

std::string youtube_music_watch_url(std::string_view video_id) {
    return endpoint_url(Endpoint::youtube_music, "/watch?v=") + std::string(video_id);
}

// Scheme and path are not compared. If either the link or the configured base cannot be parsed,
// the answer is false.
bool on_base(std::string_view url, Endpoint endpoint) {
    const auto link = parse_url(url);
    const auto base = parse_url(endpoint_url(endpoint));
    return link && base && ascii_lower(link->host) == ascii_lower(base->host) &&
           link->port == base->port;
}

}  // namespace tunara
