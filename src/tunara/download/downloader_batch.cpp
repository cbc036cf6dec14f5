// Part of the download unit (downloader.hpp): the batch driver.
#include "tunara/download/detail/batch_side_files.hpp"
#include "tunara/download/downloader.hpp"
#include "tunara/utils/logging/logging.hpp"
#include "tunara/utils/search/search.hpp"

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
        if (song.album_id && !song.album_id->empty() && seen.insert(*song.album_id).second) {
            albums.push_back(*song.album_id);
        }
    }
    log().info("Fetching %d album%s", albums.size(), albums.size() > 1 ? "s" : "");
    std::vector<Song> tracks = songs_from_albums(albums);
    songs.insert(songs.end(), std::make_move_iterator(tracks.begin()),
                 std::make_move_iterator(tracks.end()));

    std::vector<Song> unique;
    std::unordered_map<std::string, std::size_t> position;
    for (const Song& song : songs) {
        if (!song.url) {
            unique.push_back(song);
            continue;
        }
        const auto [it, inserted] = position.try_emplace(*song.url, unique.size());
        if (inserted) {
            unique.push_back(song);
        } else {
            unique[it->second] = song;
        }
    }
    return unique;
}

}  // namespace

DownloadResult Downloader::download_song(const Song& song) {
    progress_handler_->set_song_count(1);
    std::vector<Song> songs{song};
    std::vector<DownloadResult> results = download_multiple_songs(songs);
    if (results.empty()) return DownloadResult{song};
    return std::move(results.front());
}

std::vector<DownloadResult> Downloader::download_multiple_songs(std::vector<Song>& songs) {
    std::vector<Song> batch = settings_.fetch_albums ? expand_albums(songs) : songs;
    log().debug("Downloading %d songs", batch.size());

    if (settings_.archive) {
        std::erase_if(batch, [&](const Song& song) {
            return song.url && url_archive_.contains(*song.url);
        });
        log().debug("Filtered %d songs with archive", batch.size());
    }

    progress_handler_->set_song_count(static_cast<int>(batch.size()));

    std::vector<DownloadResult> results(batch.size());
    std::exception_ptr escaped;
    batch_failed_.store(false);
    loop_->restart();
    for (std::size_t index = 0; index < batch.size(); ++index) {
        boost::asio::co_spawn(
            *loop_,
            [this, &batch, &results, index]() -> boost::asio::awaitable<void> {
                results[index] = co_await pool_download(batch[index]);
            },
            [this, &escaped](std::exception_ptr error) {
                if (error && !escaped) {
                    escaped = error;
                    batch_failed_.store(true);
                }
            });
    }
    loop_->run();
    if (escaped) std::rethrow_exception(escaped);
    if (cancelled()) throw BatchCancelled("The download was cancelled.");

    const std::vector<std::string> error_lines = errors();
    if (settings_.print_errors) {
        for (const auto& line : error_lines) log().error("%s", line);
    }

    detail::write_batch_side_files(settings_, results, error_lines, url_archive_);
    return results;
}

}  // namespace tunara
