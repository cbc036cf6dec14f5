// Part of the download unit (downloader.hpp).
#include "tunara/download/downloader.hpp"

#include "tunara/base/stop.hpp"
#include "tunara/base/text.hpp"
#include "tunara/download/detail/job.hpp"
#include "tunara/download/detail/pipeline.hpp"
#include "tunara/download/detail/side_work.hpp"
#include "tunara/download/detail/worker_pool.hpp"
#include "tunara/download/detail/song_plan.hpp"
#include "tunara/formatter/formatter.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/search/search.hpp"

#include <exception>
#include <system_error>

namespace tunara {
namespace fs = std::filesystem;

namespace {

using detail::pipeline_log;

std::string quoted_list(const std::vector<fs::path>& paths) {
    std::vector<std::string> quoted;
    quoted.reserve(paths.size());
    for (const auto& path : paths) quoted.push_back("'" + path.string() + "'");
    return join(quoted, ", ");
}

}  // namespace

DownloadResult Downloader::run_pipeline(Job& job, Song song) {
    const DownloaderOptions& options = *job.settings;
    if (!detail::has_required_fields(song)) {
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
    // The lyrics search and the cover fetch beside the download. Made before
    // the error handling below and so ended after it: a failed song is
    // reported at once, and what runs beside it is stopped and waited for
    // only then.
    std::optional<detail::SongSideWork> side;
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

        const detail::SongPlan plan = detail::plan_song(
            {.present = on_disk.present,
             .has_duplicates = has_duplicates,
             .output_exists = fs::exists(output),
             .skip_file = options.respect_skip_file && fs::exists(detail::skip_file_of(output)),
             .lacks_tag_data = detail::lacks_tag_data(song),
             .reinitialised = reinitialised},
            options);

        if (plan.action == detail::SongAction::skip_marked) {
            pipeline_log().info("Skipping %s (skip file found) %s", song.display_name(), "");
        } else if (plan.action == detail::SongAction::skip_present) {
            pipeline_log().info("Skipping %s (file already exists) %s", song.display_name(),
                                has_duplicates ? "(duplicate)" : "");
            tracker.notify_download_skip();
        }
        if (plan.action == detail::SongAction::skip_marked ||
            plan.action == detail::SongAction::skip_present) {
            if (plan.skip_gives_output) return {song, output};
            return {song, std::nullopt};
        }

        std::optional<std::string> found_url;
        if (plan.refresh) {
            // The listed song's audio search runs beside its completion. Its
            // link is taken when the completed song would be searched for
            // with the same inputs, which is the usual case; else the
            // completed song is searched for as before.
            const Song listed = song;
            std::optional<detail::SideTask<std::string>> early_search;
            if (!song.download_url && plan.action != detail::SongAction::retag && song.name &&
                (song.artists || song.artist)) {
                early_search.emplace(pool_->side_workers(),
                                     [this, listed, stop = current_stop_token()] {
                                         const StopScope scope(stop);
                                         return search(listed);
                                     });
            }
            song = reinit_song(song);
            tracker.song = song;
            if (early_search && detail::same_search_inputs(listed, song, options)) {
                found_url = early_search->get(current_stop_token());
            } else if (early_search) {
                pipeline_log().debug(
                    "Searching again for %s: its completion changed what the "
                    "search reads",
                    song.display_name());
            }
        }

        if (plan.replace) {
            pipeline_log().info("Overwriting %s %s", song.display_name(),
                                has_duplicates ? " (duplicate)" : "");
            detail::remove_duplicate_files(
                detail::inside_output_folder(on_disk.duplicates, options.output));
        }

        if (plan.action == detail::SongAction::retag) {
            detail::search_lyrics_into(*this, song);
            tracker.song = song;
            auto path =
                detail::retag_present_song(options, song, tracker, output, on_disk.duplicates);
            return {song, std::move(path)};
        }

        side.emplace(*this, pool_->side_workers(), options, song, output);
        detail::download_to_output(*this, options, song, tracker, output, *side, found_url);

        tracker.notify_complete();
        if (song.url) add_known_file(*song.url, output);
        pipeline_log().info("Downloaded \"%s\": %s", song.display_name(),
                            song.download_url.value_or("None"));
        return {song, output};
    } catch (const std::exception& error) {
        if (side) side->stop();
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
