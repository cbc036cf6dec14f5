// Part of the YouTube Music client unit (ytmusic_client.hpp).
// Path navigation, text runs and the parts every list row shares.

#include "tunara/base/regex.hpp"
#include "tunara/services/ytmusic/detail/ytmusic_parse.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace tunara::ytmusic {

// Reads values out of the service's nested JSON answers without failing on missing parts. JSON
// lookups go through at(), which yields a null pointer as soon as a step does not fit and accepts
// null as its root, so lookups can be chained and checked once at the end. On top of it sit the
// text readers, the accessors for list rows and classify_runs, which sorts the runs of a subtitle
// line into artists, album, duration, year and views. Returned pointers point into the answer, so
// it must outlive them.
const Json* at(const Json* root, std::initializer_list<Step> path) {
    const Json* node = root;
    for (const Step& step : path) {
        // Catches a null root, which is how a failed earlier lookup arrives here.
        if (node == nullptr) return nullptr;
        if (step.is_index()) {
            if (!node->is_array()) return nullptr;
            const auto size = static_cast<long>(node->size());
            long index = step.index();
            // Negative indexes count from the end: among 3 elements -1 becomes 2, while -4 becomes
            // -1 and is refused below.
            if (index < 0) index += size;
            if (index < 0 || index >= size) return nullptr;
            node = &(*node)[static_cast<std::size_t>(index)];
        } else {
            if (!node->is_object()) return nullptr;
            auto found = node->find(step.key());
            if (found == node->end()) return nullptr;
            node = &*found;
        }
    }
    // An empty path gives back the root itself, null included.
    return node;
}

const Json* at(const Json& root, std::initializer_list<Step> path) { return at(&root, path); }

// Nothing is converted: a number or a JSON null gives nullopt, while an empty string is a value.
std::optional<std::string> text_at(const Json* root, std::initializer_list<Step> path) {
    const Json* node = at(root, path);
    if (node == nullptr || !node->is_string()) return std::nullopt;
    return node->get<std::string>();
}

std::optional<std::string> text_at(const Json& root, std::initializer_list<Step> path) {
    return text_at(&root, path);
}

// An empty array counts as no runs, so a caller that gets a pointer may read element 0.
const Json* runs_of(const Json* text) {
    const Json* runs = at(text, {"runs"});
    if (runs == nullptr || !runs->is_array() || runs->empty()) return nullptr;
    return runs;
}

std::optional<std::string> joined_text(const Json* text) {
    if (const Json* runs = runs_of(text)) {
        std::string joined;
        // Tells runs without any text (nullopt) from runs whose texts are all empty (an empty
        // string).
        bool any = false;
        for (const Json& run : *runs) {
            if (auto piece = text_at(run, {"text"})) {
                joined += *piece;
                any = true;
            }
        }
        if (any) return joined;
        return std::nullopt;
    }
    return text_at(text, {"simpleText"});
}

// Unlike joined_text it reads just run 0. Once there are runs, simpleText is not tried, even if
// run 0 has no text.
std::optional<std::string> first_run_text(const Json* text) {
    if (const Json* runs = runs_of(text)) return text_at(*runs, {0, "text"});
    return text_at(text, {"simpleText"});
}

// Folds the parts from left to right in base 60: "1:02:03" gives 1, then 1*60+2 = 62, then 62*60+3
// = 3723. Parts are not held below 60, so "0:75" gives 75.
std::optional<int> duration_seconds(std::string_view text) {
    // The pattern puts a digit at each place where a part starts, so the loop needs no check for
    // empty parts.
    if (!is_duration(text)) return std::nullopt;
    long total = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string_view::npos) end = text.size();
        long part = 0;
        std::from_chars(text.data() + start, text.data() + end, part);
        total = total * 60 + part;
        // Checked after each part; a larger total is reported as no duration, which keeps the
        // final cast within int.
        if (total > 1'000'000'000L) return std::nullopt;
        // After the last part end is text.size(), so start moves one past it and the loop ends.
        start = end + 1;
    }
    return static_cast<int>(total);
}

