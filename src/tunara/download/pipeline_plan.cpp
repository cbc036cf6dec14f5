// Part of the download unit (downloader.hpp).
#include "tunara/download/detail/pipeline.hpp"

#include "tunara/base/files.hpp"
#include "tunara/base/text.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/url.hpp"
#include "tunara/media/audio_check/audio_check.hpp"
#include "tunara/config/config.hpp"
#include "tunara/formatter/formatter.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <variant>

namespace tunara::detail {
namespace fs = std::filesystem;

// Both pipeline files log through this one logger, under the downloader's name.
Logger& pipeline_log() {
    static Logger& logger = get_logger("tunara.download.downloader");
    return logger;
}

fs::path output_path_of(const Song& song, const DownloaderOptions& settings) {
    return create_file_name(song, settings.output, settings.format,
                            {.restrict = restrict_mode(settings.restrict),
                             .short_ = false,
                             .file_name_length = settings.max_filename_length});
}

// Appends to the whole file name and does not replace the extension: song.mp3 is marked by
// song.mp3.skip, so the mark of one format does not stop another format of the same song.
fs::path skip_file_of(const fs::path& output) {
    return fs::path(fs::absolute(output).native() + ".skip");
}

// Compares spellings only, after making both absolute and folding out "." and ".." parts: neither
// file has to exist, and symbolic links are not followed.
bool same_path(const fs::path& a, const fs::path& b) {
    return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
}

// Gathers copies from two sources: files known for the song's link, and names that differ from
// output in the extension alone. One file can come from both and be listed twice, and the second
// source can yield output itself when its format is scanned.
SongOnDisk find_song_on_disk(const fs::path& output, const std::vector<fs::path>& known_files,
                             bool scan_for_songs, const std::vector<std::string>& scan_formats) {
    SongOnDisk found;
    for (const auto& file : known_files) {
        if (fs::exists(file) && !same_path(file, output)) found.duplicates.push_back(file);
    }
    if (!scan_for_songs) {
        for (const auto& format : scan_formats) {
            fs::path candidate = output;
            candidate.replace_extension("." + format);
            if (fs::exists(candidate)) found.duplicates.push_back(candidate);
        }
    }
    found.present = fs::exists(output) || !found.duplicates.empty();
    return found;
}

// Drops files that lie outside, with a warning for each, so one refused path does not end the
// song. Callers use it before they delete or move duplicates.
std::vector<fs::path> inside_output_folder(const std::vector<fs::path>& files,
                                           const std::string& template_) {
    std::vector<fs::path> inside;
    for (const auto& file : files) {
        try {
            check_inside_output_folder(file, template_);
            inside.push_back(file);
        } catch (const FormatterError& refused) {
            pipeline_log().warning("%s", refused.what());
        }
    }
    return inside;
}

namespace {

// The setting as text; none when it is unset.
std::optional<std::string> bitrate_text(const SettingValue& bitrate) {
    if (const auto* text = std::get_if<std::string>(&bitrate)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&bitrate)) return std::to_string(*number);
    if (const auto* flag = std::get_if<bool>(&bitrate)) return *flag ? "True" : "False";
    return std::nullopt;
}

// Takes the first non-empty v parameter. A link that carries its id in the path gives none, and
// the callers fall back to the whole link or to the extractor's id.
std::optional<std::string> watch_video_id(std::string_view url) {
    const auto link = parse_url(url);
    if (!link || !link->query) return std::nullopt;
    for (const auto& [name, value] : parse_query_string(*link->query)) {
        if (name == "v" && !value.empty()) return value;
    }
    return std::nullopt;
}

}  // namespace

Delivery plan_delivery(const SettingValue& bitrate, const fs::path& temp_file,
                       const fs::path& output, const std::vector<std::string>& audio_providers,
                       std::optional<double> abr) {
    const auto setting = bitrate_text(bitrate);
    const bool automatic = !setting || *setting == "auto";
    const bool disabled = setting && *setting == "disable";
    const bool piped = !audio_providers.empty() && audio_providers.front() == "piped";

    Delivery delivery;
    if ((automatic || disabled) && temp_file.extension() == output.extension() &&
        (!piped || disabled)) {
        delivery.move = true;
        return delivery;
    }
    if (automatic) {
        if (abr && *abr != 0) {
            delivery.bitrate = std::to_string(static_cast<long long>(std::trunc(*abr))) + "k";
        }
    } else if (!disabled) {
        delivery.bitrate = setting;
    }
    return delivery;
}

