#pragma once
// The pieces of Downloader::search_and_download: what is on disk for a song,
// how a download reaches its output path, the conversion report and the lock
// that keeps two songs of one source apart. Internal to the download unit.

#include "tunara/download/downloader.hpp"
#include "tunara/providers/audio/media_extractor.hpp"
#include "tunara/config/options.hpp"
#include "tunara/types/song.hpp"
#include "tunara/media/ffmpeg/ffmpeg.hpp"
#include "tunara/log/logging.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara::detail {

Logger& pipeline_log();

// The output path of a song under the downloader's naming settings.
std::filesystem::path output_path_of(const Song& song, const DownloaderOptions& settings);

// The marker whose presence makes later runs leave a song alone: the
// absolute output path followed by ".skip".
std::filesystem::path skip_file_of(const std::filesystem::path& output);

struct SongOnDisk {
    // Other files that hold the song, in the order the checks find them.
    std::vector<std::filesystem::path> duplicates;
    bool present = false;
};

// The song's known files that exist elsewhere than at output; then, unless
// the known-songs scan ran, output under each scan format's extension that
// exists (output itself among them when its format is scanned).
SongOnDisk find_song_on_disk(const std::filesystem::path& output,
                             const std::vector<std::filesystem::path>& known_files,
                             bool scan_for_songs, const std::vector<std::string>& scan_formats);

// The files that lie inside the output template's fixed folder; each of the
// others is named in a warning and left alone.
std::vector<std::filesystem::path> inside_output_folder(
    const std::vector<std::filesystem::path>& files, const std::string& template_);

// Deletes each file after the line "Removing duplicate file: %s"; one that
// cannot be deleted is named in a debug line and left.
void remove_duplicate_files(const std::vector<std::filesystem::path>& files);

// Whether two paths name the same file, compared as absolute paths.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// How a downloaded file becomes the output file.
struct Delivery {
    bool move = false;                     // no conversion: the file is moved
    std::optional<std::string> bitrate{};  // for the conversion; none: no bitrate option
};

// Moved when the bitrate is automatic ("auto", "disable" or unset), the
// extensions agree and the source is not Piped (whose streams need
// re-encoding unless the bitrate is "disable"). Otherwise converted with the
// setting's bitrate, or for an automatic one the source's average bitrate
// ("129k" for 129.5). Without a known average bitrate no bitrate option is
// passed: ffmpeg refuses "-b:a copy", and its encoder default is what
// "copy" meant.
Delivery plan_delivery(const SettingValue& bitrate, const std::filesystem::path& temp_file,
                       const std::filesystem::path& output,
                       const std::vector<std::string>& audio_providers, std::optional<double> abr);

// Writes the report of a failed conversion into the errors folder and
// returns its absolute path: "### key:" sections in report order. Reports
// are named by the second; one that would take an existing name gets "_2",
// "_3" ... instead, so that each failure keeps a report of its own. Fails
// with FileError.
std::filesystem::path write_conversion_report(const ConversionFailure& failure);

// Fails with DownloaderError when the finished file plays clearly shorter
// than the expected seconds (it was cut while it was written); passes a
// file whose length cannot be read, and any file when nothing is expected.
void check_playable_length(const std::filesystem::path& file,
                           std::optional<double> expected_seconds, const Song& song,
                           const std::filesystem::path& output);

// What identifies a source's media across its links: the "v" parameter of a
// watch link (the same video on YouTube and YouTube Music), else the link.
std::string media_key(std::string_view download_url);

// Holds the process-wide lock of one media key. Songs that resolve to the
// same source share one temporary file, so only one of them at a time may
// download it, move it away and delete it. Downloaders of different web
// sessions share the temporary folder too, hence one table per process.
class MediaLock {
public:
    explicit MediaLock(const std::string& key);
    ~MediaLock();
    MediaLock(const MediaLock&) = delete;
    MediaLock& operator=(const MediaLock&) = delete;

private:
    std::string key_;
    std::shared_ptr<std::mutex> mutex_;
};

// Whether sponsor segments can exist for the download: its link is on the
// YouTube or YouTube Music base, or the record names a YouTube extractor.
bool is_youtube_source(std::string_view download_url, const MediaInfo& info);

// The video id for the sponsor-segment lookup.
std::string youtube_video_id(std::string_view download_url, const MediaInfo& info);

// Metadata mode for a present song: keeps one file (moved to output when it
// has output's extension), deletes the other duplicates and retags output.
// Returns output, or none when the kept file has another extension.
std::optional<std::filesystem::path> retag_present_song(
    const DownloaderOptions& settings, const Song& song, SongTracker& tracker,
    const std::filesystem::path& output, const std::vector<std::filesystem::path>& duplicates);

class SongSideWork;

// Steps from folder creation to the tagged file at output, for a song that
// has to be downloaded, under the job's settings. Fills in the song's
// download_url, and its lyrics from the side work, which is taken once the
// file is converted (lyrics) and tagged (cover). A song without a
// download_url is searched for, unless found_url has the link already.
void download_to_output(Downloader& downloader, const DownloaderOptions& settings, Song& song,
                        SongTracker& tracker, const std::filesystem::path& output,
                        SongSideWork& side, const std::optional<std::string>& found_url = {});

// Whether the audio search of one song comes to the same result as that of
// the other: every field the search and the scoring read is the same. With a
// search-query template, which may read any field, only equal songs do.
bool same_search_inputs(const Song& a, const Song& b, const DownloaderOptions& settings);

}  // namespace tunara::detail
