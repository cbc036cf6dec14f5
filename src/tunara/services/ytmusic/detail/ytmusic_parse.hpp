#pragma once
// Reading YouTube Music's answers into the client's records. The answers
// nest deeply and change layout a few times a year, so every step of every
// path may be missing: values are found by what a text run links to and by
// text patterns, never by position alone. Only the YouTube Music client's
// own .cpp files use this header.

#include "tunara/services/ytmusic/ytmusic_client.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara::ytmusic {

using Json = nlohmann::ordered_json;

// One step of a path: a member name, or an array index (negative counts
// from the end).
class Step {
public:
    // Implicit, so that paths read as plain lists: {"runs", 0, "text"}.
    Step(const char* key) : key_(key) {}       // NOLINT
    Step(std::string_view key) : key_(key) {}  // NOLINT
    Step(int index) : index_(index), is_index_(true) {}  // NOLINT

    [[nodiscard]] std::string_view key() const { return key_; }
    [[nodiscard]] int index() const { return index_; }
    [[nodiscard]] bool is_index() const { return is_index_; }

private:
    std::string_view key_{};
    int index_ = 0;
    bool is_index_ = false;
};

// The node at the end of the path, or nullptr when any step is missing.
const Json* at(const Json& root, std::initializer_list<Step> path);
const Json* at(const Json* root, std::initializer_list<Step> path);
// The text at the end of the path, when there is one.
std::optional<std::string> text_at(const Json& root, std::initializer_list<Step> path);
std::optional<std::string> text_at(const Json* root, std::initializer_list<Step> path);

// A text object ({"runs": [...]} or {"simpleText": "..."}) joined into one
// text; nullopt when it is neither.
std::optional<std::string> joined_text(const Json* text);
// The first run's text (or the simple text).
std::optional<std::string> first_run_text(const Json* text);
// The runs of a text object; nullptr when it has none (or they are empty).
const Json* runs_of(const Json* text);

// Whole seconds of "m:ss" / "h:mm:ss"; nullopt for any other text.
std::optional<int> duration_seconds(std::string_view text);
bool is_duration(std::string_view text);

// ---- rows (musicResponsiveListItemRenderer)

// The row object of a list entry ({"musicResponsiveListItemRenderer": row});
// nullptr for entries of other kinds and for rows without any columns.
const Json* list_row(const Json& entry);
// The text object of flex column i.
const Json* flex_text(const Json& row, int i);
// The video ID of the row's play button; absent on rows that cannot be played.
std::optional<std::string> play_video_id(const Json& row);
// The kind of recording the row plays ("MUSIC_VIDEO_TYPE_ATV", ...).
std::optional<std::string> music_video_type(const Json& row);
bool has_explicit_badge(const Json& row, std::string_view badges_key = "badges");
bool is_greyed_out(const Json& row);
// The duration text of the first fixed column.
std::optional<std::string> fixed_duration(const Json& row);
// The page type of what a run links to ("MUSIC_PAGE_TYPE_ARTIST", ...).
std::optional<std::string> page_type(const Json& run);
// Artists from the runs at even positions (odd ones are separators).
std::vector<YTMusicArtist> artists_from_runs(const Json& runs);
std::vector<YTMusicThumbnail> thumbnails_of(const Json* header);

// What the subtitle runs of a search hit say, run by run.
struct RunValues {
    std::vector<YTMusicArtist> artists;
    std::optional<YTMusicAlbumRef> album;
    std::optional<std::string> duration;
    std::optional<std::string> year;
    std::optional<std::string> views;
};
// Classifies the runs (a leading type word such as "Song" followed by
// " • " is dropped first).
RunValues classify_runs(std::vector<Json> runs);

// ---- answers

struct SearchPage {
    std::vector<YTMusicSearchResult> results;
    std::optional<std::string> continuation;
};
// result_type: the filter's type ("song", "video"); nullopt for an
// unfiltered search. An answer without results gives an empty page.
SearchPage parse_search(const Json& answer, std::optional<std::string_view> result_type);
SearchPage parse_search_continuation(const Json& answer, std::string_view result_type);

// The album browse ID inside the HTML of an album's list page.
std::optional<std::string> find_album_browse_id(std::string_view html);

YTMusicAlbum parse_album(const Json& answer, std::string_view browse_id);

struct PlaylistPage {
    std::vector<YTMusicTrack> tracks;
    std::optional<std::string> continuation;
};
// The playlist with the tracks of the first page; `continuation` gets the
// token of the next page, if any.
YTMusicPlaylist parse_playlist(const Json& answer, std::string_view playlist_id,
                               std::optional<std::string>& continuation);
PlaylistPage parse_playlist_continuation(const Json& answer);

YTMusicVideoDetails parse_player(const Json& answer, std::string_view video_id);

}  // namespace tunara::ytmusic
