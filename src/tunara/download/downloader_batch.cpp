// Part of the download unit (downloader.hpp): the batch driver.
#include "tunara/download/detail/batch_side_files.hpp"
#include "tunara/download/detail/job.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/search/search.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <set>
#include <unordered_map>

namespace tunara {
namespace {

Logger& log() {
    static Logger& logger = get_logger("tunara.download.downloader");
    return logger;
}

// Appends the tracks of the songs' albums to the caller's list, then gives
// the batch without repeats: each URL at the place where it first appears,
// with the record of its last appearance.
std::vector<Song> expand_albums(std::vector<Song>& songs) {
    std::vector<std::string> albums;
    std::set<std::string> seen;
    for (const Song& song : songs) {
        // The set lets each album id through once, so the albums are fetched in the order they
        // first appear. Songs with a missing or empty album id add no album.
        if (song.album_id && !song.album_id->empty() && seen.insert(*song.album_id).second) {
            albums.push_back(*song.album_id);
        }
    }
    log().info("Fetching %d album%s", albums.size(), albums.size() > 1 ? "s" : "");
    std::vector<Song> tracks = songs_from_albums(albums);
    // The tracks go behind the songs the caller passed in. When both lists hold the same URL, the
    // loop below therefore keeps the song's place but takes the album track's record.
    songs.insert(songs.end(), std::make_move_iterator(tracks.begin()),
                 std::make_move_iterator(tracks.end()));

    std::vector<Song> unique;
    std::unordered_map<std::string, std::size_t> position;
    for (const Song& song : songs) {
        // Without a URL there is nothing to compare, so such songs are all kept, even when they
        // look alike.
        if (!song.url) {
            unique.push_back(song);
            continue;
        }
        // For the URLs a, b, a the map holds a at 0 and b at 1. The third song is not inserted and
        // overwrites unique[0], which leaves two entries with the newer record of a in front.
        const auto [it, inserted] = position.try_emplace(*song.url, unique.size());
        if (inserted) {
            unique.push_back(song);
        } else {
            unique[it->second] = song;
        }
    }
    return unique;
}

// A link like those the first audio provider finds, for the extraction
// children started ahead; none for a provider whose downloads start no
// child of their own per link.
std::optional<std::string> sample_download_link(const DownloaderOptions& settings) {
    const std::string first =
        settings.audio_providers.empty() ? "youtube-music" : settings.audio_providers.front();
    if (first == "youtube-music") return youtube_music_watch_url("0");
    if (first == "youtube") return youtube_watch_url("0");
    if (first == "soundcloud") return endpoint_url(Endpoint::soundcloud, "/0");
    return std::nullopt;
}

// The batch's part in the downloader's extraction reserve, for its length.
class ReserveBatch {
public:
    ReserveBatch(std::shared_ptr<ExtractionReserve> reserve, std::size_t downloads)
        : reserve_(std::move(reserve)) {
        if (reserve_) reserve_->begin_batch(downloads);
    }
    ~ReserveBatch() {
        if (reserve_) reserve_->end_batch();
    }
    ReserveBatch(const ReserveBatch&) = delete;
    ReserveBatch& operator=(const ReserveBatch&) = delete;

private:
    std::shared_ptr<ExtractionReserve> reserve_;
};

}  // namespace

DownloadResult Downloader::download_song(const Song& song, const DownloadJob& job) {
    std::vector<Song> songs{song};
    std::vector<DownloadResult> results = download_multiple_songs(songs, job);
    if (results.empty()) return DownloadResult{song};
    return std::move(results.front());
}

std::vector<DownloadResult> Downloader::download_multiple_songs(std::vector<Song>& songs,
                                                                const DownloadJob& options) {
    // Whoever lets go of the downloader meanwhile, the batch keeps it.
    const auto self = shared_from_this();
    const auto job = start_job(options);
    const DownloaderOptions& settings = *job->settings;
    wait_ready();
    wait_search_check();
    std::vector<Song> batch = settings.fetch_albums ? expand_albums(songs) : songs;
    log().debug("Downloading %d songs", batch.size());

    GuardedArchive& archive = setup_->archive;
    if (settings.archive) {
        {
            const std::lock_guard lock(archive.mutex);
            std::erase_if(batch, [&](const Song& song) {
                return song.url && archive.archive.contains(*song.url);
            });
        }
        log().debug("Filtered %d songs with archive", batch.size());
    }

    job->progress->set_song_count(static_cast<int>(batch.size()));

    // The first songs' children start now, while their searches run.
    const ReserveBatch reserve_batch(extraction_reserve_, batch.size());
    if (!batch.empty()) {
        if (const auto link = sample_download_link(settings)) {
            try {
                make_download_provider(settings)->audio_handler().prepare_downloads(*link);
            } catch (const std::exception& error) {
                // Each download starts its own child then, and says what fails.
                log().debug("No extraction children started ahead: %s", error.what());
            }
        }
    }

    std::vector<DownloadResult> results(batch.size());
    std::exception_ptr escaped;
    // The downloader's own loop serves one batch at a time; a batch of
    // another thread meanwhile gets a loop of its own.
    std::unique_lock<std::mutex> own_loop(loop_mutex_, std::try_to_lock);
    const auto loop = own_loop.owns_lock() ? loop_ : std::make_shared<boost::asio::io_context>();
    loop->restart();
    for (std::size_t index = 0; index < batch.size(); ++index) {
        boost::asio::co_spawn(
            *loop,
            [&self, &batch, &results, &job, index]() -> boost::asio::awaitable<void> {
                results[index] = co_await run_on_pool(self, job, batch[index]);
            },
            [&job, &escaped](std::exception_ptr error) {
                if (error && !escaped) {
                    escaped = error;
                    job->failed.store(true);
                }
            });
    }
    loop->run();
    if (escaped) std::rethrow_exception(escaped);
    if (job->stopped()) throw BatchCancelled("The download was cancelled.");

    const std::vector<std::string> error_lines = errors();
    if (settings.print_errors) {
        for (const auto& line : error_lines) log().error("%s", line);
    }

    detail::write_batch_side_files(settings, results, error_lines, archive);
    return results;
}

}  // namespace tunara
