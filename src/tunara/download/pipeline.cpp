// Part of the download unit (downloader.hpp).
#include "tunara/download/downloader.hpp"

#include "tunara/base/text.hpp"
#include "tunara/download/detail/job.hpp"
#include "tunara/download/detail/pipeline.hpp"
#include "tunara/utils/formatter/formatter.hpp"
#include "tunara/utils/logging/logging.hpp"
#include "tunara/utils/search/search.hpp"

#include <exception>
#include <system_error>

namespace tunara {
namespace fs = std::filesystem;

namespace {

using detail::pipeline_log;

bool has_required_fields(const Song& song) {
    const bool has_artist = (song.artists && !song.artists->empty()) ||
                            (song.artist && !song.artist->empty());
    return song.url || song.song_id || (song.name && has_artist);
}

bool needs_refresh(const Song& song, bool fetch_albums, bool reinitialised) {
    return (!song.name && song.url) || (fetch_albums && !reinitialised) || !song.genres ||
           !song.disc_count || !song.tracks_count || !song.track_number || !song.album_id ||
           !song.album_artist;
}

std::string quoted_list(const std::vector<fs::path>& paths) {
    std::vector<std::string> quoted;
    quoted.reserve(paths.size());
    for (const auto& path : paths) quoted.push_back("'" + path.string() + "'");
    return join(quoted, ", ");
}

void remove_duplicates(const std::vector<fs::path>& duplicates, const std::string& template_) {
    for (const auto& file : detail::inside_output_folder(duplicates, template_)) {
        pipeline_log().info("Removing duplicate file: %s", file.string());
        std::error_code error;
        if (!fs::remove(file, error) || error) {
            pipeline_log().debug("Could not remove duplicate file: %s, error: %s", file.string(),
                                 error ? error.message() : std::string("No such file or directory"));
        }
    }
}

}  // namespace

DownloadResult Downloader::run_pipeline(Job& job, Song song) {
    const DownloaderOptions& options = *job.settings;
    if (!has_required_fields(song)) {
        pipeline_log().error("Song is missing required fields: %s", song.display_name());
        add_error("Song is missing required fields: " + song.display_name());
        return {song, std::nullopt};
    }

    // A song from a listing may lack what the template needs; the full
    // record usually has it.
    bool reinitialised = false;
    fs::path output;
    try {
        output = detail::output_path_of(song, options);
    } catch (const std::exception&) {
        song = reinit_song(song);
        output = detail::output_path_of(song, options);
        reinitialised = true;
    }

    if (song.explicit_.value_or(false) && options.skip_explicit) {
        pipeline_log().info("Skipping explicit song: %s", song.display_name());
        return {song, std::nullopt};
    }

    SongTracker tracker = job.progress->get_new_tracker(song);
    try {
        // Whatever the names held, nothing is written outside the folder
        // the user chose.
        check_inside_output_folder(output, options.output);
        const auto on_disk = detail::find_song_on_disk(
            output, song.url ? known_files(*song.url) : std::vector<fs::path>{},
            options.scan_for_songs, scan_formats());
        const bool has_duplicates = !on_disk.duplicates.empty();
        if (has_duplicates) {
            pipeline_log().debug("Found duplicate songs for %s at %s", song.display_name(),
                                 quoted_list(on_disk.duplicates));
        }

        if (options.respect_skip_file && fs::exists(detail::skip_file_of(output))) {
            pipeline_log().info("Skipping %s (skip file found) %s", song.display_name(), "");
            if (fs::exists(output)) return {song, output};
            return {song, std::nullopt};
        }

        if (on_disk.present && options.overwrite == "skip") {
            pipeline_log().info("Skipping %s (file already exists) %s", song.display_name(),
                                has_duplicates ? "(duplicate)" : "");
            tracker.notify_download_skip();
            return {song, output};
        }

        if (needs_refresh(song, options.fetch_albums, reinitialised)) {
            song = reinit_song(song);
            reinitialised = true;
            tracker.song = song;
        }

        if (on_disk.present && options.overwrite == "force") {
            pipeline_log().info("Overwriting %s %s", song.display_name(),
                                has_duplicates ? " (duplicate)" : "");
            remove_duplicates(on_disk.duplicates, options.output);
        }

        try {
            if (auto lyrics = search_lyrics(song)) {
                song.lyrics = std::move(lyrics);
            } else {
                std::vector<std::string> names;
                for (const auto& provider : lyrics_providers()) names.push_back(provider->name());
                pipeline_log().debug("No lyrics found for %s, lyrics providers: %s",
                                     song.display_name(), join(names, ", "));
            }
        } catch (const std::exception& error) {
            pipeline_log().debug("Could not search for lyrics: %s", error.what());
        }
        tracker.song = song;

        if (on_disk.present && options.overwrite == "metadata") {
            auto path =
                detail::retag_present_song(options, song, tracker, output, on_disk.duplicates);
            return {song, std::move(path)};
        }

        detail::download_to_output(*this, options, song, tracker, output);

        tracker.notify_complete();
        if (song.url) add_known_file(*song.url, output);
        pipeline_log().info("Downloaded \"%s\": %s", song.display_name(),
                            song.download_url.value_or("None"));
        return {song, output};
    } catch (const std::exception& error) {
        if (job.stopped()) {
            // Its child was ended by the cancel: no failure of the song's own.
            pipeline_log().debug("Stopped %s: the run was cancelled (%s)", song.display_name(),
                                 error.what());
            return {song, std::nullopt};
        }
        const std::exception_ptr failure = std::current_exception();
        tracker.notify_error(join(error_report_lines(failure), "\n"), failure, /*finish=*/true);
        add_error(song.url.value_or("None") + " - " + error_type_name(error) + ": " +
                  error.what());
        return {song, std::nullopt};
    }
}

}  // namespace tunara