namespace {

// Takes the first free name of stem + ".txt", stem + "_2.txt" ... in the
// folder by creating it empty; O_EXCL makes the choice safe between threads
// and processes.
fs::path reserve_unique_name(const fs::path& folder, const std::string& stem) {
    for (int n = 1;; ++n) {
        const fs::path name = folder / (stem + (n == 1 ? "" : "_" + std::to_string(n)) + ".txt");
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a taken name is worth another try; going on after a missing folder or a full disk
        // would loop forever.
        if (errno != EEXIST) {
            throw FileError("Cannot write " + name.string() + ": " + std::strerror(errno));
        }
    }
}

// A file shorter than expected by more than this was cut: encoders pad or
// trim a few frames, sponsor cuts land on frame boundaries.
constexpr double LENGTH_SLACK_SECONDS = 0.5;
// Added to the fixed slack: a 200 s song gets 0.5 + 2.0 = 2.5 s, so a file that plays 197.5 s
// still passes.
constexpr double LENGTH_SLACK_SHARE = 0.01;

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace

fs::path write_conversion_report(const ConversionFailure& failure) {
    std::string text;
    for (const auto& [key, value] : error_entries(failure)) {
        text += "### " + key + ":\n" + std::string(trim(value)) + "\n\n";
    }
    const fs::path report =
        reserve_unique_name(fs::absolute(get_errors_path()), "ffmpeg_error_" + local_time_stamp());
    try {
        write_file_atomically(report, text);
    } catch (const FileError&) {
        // Clears the empty placeholder that reserved the name. The error code overload keeps a
        // failed removal from hiding the FileError being rethrown.
        std::error_code ignored;
        fs::remove(report, ignored);
        throw;
    }
    return report;
}

// Throws when the file plays shorter than expected less the slack; a longer file passes. An unset
// or zero expectation, or a length that cannot be read, skips the check and does not fail the
// song.
void check_playable_length(const fs::path& file, std::optional<double> expected_seconds,
                           const Song& song, const fs::path& output) {
    if (!expected_seconds || *expected_seconds <= 0) return;
    const auto seconds = playable_seconds(file);
    if (!seconds) {
        pipeline_log().debug("Cannot tell how long %s plays; its length is not checked",
                             file.string());
        return;
    }
    const double slack = LENGTH_SLACK_SECONDS + *expected_seconds * LENGTH_SLACK_SHARE;
    if (*seconds >= *expected_seconds - slack) return;
    throw DownloaderError("The file made for " + song.display_name() + " plays " +
                          seconds_text(*seconds) + " of " + seconds_text(*expected_seconds) +
                          ": it was cut short while it was written, so it was not saved as " +
                          output.string() +
                          ". Check that the disk has room, then download the song again.");
}

// Links to one video that differ in other parameters share a key: watch?v=X&list=Y and watch?v=X
// both give X.
std::string media_key(std::string_view download_url) {
    if (auto id = watch_video_id(download_url)) return *id;
    return std::string(download_url);
}

namespace {

// The weak pointers leave ownership to the MediaLock objects, so an entry does not keep its mutex
// alive.
struct MediaLocks {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<std::mutex>> locks;
};

MediaLocks& media_locks() {
    static MediaLocks table;
    return table;
}

}  // namespace

// Finds or makes the key's mutex under the table's lock and owns a share of it before waiting, so
// the mutex outlives the wait.
MediaLock::MediaLock(const std::string& key) : key_(key) {
    {
        MediaLocks& table = media_locks();
        std::lock_guard guard(table.mutex);
        auto& slot = table.locks[key_];
        mutex_ = slot.lock();
        if (!mutex_) {
            mutex_ = std::make_shared<std::mutex>();
            slot = mutex_;
        }
    }
    // Taken after the table's lock is released: waiting inside that block would hold up the other
    // keys as well.
    mutex_->lock();
}

MediaLock::~MediaLock() {
    mutex_->unlock();
    MediaLocks& table = media_locks();
    std::lock_guard guard(table.mutex);
    // Given up under the table's lock and before the expired() test, so the entry is erased only
    // when no holder or waiter is left, and no constructor can pick up the mutex in between.
    mutex_.reset();
    if (auto it = table.locks.find(key_); it != table.locks.end() && it->second.expired()) {
        table.locks.erase(it);
    }
}

// The link decides when it is on a known base; otherwise the extractor's record does, by a search
// that ignores case and also matches longer names such as "youtube:tab". Text that is not a JSON
// object counts as not YouTube.
bool is_youtube_source(std::string_view download_url, const MediaInfo& info) {
    if (on_base(download_url, Endpoint::youtube) || on_base(download_url, Endpoint::youtube_music)) {
        return true;
    }
    const auto record = parse_outside_json_or_discarded<nlohmann::json>(info.json);
    if (!record.is_object()) return false;
    for (const char* key : {"extractor_key", "extractor"}) {
        const auto it = record.find(key);
        if (it != record.end() && it->is_string() &&
            ascii_lower(it->get<std::string>()).find("youtube") != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string youtube_video_id(std::string_view download_url, const MediaInfo& info) {
    if (auto id = watch_video_id(download_url)) return *id;
    return info.id;
}

bool same_search_inputs(const Song& a, const Song& b, const DownloaderOptions& settings) {
    // A custom query may draw on other fields than those below, so the songs must match in full.
    if (settings.search_query && !settings.search_query->empty()) return a == b;
    // What the providers' queries and the scoring of their results read.
    return a.name == b.name && a.artists == b.artists && a.artist == b.artist && a.isrc == b.isrc &&
           a.duration == b.duration && a.explicit_ == b.explicit_ && a.album_name == b.album_name;
}

}  // namespace tunara::detail
