// Texts that become file names, playlist lines, lyric files and links:
// templates and song values from the user or a remote service.
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/url.hpp"
#include "tunara/providers/audio/piped.hpp"
#include "tunara/providers/audio/soundcloud.hpp"
#include "tunara/types/song_json.hpp"
#include "tunara/formatter/formatter.hpp"
#include "tunara/output/lrc.hpp"
#include "tunara/output/m3u.hpp"
#include "tunara/media/metadata/detail/tag_values.hpp"
#include "tunara/services/spotify/spotify.hpp"
#include "tunara/services/spotify/spotify_auth.hpp"
#include "tunara/services/spotify/spotify_links.hpp"
#include "tunara/services/synced_lyrics/lrc_text.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr std::size_t MAX_SONGS = 50;

// Songs from a list of value objects, each taken however incomplete (as
// songs of a listing are).
std::vector<Song> songs_of(std::string_view text) {
    const json list = parse_outside_json_or_discarded<json>(text);
    std::vector<Song> songs;
    if (!list.is_array()) return songs;
    for (const auto& values : list) {
        if (songs.size() == MAX_SONGS) break;
        songs.push_back(from_missing_data(values));
    }
    return songs;
}

template <class Call>
void allowing_refusal(Call&& call) {
    try {
        call();
    } catch (const TunaraError&) {}
}

}  // namespace

// Line 1: the M3U file-name pattern; line 2: the entry template; then a
// list of song values.
int fuzz_m3u_files(const std::uint8_t* data, std::size_t size) {
    const auto [pattern, rest] = split_first_line(fuzz_text(data, size));
    const auto lines = split_first_line(rest);
    const std::string_view entry_template = lines.first;
    const std::vector<Song> songs = songs_of(lines.second);
    for (const auto& options :
         {M3UOptions{}, M3UOptions{.restrict = "strict",
                        .short_ = true,
                        .detect_formats = std::vector<std::string>{"flac", "mp3"}}}) {
        allowing_refusal([&] { (void)create_m3u_content(songs, entry_template, "mp3", options); });
    }
    // The playlists are written below the fuzz folder, so names that climb
    // out of it are left to the tests of the path builders.
    if (pattern.starts_with('/') || pattern.find("..") != std::string_view::npos) return 0;
    for (const auto& song : songs) {
        if (song.list_name && song.list_name->find("..") != std::string::npos) return 0;
    }
    const fs::path folder = fuzz_folder() / "m3u";
    const std::string file_name(pattern);
    fs::create_directories(folder);
    allowing_refusal(
        [&] { gen_m3u_files(songs, (folder / file_name).string(), entry_template, "mp3"); });
    return 0;
}

int fuzz_lrc_lyrics(const std::uint8_t* data, std::size_t size) {
    const std::string_view lyrics = fuzz_text(data, size);
    (void)remomve_lrc(lyrics);
    (void)has_translation_layer(lyrics);
    (void)detail::is_synced_lyrics(lyrics);
    (void)detail::synced_entries(lyrics);
    allowing_refusal([&] { save_lrc_file(fuzz_folder() / "lyrics.lrc", lyrics); });
    return 0;
}

// Line 1: a template; then the values of a song.
int fuzz_templates(const std::uint8_t* data, std::size_t size) {
    const auto lines = split_first_line(fuzz_text(data, size));
    const std::string_view template_text = lines.first;
    const json values = parse_outside_json_or_discarded<json>(lines.second);
    const Song song = from_missing_data(values.is_object() ? values : json::object());
    fuzz_check(from_dict(song_to_json(song)) == song, "a song changes in its dictionary form");

    for (const bool sanitize : {false, true}) {
        for (const bool short_form : {false, true}) {
            allowing_refusal([&] {
                (void)format_query(
                    song, template_text,
                    {.santitize = sanitize, .file_extension = "mp3", .short_ = short_form});
            });
        }
    }
    allowing_refusal([&] { (void)create_search_query(song, template_text); });
    for (const auto& restrict : {std::optional<std::string>{}, std::optional<std::string>{"strict"},
                                 std::optional<std::string>{"ascii"}}) {
        for (const int length : {0, 24}) {
            allowing_refusal([&] {
                (void)create_file_name(song, template_text, "mp3",
                                       {.restrict = restrict, .file_name_length = length});
            });
        }
    }
    const std::string text(template_text);
    (void)create_path_object(text);
    (void)restrict_filename(fs::path(text), true);
    (void)restrict_filename(fs::path(text), false);
    (void)smart_split(text, 40);
    (void)sanitize_string(text);
    (void)slugify(text);
    (void)ratio(text, song.name.value_or(""));
    // Both sides long, so that the LCS needs several words per row.
    (void)ratio(std::string_view(text).substr(0, text.size() / 2),
                std::string_view(text).substr(text.size() / 2));
    (void)parse_duration(template_text);
    allowing_refusal([&] { (void)args_to_extractor_options(template_text); });
    return 0;
}

// Links and the texts users give for them.
int fuzz_links(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    (void)parse_url(text);
    (void)redact_url(text);
    (void)url_decode(text, true);
    fuzz_check(url_decode(url_encode(text)) == text, "a decoded encoding differs from the text");
    const UrlParams params = parse_query_string(text);
    fuzz_check(parse_query_string(build_query(params)) == params,
               "a query string built from its pairs gives other pairs");
    (void)append_query(text, params);
    (void)join_url(text, text);
    (void)rebase_url(Endpoint::genius, text);
    (void)rebase_url(Endpoint::youtube_music, text);
    for (const std::string_view kind : {"track", "album", "artist", "playlist", "user"}) {
        try {
            (void)spotify_id(text, kind);
        } catch (const SpotifyError&) {}
    }
    (void)parse_login_answer(text);
    (void)piped_video_id(text);
    (void)soundcloud_second_term(text);
    return 0;
}

}  // namespace tunara
