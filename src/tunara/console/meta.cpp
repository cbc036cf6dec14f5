/*
 * Turns the query words into one list of audio files and gives the downloader one job per list
 * index. A job reads the file's tags, then stops if they suffice, looks the song up by file name,
 * or rebuilds it from the tags. Song and lyrics are settled before the file is written, and an
 * .lrc file is made only after that write succeeds or when none was needed. When a redownload is
 * asked for, the url tags are read back from the files after the jobs, because a job may have
 * rewritten them.
 */
#include "tunara/console/meta.hpp"

#include "tunara/base/partial_files.hpp"
#include "tunara/types/song_json.hpp"
#include "tunara/utils/ffmpeg/ffmpeg.hpp"
#include "tunara/utils/logging/logging.hpp"
#include "tunara/utils/lrc/lrc.hpp"
#include "tunara/utils/metadata/metadata.hpp"
#include "tunara/utils/search/search.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.console.meta");
    return logger;
}

// The comparison with the table's names is exact, so letter case counts and the extension must
// come without its dot.
bool is_supported_format(std::string_view extension) {
    const auto& formats = FFMPEG_FORMATS();
    return std::any_of(formats.begin(), formats.end(),
                       [&](const auto& entry) { return entry.first == extension; });
}

// A retag killed half-way leaves its partial file beside the song; it is
// cleared from every folder that meta works in once its run has ended.
void remove_leftovers(const fs::path& folder) {
    for (const auto& file : remove_stale_partial_files(folder)) {
        log().debug("Removed the partial file of an ended run: %s", file);
    }
}

// The audio files the query words name, in query order: a folder gives its
// files of each format in table order (not those of its subfolders). Partial
// files, a run's copies on their way to a song's name, are not songs.
std::vector<fs::path> collect_files(const std::vector<std::string>& query) {
    std::vector<fs::path> files;
    for (const auto& word : query) {
        const fs::path path = word;
        // With an error code these checks do not throw: a path that cannot be examined counts as
        // not existing, is logged, and the next word goes on.
        std::error_code error;
        if (!fs::exists(path, error)) {
            log().error("Path does not exist: %s", path);
            continue;
        }
        if (fs::is_directory(path, error)) {
            remove_leftovers(path);
            std::vector<fs::path> listing;
            // If the folder cannot be opened, the iterator starts at its end and the folder adds
            // no files.
            for (const auto& entry : fs::directory_iterator(path, error)) {
                if (entry.is_regular_file(error) && !is_partial_file(entry.path())) {
                    listing.push_back(entry.path());
                }
            }
            // The formats form the outer loop, so files are grouped by format. If mp3 stands
            // before flac in the table, every .mp3 file of the folder precedes its .flac files;
            // within one format the order is the directory's own, which is unspecified.
            for (const auto& [format, arguments] : FFMPEG_FORMATS()) {
                for (const auto& file : listing) {
                    if (file.filename().string().ends_with("." + format)) files.push_back(file);
                }
            }
            continue;
        }
        const std::string name = path.filename().string();
        // The last dot decides: "song.live.mp3" gives "mp3", and a name without a dot is refused.
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || !is_supported_format(name.substr(dot + 1))) {
            log().error("File is not a supported audio format: %s", path);
            continue;
        }
        // A bare name such as "song.mp3" has an empty parent path, so the current folder stands in
        // for it.
        remove_leftovers(path.has_parent_path() ? path.parent_path() : fs::path("."));
        files.push_back(path);
    }
    return files;
}

// Missing, null, "" and [] all count as no value, whereas a number or boolean always counts as
// one, so a track_number of 0 is present.
bool has_value(const FileMetadata& tags, const char* key) {
    const auto it = tags.find(key);
    if (it == tags.end() || it->is_null()) return false;
    if (it->is_string() || it->is_array() || it->is_object()) return !it->empty();
    return true;
}

// An existing .lrc file is kept. As none was there before generate_lrc ran, finding one afterwards
// is what tells success from a search that found nothing.
void write_lrc(const Song& song, const fs::path& file) {
    fs::path lrc = file;
    lrc.replace_extension(".lrc");
    if (fs::exists(lrc)) {
        log().info("Lrc file already exists for %s", file);
        return;
    }
    generate_lrc(song, file);
    if (fs::exists(lrc)) {
        log().info("Saved lrc file for %s", song.display_name());
    } else {
        log().info("Could not find lrc file for %s", song.display_name());
    }
}

