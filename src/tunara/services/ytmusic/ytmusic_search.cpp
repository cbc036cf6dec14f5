// Part of the YouTube Music client unit (ytmusic_client.hpp).
// Reading search answers: shelves of result rows, the top-result card and
// continuation pages.

#include "tunara/services/ytmusic/detail/ytmusic_parse.hpp"

#include <nlohmann/json.hpp>

namespace tunara::ytmusic {
namespace {

// Turns search answers into flat result records. parse_search walks the sections of an answer,
// sending shelves through add_rows and parse_row and the card through parse_card, and both paths
// fill artists, album, duration, views and year in fill_from_runs. parse_search_continuation reads
// a further page in the same way. The result type steers the reading: when given, it labels the
// rows, and when absent, each row's type is read from its recording and no continuation token is
// handed on. Nothing is kept between calls.
std::string type_of_recording(const std::optional<std::string>& video_type) {
    if (video_type == "MUSIC_VIDEO_TYPE_ATV") return "song";
    if (video_type == "MUSIC_VIDEO_TYPE_PODCAST_EPISODE") return "episode";
    return "video";
}

// result_type must be set before this call, because the album is kept for songs only. Without runs
// the artists stay unset; with runs that name nobody they become an empty list.
void fill_from_runs(YTMusicSearchResult& result, std::vector<Json> runs) {
    if (runs.empty()) return;
    RunValues values = classify_runs(std::move(runs));
    result.artists = std::move(values.artists);
    if (result.result_type == "song") result.album = std::move(values.album);
    result.duration = values.duration;
    // The text has already passed is_duration, so the seconds are missing only when the total
    // exceeds the limit in duration_seconds.
    if (values.duration) result.duration_seconds = duration_seconds(*values.duration);
    result.views = std::move(values.views);
    result.year = std::move(values.year);
}

// result_type: the filter's type, or nullopt to read it off the row.
std::optional<YTMusicSearchResult> parse_row(const Json& row,
                                             std::optional<std::string_view> result_type,
                                             const std::optional<std::string>& category) {
    // Album, artist and playlist rows open a page instead of playing something.
    if (!result_type && at(row, {"navigationEndpoint", "browseEndpoint"}) != nullptr) {
        // Applies to unfiltered searches only; with a filter such a row is kept under the filter's
        // type.
        return std::nullopt;
    }
    YTMusicSearchResult result;
    result.result_type = result_type ? std::string(*result_type) : type_of_recording(music_video_type(row));
    result.category = category;
    // A row without a video ID is still a result, with the ID left unset.
    result.video_id = play_video_id(row);
    result.title = text_at(flex_text(row, 0), {"runs", 0, "text"});

    // The second column holds artists, album, duration and views; a third
    // one (plays) is read after a blank run, so that separators stay at odd
    // positions.
    std::vector<Json> runs;
    // The runs are copied because more are appended below and classify_runs may erase some.
    if (const Json* first = runs_of(flex_text(row, 1))) runs.assign(first->begin(), first->end());
    // The third column is ignored when the second is empty.
    if (const Json* second = runs_of(flex_text(row, 2)); second != nullptr && !runs.empty()) {
        // Example: artist, separator and album take positions 0 to 2, the blank run takes 3, and
        // the play count lands on 4, an even position that classify_runs reads.
        runs.push_back(Json{{"text", ""}});
        runs.insert(runs.end(), second->begin(), second->end());
    }
    fill_from_runs(result, std::move(runs));
    // Other kinds leave the flag unset, which is not the same as false.
    if (result.result_type == "song") result.is_explicit = has_explicit_badge(row);
    return result;
}

// The card keeps its video in one of two places, the tap target or the link on its title. ID and
// type are looked up separately, each in that order, so one may come from the tap target and the
// other from the title.
std::optional<YTMusicSearchResult> parse_card(const Json& card) {
    auto video_id = text_at(card, {"onTap", "watchEndpoint", "videoId"});
    if (!video_id) video_id = text_at(card, {"title", "runs", 0, "navigationEndpoint", "watchEndpoint", "videoId"});
    // A card for an artist or an album plays nothing.
    if (!video_id) return std::nullopt;

    YTMusicSearchResult result;
    auto video_type = text_at(card, {"onTap", "watchEndpoint", "watchEndpointMusicSupportedConfigs",
                                     "watchEndpointMusicConfig", "musicVideoType"});
    if (!video_type) {
        video_type = text_at(card, {"title", "runs", 0, "navigationEndpoint", "watchEndpoint",
                                    "watchEndpointMusicSupportedConfigs", "watchEndpointMusicConfig",
                                    "musicVideoType"});
    }
    result.result_type = type_of_recording(video_type);
    result.category = first_run_text(at(card, {"header", "musicCardShelfHeaderBasicRenderer", "title"}));
    result.video_id = video_id;
    result.title = text_at(card, {"title", "runs", 0, "text"});
    std::vector<Json> runs;
    if (const Json* subtitle = runs_of(at(card, {"subtitle"}))) runs.assign(subtitle->begin(), subtitle->end());
    // The subtitle has the same layout as a row's second column, so the same reader serves both.
    fill_from_runs(result, std::move(runs));
    if (result.result_type == "song") result.is_explicit = has_explicit_badge(card, "subtitleBadges");
    return result;
}

// Appends to out and keeps the order of the answer. A missing list adds nothing, and entries that
// are no list rows are passed over, so callers can hand in unchecked lookups.
void add_rows(const Json* rows, std::optional<std::string_view> result_type,
              const std::optional<std::string>& category, std::vector<YTMusicSearchResult>& out) {
    if (rows == nullptr || !rows->is_array()) return;
    for (const Json& entry : *rows) {
        const Json* row = list_row(entry);
        if (row == nullptr) continue;
        if (auto result = parse_row(*row, result_type, category)) out.push_back(std::move(*result));
    }
}

// nullopt, also for a null shelf, means that no further page is offered.
std::optional<std::string> next_continuation(const Json* shelf) {
    return text_at(shelf, {"continuations", 0, "nextContinuationData", "continuation"});
}

}  // namespace

// An answer without the expected sections gives an empty page instead of an error.
SearchPage parse_search(const Json& answer, std::optional<std::string_view> result_type) {
    SearchPage page;
    const Json* sections = at(answer, {"contents", "tabbedSearchResultsRenderer", "tabs", 0, "tabRenderer",
                                       "content", "sectionListRenderer", "contents"});
    // The section list may also stand directly under contents, without tabs. Where there are tabs,
    // only the first is read.
    if (sections == nullptr) sections = at(answer, {"contents", "sectionListRenderer", "contents"});
    if (sections == nullptr || !sections->is_array()) return page;

    for (const Json& section : *sections) {
        if (const Json* shelf = at(section, {"musicShelfRenderer"})) {
            add_rows(at(shelf, {"contents"}), result_type, first_run_text(at(shelf, {"title"})),
                     page.results);
            // If several shelves offer a token, the first one is kept.
            if (!page.continuation) page.continuation = next_continuation(shelf);
        } else if (const Json* card = at(section, {"musicCardShelfRenderer"})) {
            if (auto result = parse_card(*card)) page.results.push_back(std::move(*result));
            // A card can carry rows of its own. They follow the card, share its header as
            // category, and are read even when the card itself plays nothing.
            add_rows(at(card, {"contents"}), result_type,
                     first_run_text(at(card, {"header", "musicCardShelfHeaderBasicRenderer", "title"})),
                     page.results);
        }
    }
    // Only a filtered search is one shelf that goes on over further pages.
    if (!result_type) page.continuation.reset();
    return page;
}

// The type is required here because only filtered searches hand out a token. Category stays unset,
// and a missing shelf gives an empty page without a token.
SearchPage parse_search_continuation(const Json& answer, std::string_view result_type) {
    SearchPage page;
    const Json* shelf = at(answer, {"continuationContents", "musicShelfContinuation"});
    add_rows(at(shelf, {"contents"}), result_type, std::nullopt, page.results);
    page.continuation = next_continuation(shelf);
    return page;
}

}  // namespace tunara::ytmusic
