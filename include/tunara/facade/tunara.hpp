#pragma once
// tunara for other programs: resolve queries into songs, find their audio,
// download them, with the same behaviour as the console operations.
//
//   #include <tunara/facade/tunara.hpp>
//
//   tunara::Tunara tunara(client_id, client_secret);
//   const std::vector<tunara::Song> songs =
//       tunara.search({"https://open.spotify.com/playlist/..."});
//   for (const std::string& link : tunara.get_download_urls(songs)) ...;
//   const tunara::DownloadResult result = tunara.download(songs.front());
//   if (result.path) ...;  // the finished, tagged audio file
//
// Settings: downloader_settings is a complete DownloaderOptions record or a
// partial set given by name; every missing key takes its built-in default
// (DOWNLOADER_OPTIONS(), tunara/config/defaults.hpp):
//
//   tunara::Tunara tunara(id, secret, false, "", false, false,
//                         tunara::DownloaderOptionalOptions{
//                             {"output", std::string("/music/{artists} - {title}.{output-ext}")},
//                             {"format", std::string("flac")},
//                             {"threads", std::int64_t{2}}});
//
// One per process: the Spotify client behind it is process-wide and made
// once, by the first Tunara; it outlives that Tunara. A second Tunara fails
// with SpotifyError "A spotify client has already been initialized", before
// it makes anything else.
//
// Errors: SpotifyError (a refused login, an answer the Web API would not
// give), DownloaderError (settings the downloader cannot use, no ffmpeg),
// ConfigError (a setting of the wrong type), QueryError (a query that names
// nothing). A song that fails in get_download_urls, download or
// download_songs does not raise: it is logged and comes back without a link
// or a file.
//
// Threads: search and get_download_urls block until their workers (at most
// the `threads` setting at a time) are done; download and download_songs run
// the event loop on the calling thread until the songs are done.

#include "tunara/config/defaults.hpp"
#include "tunara/config/options.hpp"
#include "tunara/download/download_result.hpp"
#include "tunara/errors.hpp"
#include "tunara/export.hpp"
#include "tunara/facade/event_loop.hpp"
#include "tunara/search/query_error.hpp"
#include "tunara/services/spotify/spotify_error.hpp"
#include "tunara/types/song.hpp"
#include "tunara/version.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tunara {

class Downloader;

// The downloader's settings: a complete record, or a partial set by name.
using DownloaderSettings = std::variant<DownloaderOptionalOptions, DownloaderOptions>;

class TUNARA_API Tunara {
public:
    // Makes the process-wide Spotify client (an application login, or a
    // user login with user_auth; cache_path names the token cache, empty
    // for the default one; no_cache keeps the token and the answers in
    // memory only; headless opens no browser for a user login), then the
    // downloader with these settings, running its downloads on `loop` (a
    // loop of its own when none is given).
    Tunara(const std::string& client_id, const std::string& client_secret, bool user_auth = false,
           const std::string& cache_path = "", bool no_cache = false, bool headless = false,
           const DownloaderSettings& downloader_settings = {},
           const std::optional<EventLoop>& loop = std::nullopt);
    ~Tunara();
    Tunara(const Tunara&) = delete;
    Tunara& operator=(const Tunara&) = delete;
    Tunara(Tunara&&) noexcept;
    Tunara& operator=(Tunara&&) noexcept;

    // The songs the query texts stand for (links, searches, save files,
    // the user's library), fully looked up, in the order their lookups
    // finished. Songs whose lookup failed are logged and left out.
    [[nodiscard]] std::vector<Song> search(const std::vector<std::string>& query);

    // The download link of every song that some audio provider finds, in
    // the order the searches finished: the list may be shorter than the
    // songs, and its positions do not match theirs. A song whose search
    // fails is logged ("<the song as JSON> generated an exception: ...").
    [[nodiscard]] std::vector<std::string> get_download_urls(const std::vector<Song>& songs);

    // Downloads one song: the song as processed, and its file (none when
    // the download failed).
    DownloadResult download(const Song& song);

    // Downloads every song, at most `threads` at once, and writes the side
    // files the settings ask for (archive, M3U, save file, errors file).
    // One result per song processed, in the order of the songs.
    std::vector<DownloadResult> download_songs(const std::vector<Song>& songs);

    // The settings after the merge with the defaults.
    [[nodiscard]] const DownloaderOptions& settings() const;

    // The downloader behind the facade, for code built with the library's
    // own headers.
    [[nodiscard]] Downloader& downloader() { return *downloader_; }

private:
    std::shared_ptr<Downloader> downloader_;
};

}  // namespace tunara