// Tags a copy beside the file and puts it in the file's place, so that the
// file is either fully re-tagged or untouched.
void retag(const fs::path& file, const Song& song, bool skip_album_art) {
    // The order matters: the tags go into the copy, and publish comes last, so an exception from
    // either earlier step leaves the song's own file unchanged.
    PartialFile copy(partial_path(file));
    fs::copy_file(file, copy.path(), fs::copy_options::overwrite_existing);
    embed_metadata(copy.path(), song, "/", skip_album_art);
    copy.publish(file);
}

void process_file(const fs::path& file, Downloader& downloader) {
    const DownloaderOptions& settings = downloader.settings();
    std::optional<FileMetadata> tags;
    try {
        tags = get_file_metadata(file, settings.id3_separator);
    } catch (const MetadataError& error) {
        log().error("Could not read the tags of %s, skipping it: %s", file, error.what());
        return;
    }

    // track_number is not required here, although its absence forces a search by name further
    // down. A file that lacks only track_number therefore stops here and is never searched for.
    const bool complete = tags && !settings.force_update_metadata && has_value(*tags, "artist") &&
                          has_value(*tags, "artists") && has_value(*tags, "name") &&
                          has_value(*tags, "lyrics") && has_value(*tags, "album_art");
    if (complete) {
        log().info("Song already has metadata: %s", file);
        if (settings.generate_lrc) {
            nlohmann::ordered_json known;
            // All three keys passed has_value above, so each lookup finds an entry.
            for (const char* key : {"name", "artists", "artist"}) known[key] = (*tags)[key];
            write_lrc(from_missing_data(known), file);
        }
        return;
    }

    Song song;
    // Lyrics are left out of this test on purpose of the next steps: a file lacking only lyrics
    // keeps its identity from its tags and has just the lyrics fetched.
    const bool search_by_name = !tags || settings.force_update_metadata ||
                                !has_value(*tags, "name") || !has_value(*tags, "album_art") ||
                                !has_value(*tags, "artist") || !has_value(*tags, "artists") ||
                                !has_value(*tags, "track_number");
    if (search_by_name) {
        log().debug("Searching metadata for %s", file);
        // The stem drops the folder and extension, so "Artist - Title.mp3" searches for "Artist -
        // Title". The first result is taken without comparing it with the file.
        const std::vector<Song> results = get_search_results(file.stem().string());
        if (results.empty()) {
            log().error("Could not find metadata for %s", file);
            return;
        }
        song = results.front();
    } else {
        try {
            song = reinit_song(from_missing_data(*tags));
        } catch (const QueryError&) {
            log().error("Could not find metadata for %s", file);
            return;
        }
    }

    // Only the file's own tags decide this, not force_update_metadata: a forced update still
    // reuses lyrics already embedded as a string.
    if (!tags || !has_value(*tags, "lyrics")) {
        log().debug("Fetching lyrics for %s", song.display_name());
        if (auto lyrics = downloader.search_lyrics(song)) {
            song.lyrics = std::move(lyrics);
            log().info("Found lyrics for song: %s", song.display_name());
        }
    } else {
        const auto& lyrics = (*tags)["lyrics"];
        if (lyrics.is_string()) song.lyrics = lyrics.get<std::string>();
    }

    try {
        retag(file, song, settings.skip_album_art);
    } catch (const std::exception& error) {
        log().error("Could not write the tags of %s, it is left as it was: %s", file,
                    error.what());
        return;
    }
    log().info("Applied metadata to %s", file);

    // Reached only after the tags were written, so a failed write leaves no new .lrc file behind.
    if (settings.generate_lrc) write_lrc(song, file);
}

}  // namespace

void meta(const std::vector<std::string>& query, Downloader& downloader) {
    const std::vector<fs::path> files = collect_files(query);
    // The jobs borrow the list by reference and pick their file by index, so it must stay
    // unchanged while they run.
    downloader.run_limited(files.size(),
                           [&](std::size_t index) { process_file(files[index], downloader); });

    const DownloaderOptions& settings = downloader.settings();
    if (!settings.redownload) return;
    std::vector<std::string> urls;
    // Goes over every collected file, including those a job skipped: a url tag already present is
    // enough to have the song downloaded again.
    for (const auto& file : files) {
        try {
            const auto tags = get_file_metadata(file, settings.id3_separator);
            if (tags && has_value(*tags, "url") && (*tags)["url"].is_string()) {
                urls.push_back((*tags)["url"].get<std::string>());
            }
        } catch (const MetadataError& error) {
            log().error("Could not read the tags of %s, skipping it: %s", file, error.what());
        }
    }
    std::vector<Song> songs = parse_query(urls, query_options(settings));
    downloader.download_multiple_songs(songs);
}

}  // namespace tunara
