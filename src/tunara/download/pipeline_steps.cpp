// Part of the download unit (downloader.hpp).
#include "tunara/download/detail/pipeline.hpp"
#include "tunara/download/detail/side_work.hpp"

#include "tunara/base/files.hpp"
#include "tunara/base/partial_files.hpp"
#include "tunara/media/audio_check/audio_check.hpp"
#include "tunara/config/config.hpp"
#include "tunara/output/lrc.hpp"
#include "tunara/media/metadata/metadata.hpp"
#include "tunara/services/sponsorblock/sponsorblock.hpp"
#include "tunara/media/ffmpeg/sponsor_cut.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

namespace tunara::detail {
namespace fs = std::filesystem;

namespace {

// The downloader's program, or the setting while the downloader has not
// resolved one.
std::string ffmpeg_program(const Downloader& downloader, const DownloaderOptions& settings) {
    return downloader.ffmpeg().empty() ? settings.ffmpeg : downloader.ffmpeg();
}

// Where the extractor put the download: <temp>/<id>.<ext>, or the path it
// reported when post-processing gave the file another name.
fs::path temp_file_of(const MediaInfo& info) {
    fs::path named = get_temp_path() / (info.id + "." + info.ext);
    // The reported path is used only when it exists; otherwise the expected name is returned,
    // whether or not a file is there.
    if (!fs::exists(named) && info.filepath && fs::exists(*info.filepath)) return *info.filepath;
    return named;
}

// After a move the file is already gone and this returns at once. A removal that fails ends the
// song, with the filesystem error nested in the DownloaderError so that its cause is kept.
void remove_temp_file(const fs::path& temp_file) {
    std::error_code error;
    if (!fs::exists(temp_file, error)) return;
    try {
        fs::remove(temp_file);
    } catch (const fs::filesystem_error& failure) {
        pipeline_log().debug("Could not remove temp file: %s, error: %s", temp_file.string(),
                             failure.what());
        std::throw_with_nested(DownloaderError("Could not remove temp file: " +
                                               temp_file.string() + ", possible duplicate song"));
    }
}

// Returns the seconds cut out.
double cut_sponsor_segments(const Downloader& downloader, const DownloaderOptions& settings,
                            const Song& song, const std::string& download_url,
                            const MediaInfo& info, const fs::path& file) {
    // A result of 0 leaves the caller's expected length as it stands: the setting is off, the
    // source is not YouTube, or no segments were found.
    if (!settings.sponsor_block || !is_youtube_source(download_url, info)) return 0;
    std::vector<std::string> categories;
    for (const auto& [key, label] : SPONSOR_BLOCK_CATEGORIES()) categories.emplace_back(key);
    const auto segments = get_sponsor_segments(youtube_video_id(download_url, info), categories);
    if (segments.empty()) return 0;
    pipeline_log().info("Removing %s sponsor segments for %s", segments.size(),
                        song.display_name());
    return remove_sponsor_segments(ffmpeg_program(downloader, settings), file, segments);
}

// The error of a failed conversion: its cause, and where its report is.
FFmpegError conversion_error(const Song& song, const ConversionFailure& failure) {
    std::string text = "Failed to convert " + song.display_name();
    if (!failure.cause.empty()) text += " (" + failure.cause + ")";
    try {
        return FFmpegError(
            text + ", you can find error here: " + write_conversion_report(failure).string());
    } catch (const std::exception& error) {
        // Most likely the same full disk: the cause still reaches the user.
        return FFmpegError(text +
                           "; its error report could not be written either: " + error.what());
    }
}

}  // namespace

// A duplicate that cannot be removed is logged and does not fail the song. fs::remove gives false
// without an error when the file is already gone, as when a list names it twice, so the text for
// that case is supplied here.
void remove_duplicate_files(const std::vector<fs::path>& files) {
    for (const auto& file : files) {
        pipeline_log().info("Removing duplicate file: %s", file.string());
        std::error_code error;
        if (!fs::remove(file, error) || error) {
            pipeline_log().debug(
                "Could not remove duplicate file: %s, error: %s", file.string(),
                error ? error.message() : std::string("No such file or directory"));
        }
    }
}

// Works in stages: settle the link, download and then move or convert under the media lock, then
// cut, tag and check the hidden file, and publish it. A throw before publish leaves any file at
// output as it was. The song is changed in place, so the caller sees the link that was used.
void download_to_output(Downloader& downloader, const DownloaderOptions& settings, Song& song,
                        SongTracker& tracker, const fs::path& output, SongSideWork& side,
                        const std::optional<std::string>& found_url) {
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    std::error_code made;
    fs::create_directories(folder, made);
    // The error code is tested and not the return value, which is also false when the folder
    // already exists.
    if (made) {
        throw DownloaderError("Cannot create the folder " + folder.string() + ": " +
                              made.message() +
                              ". Check the output setting and the permissions on that path.");
    }
    remove_stale_partial_files(folder);

    // The song's own link comes first, then the one an early search found; a new search runs only
    // when both are absent.
    const std::string url = song.download_url ? *song.download_url
                            : found_url       ? *found_url
                                              : downloader.search(song);

    auto provider = downloader.make_download_provider(settings);
    pipeline_log().debug("Downloading %s using %s", song.display_name(), url);
    provider->audio_handler().add_progress_hook(
        [&tracker](const DownloadProgress& data) { tracker.download_progress_hook(data); });

    // Everything up to the rename onto output happens under a hidden name,
    // which goes away on every failure below.
    PartialFile partial(partial_path(output));
    MediaInfo info;
    std::optional<ConversionResult> conversion;
    // How long the finished file must play: what ffmpeg says it wrote, or
    // what the download itself holds.
    std::optional<double> expected_seconds;
    {
        // Songs that resolve to one video share the temp file named after its id. The lock is held
        // until that file has been used and removed, so a second song cannot overwrite or delete
        // it halfway.
        MediaLock lock(media_key(url));
        info = provider->get_download_metadata(url, /*download=*/true);
        if (info.id.empty()) {
            pipeline_log().debug("No download info found for %s, url: %s", song.display_name(),
                                 url);
            throw DownloaderError(std::string(MEDIA_EXTRACTOR_NAME) +
                                  " failed to get metadata for: " + song.name.value_or("") +
                                  " - " + song.artist.value_or(""));
        }
        const fs::path temp_file = temp_file_of(info);
        tracker.notify_download_complete();

        const Delivery delivery =
            plan_delivery(settings.bitrate, temp_file, output, settings.audio_providers, info.abr);
        if (delivery.move) {
            // Measured before the move, which takes the file away from this path.
            expected_seconds = playable_seconds(temp_file);
            move_file_atomically(temp_file, partial.path());
        } else {
            // A failure reported in the result is thrown only after this block, so the temp file
            // is removed and the lock released first.
            conversion = convert(temp_file, partial.path(),
                                 {.ffmpeg = ffmpeg_program(downloader, settings),
                                  .output_format = settings.format,
                                  .bitrate = delivery.bitrate,
                                  .ffmpeg_args = settings.ffmpeg_args,
                                  .progress_handler = [&tracker](int percent) {
                                      tracker.ffmpeg_progress_hook(percent);
                                  }});
            // Milliseconds to seconds: 213500 gives 213.5. Without a duration the length check is
            // skipped.
            if (conversion->duration_ms) expected_seconds = *conversion->duration_ms / 1000.0;
            if (settings.create_skip_file) write_file_atomically(skip_file_of(output), "");
        }
        remove_temp_file(temp_file);
    }

    if (conversion && !conversion->success) {
        throw conversion_error(song, conversion->error.value_or(ConversionFailure{}));
    }

    info.filepath = output;
    if (!song.download_url) song.download_url = url;
    // Before the event, whose song the web clients show with its lyrics.
    side.take_lyrics(song);
    // The tracker holds its own copy, which is renewed before the event hands it to the callback.
    tracker.song = song;
    tracker.notify_conversion_complete();

    const double cut = cut_sponsor_segments(downloader, settings, song, url, info, partial.path());
    // A 213.5 s song with 30 s cut must play 183.5 s. If the cut leaves 0, the length check is
    // skipped, since it ignores an expectation of zero.
    if (expected_seconds) expected_seconds = std::max(0.0, *expected_seconds - cut);

    const CoverArt cover = side.take_cover();
    try {
        embed_metadata(partial.path(), song, settings.id3_separator, settings.skip_album_art,
                       cover);
    } catch (const std::exception& error) {
        std::throw_with_nested(
            MetadataError("Failed to embed metadata to the song: " + std::string(error.what())));
    }
    // Checked after the cut and the tagging, so audio lost in either is noticed too; a throw here
    // comes before the hidden file takes output's name.
    check_playable_length(partial.path(), expected_seconds, song, output);
    partial.publish(output);

    if (settings.generate_lrc) generate_lrc(song, output);
}

// Retags a song that is already on disk, without downloading it. Of the duplicates inside the
// output folder one is kept and the rest are deleted; the kept one is moved into place if its
// extension fits. With no duplicates output itself must exist, since it is copied below.
std::optional<fs::path> retag_present_song(const DownloaderOptions& settings, const Song& song,
                                           SongTracker& tracker, const fs::path& output,
                                           const std::vector<fs::path>& found) {
    const fs::path extension = output.extension();
    std::optional<fs::path> kept;
    const std::vector<fs::path> duplicates = inside_output_folder(found, settings.output);
    if (!duplicates.empty()) {
        // Any duplicate with the output's extension can simply take its place.
        kept = duplicates.front();
        for (const auto& file : duplicates) {
            if (file.extension() == extension) {
                kept = file;
                break;
            }
        }
        std::vector<fs::path> others;
        for (const auto& file : duplicates) {
            // The list can name the kept file twice or under another spelling; comparing paths
            // keeps it from being deleted with the rest.
            if (!same_path(file, *kept)) others.push_back(file);
        }
        // Runs before the move, so a listed file at the output path is gone by the time the kept
        // one takes its place.
        remove_duplicate_files(others);
        if (kept->extension() == extension) {
            fs::path target = output;
            target.replace_extension("." + settings.format);
            if (!same_path(*kept, target)) move_file_atomically(*kept, target);
        }
    }
    // A copy in another format stays where it is and is not tagged. The song still counts as
    // complete for the progress total, but no path is returned.
    if (kept && kept->extension() != extension) {
        pipeline_log().info("Could not move duplicate file: %s, different file extension",
                            kept->string());
        tracker.notify_complete();
        return std::nullopt;
    }

    // Retagged on a copy that replaces the file in one rename, so that a run
    // killed while the tags are written never leaves a damaged file behind.
    {
        remove_stale_partial_files(output.has_parent_path() ? output.parent_path() : fs::path("."));
        PartialFile partial(partial_path(output));
        fs::copy_file(output, partial.path(), fs::copy_options::overwrite_existing);
        embed_metadata(partial.path(), song, "/", settings.skip_album_art);
        partial.publish(output);
    }
    if (kept) {
        // Passed as an argument and not as the format, so a percent sign in a song name is printed
        // as it stands.
        pipeline_log().info("%s", "Updated metadata for " + song.display_name() +
                                      ", moved to new location: " + output.string());
    }
    tracker.notify_complete();
    return output;
}

}  // namespace tunara::detail
