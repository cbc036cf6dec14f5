#pragma once
// The response cache's key text and its file, and the one way this client
// writes files: a temporary file beside the target, renamed over it, so a
// crash never leaves half a file behind.

#include "tunara/services/spotify/spotify.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tunara {

// The key of a request: the query parameters in the order the request
// supplies them, then "url" (the path relative to the API base, or the full
// link of a next page), then "data": the JSON text of the body, as a string,
// which for a GET without body is the text null. Cache files written by
// earlier runs are looked up by this exact text.
//   {"q": "x", "type": "track", "url": "search", "data": "null"}
std::string spotify_cache_key(const nlohmann::ordered_json& params, std::string_view url,
                              std::string_view body_text = "null");

// Whether an entry belongs in the cache file: a track lookup with an answer.
bool is_persistent_cache_entry(const std::string& key, const JsonPtr& value);

// The cache file's entries. A missing file is created holding "{}"; a file
// that is not a JSON object fails with SpotifyError.
std::map<std::string, JsonPtr> load_spotify_cache_file(const std::filesystem::path& path);

// The cache file's text for these entries (persistent ones only).
std::string spotify_cache_file_text(const std::map<std::string, JsonPtr>& cache);

// Replaces a file of the Spotify client whole (see write_file_atomically);
// fails with SpotifyError.
void write_spotify_file(const std::filesystem::path& path, std::string_view text,
                        std::optional<unsigned> mode = std::nullopt);

}  // namespace tunara
