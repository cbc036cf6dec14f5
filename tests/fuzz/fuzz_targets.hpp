#pragma once
// The fuzz targets: one function over bytes per reader of outside input (or
// per set of readers of one service), built into a libFuzzer program each
// by the fuzz build (scripts/fuzz) and into the test suite, which replays
// every seed of tests/fuzz/corpus/<name>/ and every case of
// tests/fuzz/regressions/<name>/ through them.
//
// A target hands the bytes to the readers and returns 0. The errors a
// reader is meant to give for bad input (the program's own TunaraError
// kinds) are caught; anything else gets out, a failed check aborts, and
// the sanitizers stop the program on a memory fault or undefined
// behaviour: each of these is a fault of the reader. Targets never reach the
// network, never start child programs and write files only in the folder
// of fuzz_folder().

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tunara {

using FuzzFunction = int (*)(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
    std::string_view name;  // the folder name under corpus/ and regressions/
    FuzzFunction run;
};

// Every target, in the order of the list below.
const std::vector<FuzzTarget>& fuzz_targets();
// The target of that name, or nullptr.
const FuzzTarget* find_fuzz_target(std::string_view name);

// ---- files the program or the user wrote
int fuzz_save_file(const std::uint8_t* data, std::size_t size);
int fuzz_sync_file(const std::uint8_t* data, std::size_t size);
int fuzz_config_file(const std::uint8_t* data, std::size_t size);
int fuzz_archive_file(const std::uint8_t* data, std::size_t size);
int fuzz_spotify_cache_file(const std::uint8_t* data, std::size_t size);
int fuzz_spotify_token_cache(const std::uint8_t* data, std::size_t size);

// ---- answers of remote services
int fuzz_spotify_answers(const std::uint8_t* data, std::size_t size);
int fuzz_spotify_accounts(const std::uint8_t* data, std::size_t size);
int fuzz_ytmusic_answers(const std::uint8_t* data, std::size_t size);
int fuzz_youtube_search(const std::uint8_t* data, std::size_t size);
int fuzz_piped_answers(const std::uint8_t* data, std::size_t size);
int fuzz_soundcloud_answers(const std::uint8_t* data, std::size_t size);
int fuzz_bandcamp_answers(const std::uint8_t* data, std::size_t size);
int fuzz_genius_answers(const std::uint8_t* data, std::size_t size);
int fuzz_lyrics_pages(const std::uint8_t* data, std::size_t size);
int fuzz_synced_lyrics_answer(const std::uint8_t* data, std::size_t size);
int fuzz_sponsorblock_answer(const std::uint8_t* data, std::size_t size);
int fuzz_github_answers(const std::uint8_t* data, std::size_t size);

// ---- texts that become files, names and links
int fuzz_m3u_files(const std::uint8_t* data, std::size_t size);
int fuzz_lrc_lyrics(const std::uint8_t* data, std::size_t size);
int fuzz_templates(const std::uint8_t* data, std::size_t size);
int fuzz_links(const std::uint8_t* data, std::size_t size);

// ---- requests of the web API
int fuzz_web_requests(const std::uint8_t* data, std::size_t size);

// ---- audio files
int fuzz_tag_reader(const std::uint8_t* data, std::size_t size);
int fuzz_audio_check(const std::uint8_t* data, std::size_t size);

}  // namespace tunara
