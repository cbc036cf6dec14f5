/*
 * Finds lyrics for a song, writes them next to its audio file, and strips bracketed tags from
 * lyrics. generate_lrc gets its text from lrc_data, which tries the song's own lyrics before it
 * asks the search service. Only the search runs inside a handler, so a failed write reaches the
 * caller.
 */
#include "tunara/output/lrc.hpp"

#include "tunara/base/regex.hpp"
#include "tunara/base/text.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/services/synced_lyrics/lrc_text.hpp"
#include "tunara/services/synced_lyrics/synced_lyrics.hpp"

#include <exception>
#include <optional>

namespace tunara {
namespace fs = std::filesystem;

namespace {

Logger& logger() { return get_logger("tunara.utils.lrc"); }

std::optional<std::string> lrc_data(const Song& song) {
    if (song.lyrics && !trim(*song.lyrics).empty() && has_translation_layer(*song.lyrics)) {
        return song.lyrics;
    }
    try {
        return search_synced_lyrics(song.display_name(), /*synced_only=*/true);
    } catch (const std::exception& error) {
        // The LRC file is an extra: a service that fails only means there is none.
        logger().debug("Synced lyrics search failed for %s: %s", song.display_name(),
                       error.what());
        return std::nullopt;
    }
}

}  // namespace

void generate_lrc(const Song& song, const fs::path& output_file) {
    const std::optional<std::string> data = lrc_data(song);
    if (!data) {
        logger().debug("No lrc file found for %s", song.display_name());
        return;
    }
    fs::path lrc_file = output_file;
    lrc_file.replace_extension(".lrc");
    save_lrc_file(lrc_file, *data);
    logger().debug("Saved lrc file for %s", song.display_name());
}

std::string remomve_lrc(std::string_view lyrics) {
    // The lazy ".*?" stops at the nearest "]". A greedy one would also remove the words between
    // two tags: "[00:01.00]a[00:02.00]b" has to give "ab", not "b".
    static const Regex tag(R"(\[.*?\])");
    return tag.replace(lyrics, "");
}

}  // namespace tunara
