// The answers of the audio sources, read into results and scored against a
// song as the search for a recording does.
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

#include "tunara/base/json_parse.hpp"
#include "tunara/providers/audio/detail/source_answers.hpp"
#include "tunara/providers/audio/piped.hpp"
#include "tunara/providers/audio/youtube.hpp"
#include "tunara/providers/audio/ytmusic.hpp"
#include "tunara/matching/matching.hpp"
#include "tunara/services/ytmusic/detail/ytmusic_parse.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace tunara {
namespace {

const std::string SEARCH_TERM = "Wren Halloway - Harbor Lights";

void score(const std::vector<Result>& results) {
    const ResultScores scores = order_results(results, fuzz_song());
    (void)get_best_matches(scores, 8);
}

}  // namespace

// Every reader of the YouTube Music client takes every answer: the service
// sends one layout where another was asked for often enough.
int fuzz_ytmusic_answers(const std::uint8_t* data, std::size_t size) {
    using ytmusic::Json;
    const std::string_view text = fuzz_text(data, size);
    (void)ytmusic::find_album_browse_id(text);
    Json answer;
    try {
        answer = parse_outside_json<Json>(text);
    } catch (const nlohmann::json::exception&) {
        return 0;  // the client refuses such an answer before reading it
    }
    const auto read = [&](auto&& reader) {
        try {
            reader();
        } catch (const TunaraError&) {}
    };
    read([&] {
        score(ytmusic_results(ytmusic::parse_search(answer, std::nullopt).results, SEARCH_TERM));
    });
    read([&] {
        score(ytmusic_results(ytmusic::parse_search(answer, "song").results, SEARCH_TERM));
    });
    read([&] { (void)ytmusic::parse_search(answer, "video"); });
    read([&] { (void)ytmusic::parse_search_continuation(answer, "song"); });
    read([&] { (void)ytmusic::parse_album(answer, "MPREb_fuzz"); });
    read([&] {
        std::optional<std::string> continuation;
        (void)ytmusic::parse_playlist(answer, "PLfuzz", continuation);
    });
    read([&] { (void)ytmusic::parse_playlist_continuation(answer); });
    read([&] { (void)ytmusic::parse_player(answer, "fuzzvideo01"); });
    return 0;
}

int fuzz_youtube_search(const std::uint8_t* data, std::size_t size) {
    try {
        score(youtube_results(fuzz_text(data, size), SEARCH_TERM));
    } catch (const TunaraError&) {}
    return 0;
}

// A Piped instance's search and streams answers; the record made of the
// latter goes to the media-extraction program, so it must be JSON.
int fuzz_piped_answers(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    for (const std::string filter : {"music_songs", "music_videos"}) {
        try {
            score(piped_search_results(text, SEARCH_TERM, filter));
        } catch (const TunaraError&) {}
    }
    try {
        const std::string record =
            piped_info_record(text, "fuzzvideo01", "https://piped.video/watch?v=fuzzvideo01");
        fuzz_check(nlohmann::json::accept(record), "the record for the extractor is no JSON");
    } catch (const TunaraError&) {}
    return 0;
}

// The API's answers, the start page and the scripts it links to.
int fuzz_soundcloud_answers(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    (void)detail::soundcloud_script_links(text);
    (void)detail::soundcloud_client_id_in(text);
    try {
        (void)detail::soundcloud_search_page(text);
    } catch (const TunaraError&) {}
    try {
        (void)detail::soundcloud_first_album_title(text);
    } catch (const TunaraError&) {}
    return 0;
}

int fuzz_bandcamp_answers(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz_text(data, size);
    try {
        (void)detail::bandcamp_search_hits(text);
    } catch (const TunaraError&) {}
    try {
        const BandCampTrack track = detail::bandcamp_track_details(text);
        (void)detail::bandcamp_track_lyrics(text, track.track_id);
    } catch (const TunaraError&) {}
    return 0;
}

}  // namespace tunara
