/*
 * Builds the text keys under which Spotify answers are cached and moves the cached answers between
 * memory and one JSON object on disk. Loading reads the file back into a map, or writes a new
 * empty file when there is none; saving renders the map as text and hands it to the atomic writer.
 * The rendering drops entries that do not pass the persistence test, so the file can hold fewer
 * answers than the map. Failures to read, parse or write come out as SpotifyError.
 */
#include "tunara/utils/spotify_cache.hpp"

#include "tunara/utils/config.hpp"
#include "tunara/utils/json_text.hpp"
#include "tunara/utils/logging.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

Logger& log() {
    static Logger& logger = get_logger("tunara.utils.spotify");
    return logger;
}

std::string system_error_text() { return std::strerror(errno); }

}  // namespace

std::string spotify_cache_key(const json& params, std::string_view url,
                              const std::optional<std::string>& data) {
    // The url and data are set after the params and replace members of the same names. A request
    // without data gets null, so its key differs from that of a request with an empty text.
    json key = params.is_object() ? params : json::object();
    key["url"] = std::string(url);
    key["data"] = data ? json(*data) : json(nullptr);
    return json_text(key);
}

bool is_persistent_cache_entry(const std::string& key, const JsonPtr& value) {
    // The search covers the whole key text, not only its url member.
    return value && !value->is_null() && key.find("tracks/") != std::string::npos;
}

std::map<std::string, JsonPtr> load_spotify_cache_file(const fs::path& path) {
    std::map<std::string, JsonPtr> cache;
    if (!fs::exists(path)) {
        write_file_atomically(path, spotify_cache_file_text(cache));
        return cache;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw SpotifyError("Cannot read the Spotify cache file " + path.string());
    // With exceptions off, broken JSON comes back as a discarded value; an empty file ends up
    // there too.
    json content = json::parse(text.str(), nullptr, false);
    if (content.is_discarded() || !content.is_object()) {
        throw SpotifyError("The Spotify cache file " + path.string() +
                           " is not a JSON object; delete it to start a new cache");
    }
    for (auto it = content.begin(); it != content.end(); ++it) {
        cache.emplace(it.key(), std::make_shared<const json>(std::move(it.value())));
    }
    return cache;
}

std::string spotify_cache_file_text(const std::map<std::string, JsonPtr>& cache) {
    std::string out = "{";
    const char* separator = "";
    for (const auto& [key, value] : cache) {
        if (!is_persistent_cache_entry(key, value)) continue;
        out += separator;
        separator = ", ";
        append_json_text(json(key), out);
        out += ": ";
        append_json_text(*value, out);
    }
    out += '}';
    return out;
}

void write_file_atomically(const fs::path& path, std::string_view text, unsigned mode) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        throw SpotifyError("Cannot write " + path.string() + ": " + system_error_text());
    }
    // mkstemp creates the file owner-only; widen it only as far as asked.
    bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    std::string_view rest = text;
    // One write may take only part of the text, so the loop goes on with what is left.
    while (ok && !rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        ok = written > 0;
        if (ok) rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ok = ok && ::fsync(fd) == 0;
    // The reason is taken before close, which may change errno.
    const std::string reason = ok ? std::string() : system_error_text();
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return;
    const std::string failure = reason.empty() ? system_error_text() : reason;
    ::unlink(temp.c_str());
    throw SpotifyError("Cannot write " + path.string() + ": " + failure);
}

void save_spotify_cache(const std::map<std::string, JsonPtr>& cache) {
    const fs::path path = get_spotify_cache_path();
    log().debug("Saving Spotify cache to %s", path);
    write_file_atomically(path, spotify_cache_file_text(cache));
}

}  // namespace tunara
