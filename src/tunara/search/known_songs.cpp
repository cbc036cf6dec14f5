/*
 * Walks the output folder recursively and groups matching audio files by song link. The link comes
 * from a file's tags if possible, so the slower search runs only for files without one.
 */
#include "tunara/search/known_songs.hpp"

#include "tunara/media/metadata/metadata.hpp"

#include "tunara/base/partial_files.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/search/search.hpp"

#include <exception>
#include <system_error>

namespace tunara {

namespace {

Logger& logger() { return get_logger("tunara.utils.metadata"); }

// The size test comes first because the unsigned subtraction would wrap for a name shorter than
// the suffix.
bool has_suffix(const std::string& name, const std::string& suffix) {
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

KnownSongs gather_known_songs(std::string_view output, std::string_view output_format) {
    // "music/{title}" gives "music/"; a template starting with "{" gives an empty base, hence the
    // current folder.
    const std::string base(output.substr(0, output.find('{')));
    const std::filesystem::path folder = base.empty() ? std::filesystem::path(".") : std::filesystem::path(base);
    const std::string suffix = "." + std::string(output_format);
    KnownSongs known;
    std::error_code error;
    auto it = std::filesystem::recursive_directory_iterator(
        folder, std::filesystem::directory_options::skip_permission_denied, error);
    // A folder that can't be opened gives an empty map. An error from is_regular_file skips just
    // that file, since the increment resets the code before the next test.
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::filesystem::path file = it->path();
        // A partial file is a copy on its way to a song's name, not a song.
        if (!has_suffix(file.filename().string(), suffix) || is_partial_file(file) ||
            !it->is_regular_file(error)) {
            continue;
        }
        try {
            std::optional<Song> song = get_song_from_file_metadata(file, "/");
            if (!song || !song->url) {
                const auto results = get_search_results(file.stem().string());
                if (results.empty()) continue;
                song = results.front();
            }
            // Copies of one song share an entry.
            if (song->url) known[*song->url].push_back(file);
        } catch (const std::exception& e) {
            logger().warning("Skipping %s while looking for known songs: %s", file.string(), e.what());
        }
    }
    return known;
}

}  // namespace tunara
