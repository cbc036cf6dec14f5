/*
 * Ties each target's name to its function, for the replay tests, which run the whole table, and
 * for the fuzzer program, which looks up one name. A name also serves as corpus folder and as
 * GoogleTest parameter name, so it must be unique and hold only letters, digits and underscores.
 */
#include "fuzz_targets.hpp"

namespace tunara {

const std::vector<FuzzTarget>& fuzz_targets() {
    static const std::vector<FuzzTarget> targets = {
        {"save_file", fuzz_save_file},
        {"sync_file", fuzz_sync_file},
        {"config_file", fuzz_config_file},
        {"archive_file", fuzz_archive_file},
        {"spotify_cache_file", fuzz_spotify_cache_file},
        {"spotify_token_cache", fuzz_spotify_token_cache},
        {"spotify_answers", fuzz_spotify_answers},
        {"spotify_accounts", fuzz_spotify_accounts},
        {"ytmusic_answers", fuzz_ytmusic_answers},
        {"youtube_search", fuzz_youtube_search},
        {"piped_answers", fuzz_piped_answers},
        {"soundcloud_answers", fuzz_soundcloud_answers},
        {"bandcamp_answers", fuzz_bandcamp_answers},
        {"genius_answers", fuzz_genius_answers},
        {"lyrics_pages", fuzz_lyrics_pages},
        {"synced_lyrics_answer", fuzz_synced_lyrics_answer},
        {"sponsorblock_answer", fuzz_sponsorblock_answer},
        {"github_answers", fuzz_github_answers},
        {"m3u_files", fuzz_m3u_files},
        {"lrc_lyrics", fuzz_lrc_lyrics},
        {"templates", fuzz_templates},
        {"links", fuzz_links},
        {"web_requests", fuzz_web_requests},
        {"tag_reader", fuzz_tag_reader},
        {"audio_check", fuzz_audio_check},
    };
    return targets;
}

const FuzzTarget* find_fuzz_target(std::string_view name) {
    // Iterates by reference because the address of an element is returned; it stays valid since
    // the table is static and const. Names must match exactly.
    for (const auto& target : fuzz_targets()) {
        if (target.name == name) return &target;
    }
    return nullptr;
}

}  // namespace tunara
