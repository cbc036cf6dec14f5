// Resolves a Spotify link into songs, prints the download link of each song
// that some audio source has, and downloads the first song into a folder.
//
//   resolve_and_download CLIENT_ID CLIENT_SECRET LINK FOLDER
//
// Standard output: one link per line, then "Downloaded: <file>" (or "Not
// downloaded: <song>"). Exit status 1 when nothing was downloaded, 2 for
// wrong arguments.

#include <tunara/facade/tunara.hpp>

#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " CLIENT_ID CLIENT_SECRET LINK FOLDER\n";
        return 2;
    }
    const std::string folder = argv[4];
    try {
        tunara::Tunara tunara(argv[1], argv[2], /*user_auth=*/false, /*cache_path=*/"",
                              /*no_cache=*/true, /*headless=*/true,
                              tunara::DownloaderOptionalOptions{
                                  {"output", folder + "/{artists} - {title}.{output-ext}"},
                                  {"lyrics_providers", std::vector<std::string>{"synced"}},
                                  {"threads", std::int64_t{2}}});

        const std::vector<tunara::Song> songs = tunara.search({argv[3]});
        for (const std::string& link : tunara.get_download_urls(songs)) {
            std::cout << link << '\n';
        }
        if (songs.empty()) {
            std::cerr << "The link names no songs.\n";
            return 1;
        }
        const tunara::DownloadResult result = tunara.download(songs.front());
        if (!result.path) {
            std::cout << "Not downloaded: " << result.song.display_name() << '\n';
            return 1;
        }
        std::cout << "Downloaded: " << result.path->string() << '\n';
    } catch (const tunara::TunaraError& error) {
        std::cerr << error.type_name() << ": " << error.what() << '\n';
        return 1;
    }
    return 0;
}
