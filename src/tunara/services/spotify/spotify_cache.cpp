#include "tunara/services/spotify/spotify_cache.hpp"

#include "tunara/config/config.hpp"
#include "tunara/base/files.hpp"
#include "tunara/base/json_text.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/log/logging.hpp"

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


}  // namespace

std::string spotify_cache_key(const json& params, std::string_view url, std::string_view body_text) {
    json key = params.is_object() ? params : json::object();
    key["url"] = std::string(url);
    key["data"] = std::string(body_text);
    return json_text(key);
}

bool is_persistent_cache_entry(const std::string& key, const JsonPtr& value) {
    return value && !value->is_null() && key.find("tracks/") != std::string::npos;
}

std::map<std::string, JsonPtr> load_spotify_cache_file(const fs::path& path) {
    std::map<std::string, JsonPtr> cache;
    if (!fs::exists(path)) {
        write_spotify_file(path, spotify_cache_file_text(cache));
        return cache;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) throw SpotifyError("Cannot read the Spotify cache file " + path.string());
    json content = parse_outside_json_or_discarded<json>(text.str());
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

void write_spotify_file(const fs::path& path, std::string_view text, std::optional<unsigned> mode) {
    try {
        write_file_atomically(path, text, mode);
    } catch (const FileError& error) {
        throw SpotifyError(error.what());
    }
}

void save_spotify_cache(const std::map<std::string, JsonPtr>& cache) {
    const fs::path path = get_spotify_cache_path();
    log().debug("Saving Spotify cache to %s", path);
    write_spotify_file(path, spotify_cache_file_text(cache));
}

}  // namespace tunara