// At least one colon is required, so a bare number such as "2019" is left for the year test in
// kind_of.
bool is_duration(std::string_view text) {
    static const Regex pattern(R"(^(\d+:)*\d+:\d+$)");
    return pattern.contains(text);
}

// Null for entries of another kind and for rows without columns. Only the presence of a column is
// checked, not what it holds.
const Json* list_row(const Json& entry) {
    const Json* row = at(entry, {"musicResponsiveListItemRenderer"});
    const Json* columns = at(row, {"flexColumns"});
    if (columns == nullptr || !columns->is_array() || columns->empty()) return nullptr;
    return row;
}

// A column the row lacks gives null, so callers can ask for optional columns without counting
// first.
const Json* flex_text(const Json& row, int i) {
    return at(row, {"flexColumns", i, "musicResponsiveListItemFlexColumnRenderer", "text"});
}

namespace {

const Json* play_endpoint(const Json& row) {
    return at(row, {"overlay", "musicItemThumbnailOverlayRenderer", "content",
                    "musicPlayButtonRenderer", "playNavigationEndpoint"});
}

std::optional<std::string> video_type_of(const Json* watch_endpoint) {
    return text_at(watch_endpoint, {"watchEndpointMusicSupportedConfigs", "watchEndpointMusicConfig",
                                    "musicVideoType"});
}

}  // namespace

// Only the play button is consulted. A row without one has no video ID here, even if its title
// links to a video.
std::optional<std::string> play_video_id(const Json& row) {
    return text_at(play_endpoint(row), {"watchEndpoint", "videoId"});
}

// Tries the play button first and then the link on the title, so the type can be known where
// play_video_id finds nothing.
std::optional<std::string> music_video_type(const Json& row) {
    if (auto type = video_type_of(at(play_endpoint(row), {"watchEndpoint"}))) return type;
    return video_type_of(at(flex_text(row, 0), {"runs", 0, "navigationEndpoint", "watchEndpoint"}));
}

// Looks only at whether the first badge has a label, not at its wording. The key is a parameter
// because cards keep their badges under another name than rows.
bool has_explicit_badge(const Json& row, std::string_view badges_key) {
    const Json* badges = at(row, {badges_key});
    return at(badges, {0, "musicInlineBadgeRenderer", "accessibilityData", "accessibilityData",
                       "label"}) != nullptr;
}

// A row without a policy compares an empty optional with the text, which is false.
bool is_greyed_out(const Json& row) {
    return text_at(row, {"musicItemRendererDisplayPolicy"}) ==
           "MUSIC_ITEM_RENDERER_DISPLAY_POLICY_GREY_OUT";
}

std::optional<std::string> fixed_duration(const Json& row) {
    return first_run_text(
        at(row, {"fixedColumns", 0, "musicResponsiveListItemFixedColumnRenderer", "text"}));
}

std::optional<std::string> page_type(const Json& run) {
    return text_at(run, {"navigationEndpoint", "browseEndpoint", "browseEndpointContextSupportedConfigs",
                         "browseEndpointContextMusicConfig", "pageType"});
}

// Names sit at even positions and separators at odd ones: of "A", " & ", "B" runs 0 and 2 are
// read. A run without text is skipped, but the step stays 2 so that the rest keeps its alignment.
std::vector<YTMusicArtist> artists_from_runs(const Json& runs) {
    std::vector<YTMusicArtist> artists;
    if (!runs.is_array()) return artists;
    for (std::size_t i = 0; i < runs.size(); i += 2) {
        auto name = text_at(runs[i], {"text"});
        if (!name) continue;
        artists.push_back({*name, text_at(runs[i], {"navigationEndpoint", "browseEndpoint", "browseId"})});
    }
    return artists;
}

std::vector<YTMusicThumbnail> thumbnails_of(const Json* header) {
    const Json* list = at(header, {"thumbnail", "musicThumbnailRenderer", "thumbnail", "thumbnails"});
    if (list == nullptr) {
        // The second layout is tried only when the first path leads nowhere.
        list = at(header, {"thumbnail", "croppedSquareThumbnailRenderer", "thumbnail", "thumbnails"});
    }
    std::vector<YTMusicThumbnail> thumbnails;
    if (list == nullptr || !list->is_array()) return thumbnails;
    for (const Json& entry : *list) {
        auto url = text_at(entry, {"url"});
        // An entry without a URL is dropped; one without a size is kept with that size unset.
        if (!url) continue;
        YTMusicThumbnail thumbnail{*url, std::nullopt, std::nullopt};
        if (const Json* w = at(entry, {"width"}); w != nullptr && w->is_number_integer()) {
            thumbnail.width = w->get<int>();
        }
        if (const Json* h = at(entry, {"height"}); h != nullptr && h->is_number_integer()) {
            thumbnail.height = h->get<int>();
        }
        thumbnails.push_back(std::move(thumbnail));
    }
    return thumbnails;
}

namespace {

enum class RunKind { artist, album, duration, year, views };

// The link is judged before the text: a linked "1999" is an artist, a plain "1999" a year.
RunKind kind_of(const Json& run) {
    const std::string text = text_at(run, {"text"}).value_or("");
    if (at(run, {"navigationEndpoint"}) != nullptr) {
        const std::string id = text_at(run, {"navigationEndpoint", "browseEndpoint", "browseId"}).value_or("");
        if (id.starts_with("MPRE") || id.find("release_detail") != std::string::npos) return RunKind::album;
        // Any other link counts as an artist, including one that has no browse ID.
        return RunKind::artist;
    }
    static const Regex year(R"(^\d{4}$)");
    // A count followed by a word in any language: "1.2M views", "1,7 Mio. Aufrufe", "3406万回視聴".
    static const Regex count(R"(^\d.*\p{L})");
    // No text fits two of these patterns: a duration needs a colon and has no letters, a year is
    // four digits alone, and a count needs a letter.
    if (is_duration(text)) return RunKind::duration;
    if (year.contains(text)) return RunKind::year;
    if (count.contains(text)) return RunKind::views;
    return RunKind::artist;
}

}  // namespace

// Reads the values at even positions and sorts them by kind_of. Artists add up in order, while a
// later album, duration, year or view count replaces an earlier one. From "Song", " • ", "Artist",
// " • ", "3:45" the first two runs go, and positions 0 and 2 then give the artist and the
// duration. If the third run is an album, the first stays, since it is then read as the artist.
RunValues classify_runs(std::vector<Json> runs) {
    RunValues values;
    // Unfiltered results start with the kind of hit ("Song", "Titel", "Video")
    // as a plain word; it is no artist.
    if (runs.size() >= 3 && at(runs[0], {"navigationEndpoint"}) == nullptr &&
        kind_of(runs[0]) == RunKind::artist && text_at(runs[1], {"text"}) == " \u2022 " &&
        kind_of(runs[2]) != RunKind::album) {
        // Word and separator go together, so the remaining values stay at even positions.
        runs.erase(runs.begin(), runs.begin() + 2);
    }
    for (std::size_t i = 0; i < runs.size(); i += 2) {
        const Json& run = runs[i];
        auto text = text_at(run, {"text"});
        // kind_of would take an empty text for an unlinked artist, so it must be skipped here.
        if (!text || text->empty()) continue;
        switch (kind_of(run)) {
            case RunKind::album:
                values.album = YTMusicAlbumRef{
                    *text, text_at(run, {"navigationEndpoint", "browseEndpoint", "browseId"})};
                break;
            case RunKind::artist:
                values.artists.push_back(
                    {*text, text_at(run, {"navigationEndpoint", "browseEndpoint", "browseId"})});
                break;
            case RunKind::duration:
                values.duration = *text;
                break;
            case RunKind::year:
                values.year = *text;
                break;
            case RunKind::views:
                values.views = *text;
                break;
        }
    }
    return values;
}

}  // namespace tunara::ytmusic
