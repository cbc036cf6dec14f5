// Part of the YouTube Music client unit (ytmusic_client.hpp).
// Reading album, playlist and player answers, and the album list page.

#include "tunara/base/json_access.hpp"
#include "tunara/base/regex.hpp"
#include "tunara/base/utf8.hpp"
#include "tunara/services/ytmusic/detail/ytmusic_parse.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace tunara::ytmusic {
namespace {

// Shared by albums and playlists. A null result makes parse_album and parse_playlist throw, so
// both layouts have to be tried before giving up.
const Json* header_of(const Json& answer) {
    const Json* first = at(answer, {"contents", "twoColumnBrowseResultsRenderer", "tabs", 0, "tabRenderer",
                                    "content", "sectionListRenderer", "contents", 0});
    if (const Json* header = at(first, {"musicResponsiveHeaderRenderer"})) return header;
    // The owner's own playlists wrap the same header.
    return at(first, {"musicEditablePlaylistDetailHeaderRenderer", "header", "musicResponsiveHeaderRenderer"});
}

// The shelf name is itself a path step: albums pass "musicShelfRenderer", playlists
// "musicPlaylistShelfRenderer". Only the first section is looked at, and callers must still check
// for null and for an array.
const Json* first_shelf_contents(const Json& answer, std::string_view shelf) {
    return at(answer, {"contents", "twoColumnBrowseResultsRenderer", "secondaryContents", "sectionListRenderer",
                       "contents", 0, shelf, "contents"});
}

std::optional<int> whole_number(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text has to be consumed: "12" gives 12, while "12a", " 7" and a number too large
    // for int give nullopt.
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

void set_duration(YTMusicTrack& track, std::optional<std::string> text) {
    if (!text) return;
    track.duration_seconds = duration_seconds(*text);
    // The text is kept only if it parsed, so a track never gets a duration text without its
    // seconds: "3:45" sets 225 and "3:45", while "soon" sets neither. The seconds are read first
    // because the text is moved away here.
    if (track.duration_seconds) track.duration = std::move(text);
}

// ---- album

YTMusicTrack album_track(const Json& row, const YTMusicAlbum& album) {
    // Reads the title, artists and browse ID of the album, so parse_album has to fill those in
    // before it converts the first row.
    YTMusicTrack track;
    track.video_id = play_video_id(row);
    // Album rows without a play button still get an ID from their item data, unlike playlist rows,
    // where only the play button counts.
    if (!track.video_id) track.video_id = text_at(row, {"playlistItemData", "videoId"});
    track.title = text_at(flex_text(row, 0), {"runs", 0, "text"});
    if (const Json* runs = runs_of(flex_text(row, 1))) {
        track.artists = artists_from_runs(*runs);
    } else {
        // A row that names no artists of its own takes over those of the album.
        track.artists = album.artists;
    }
    set_duration(track, fixed_duration(row));
    track.is_available = !is_greyed_out(row);
    track.is_explicit = has_explicit_badge(row);
    track.track_number = whole_number(text_at(row, {"index", "runs", 0, "text"}));
    // The reference needs a name, so tracks of an untitled album carry no album at all.
    if (album.title) track.album = YTMusicAlbumRef{*album.title, album.browse_id};
    return track;
}

// Returns the ID from the first button that has one. Buttons of other kinds are skipped, and a
// play button with neither endpoint lets the search go on to the next.
std::optional<std::string> album_playlist_id(const Json& header) {
    const Json* buttons = at(header, {"buttons"});
    if (buttons == nullptr || !buttons->is_array()) return std::nullopt;
    for (const Json& button : *buttons) {
        const Json* play = at(button, {"musicPlayButtonRenderer", "playNavigationEndpoint"});
        if (play == nullptr) continue;
        if (auto id = text_at(play, {"watchPlaylistEndpoint", "playlistId"})) return id;
        if (auto id = text_at(play, {"watchEndpoint", "playlistId"})) return id;
    }
    return std::nullopt;
}

// ---- playlist

bool links_to_watch(const Json* text) {
    // Only the presence of the link in the first run matters; playlist_track uses it to recognise
    // the title column.
    return at(text, {"runs", 0, "navigationEndpoint", "watchEndpoint"}) != nullptr;
}

// With no run or no link type the result is nullopt, which equals none of the page type names it
// is compared with.
std::optional<std::string> column_page_type(const Json* text) {
    const Json* run = at(text, {"runs", 0});
    return run != nullptr ? page_type(*run) : std::nullopt;
}

// Works in three stages: collect the columns, decide from their links and text which one holds
// what, then read the values. The column order is trusted only for greyed-out rows and for the
// default title, because rows can leave columns out or arrange them differently.
YTMusicTrack playlist_track(const Json& row) {
    YTMusicTrack track;
    // Unavailable rows still name a video in their item data, but it cannot
    // be played; only the play button's ID counts.
    track.video_id = play_video_id(row);
    track.is_available = !is_greyed_out(row);
    track.is_explicit = has_explicit_badge(row);

    std::vector<const Json*> columns;
    // A column that exists but has no text is stored as null instead of ending the loop. That
    // keeps the indexes aligned with the row, which the greyed-out case below depends on.
    for (int i = 0; flex_text(row, i) != nullptr || at(row, {"flexColumns", i}) != nullptr; ++i) {
        columns.push_back(flex_text(row, i));
    }
    // The first column is the title unless a playable row has another column that links to a
    // video.
    const Json* title_column = columns.empty() ? nullptr : columns[0];
    const Json* artist_column = nullptr;
    const Json* album_column = nullptr;
    const Json* channel_column = nullptr;
    const Json* plain_column = nullptr;
    const Json* duration_column = nullptr;

    if (track.is_available) {
        for (const Json* column : columns) {
            if (links_to_watch(column)) {
                title_column = column;
                break;
            }
        }
    }
    for (const Json* column : columns) {
        // The title is recognised by pointer identity, so it can't be taken again as the artist or
        // plain column. Columns without runs have nothing to classify.
        if (column == title_column || runs_of(column) == nullptr) continue;
        const auto type = column_page_type(column);
        const std::string first = first_run_text(column).value_or("");
        // For artist and album the first matching column is kept; for a user channel a later match
        // replaces an earlier one.
        if (type == "MUSIC_PAGE_TYPE_ARTIST" || type == "MUSIC_PAGE_TYPE_UNKNOWN") {
            if (artist_column == nullptr) artist_column = column;
        } else if (type == "MUSIC_PAGE_TYPE_ALBUM" || type == "MUSIC_PAGE_TYPE_AUDIOBOOK") {
            if (album_column == nullptr) album_column = column;
        } else if (type == "MUSIC_PAGE_TYPE_USER_CHANNEL") {
            channel_column = column;
        } else if (at(column, {"runs", 0, "navigationEndpoint"}) == nullptr) {
            // Reached only by columns whose first run has no link. Text such as "3:45" is taken as
            // the duration, and the first text of another form is remembered as a possible artist.
            if (is_duration(first)) {
                if (duration_column == nullptr) duration_column = column;
            } else if (plain_column == nullptr) {
                plain_column = column;
            }
        }
    }
    if (!track.is_available) {
        // Greyed-out rows lose their links: title, artists and album stand in
        // the first three columns as plain text.
        artist_column = columns.size() > 1 ? columns[1] : nullptr;
        album_column = columns.size() > 2 ? columns[2] : nullptr;
    } else if (artist_column == nullptr) {
        // Uploads by ordinary users have no artist page, so the channel is used next, and unlinked
        // text last.
        artist_column = channel_column != nullptr ? channel_column : plain_column;
    }

    track.title = first_run_text(title_column);
    if (const Json* runs = runs_of(artist_column)) track.artists = artists_from_runs(*runs);
    // The name alone is enough for a reference; the browse ID stays empty when the column has no
    // link, as on greyed-out rows.
    if (auto name = first_run_text(album_column)) {
        track.album = YTMusicAlbumRef{*name, text_at(album_column, {"runs", 0, "navigationEndpoint",
                                                                    "browseEndpoint", "browseId"})};
    }
    // The fixed column has priority, and a duration found among the flex columns is used only when
    // the fixed one is absent.
    auto duration = fixed_duration(row);
    if (!duration) duration = first_run_text(duration_column);
    set_duration(track, duration);
    return track;
}

// Serves both the first page and later ones. The token for the next page is an entry in the same
// list as the rows, so one pass collects both. Entries of other kinds are ignored, and a null or
// non-array list gives an empty page without a token.
PlaylistPage playlist_rows(const Json* entries) {
    PlaylistPage page;
    if (entries == nullptr || !entries->is_array()) return page;
    for (const Json& entry : *entries) {
        if (const Json* row = list_row(entry)) {
            page.tracks.push_back(playlist_track(*row));
        } else if (auto token = text_at(entry, {"continuationItemRenderer", "continuationEndpoint",
                                                "continuationCommand", "token"})) {
            page.continuation = std::move(token);
        }
    }
    return page;
}

// Once a facepile exists it alone decides: with no name in it the result is nullopt, and the
// strapline is not tried. The browse ID is optional in both forms.
std::optional<YTMusicAuthor> playlist_author(const Json& header) {
    if (const Json* facepile = at(header, {"facepile", "avatarStackViewModel"})) {
        const Json* command = at(facepile, {"rendererContext", "commandContext", "onTap", "innertubeCommand"});
        // Collaborative playlists show their contributors instead of an owner.
        if (at(command, {"showEngagementPanelEndpoint"}) != nullptr) return std::nullopt;
        auto name = text_at(facepile, {"text", "content"});
        if (!name) return std::nullopt;
        return YTMusicAuthor{*name, text_at(command, {"browseEndpoint", "browseId"})};
    }
    // Curated playlists name their maker in the strapline, often unlinked.
    const Json* run = at(header, {"straplineTextOne", "runs", 0});
    auto name = text_at(run, {"text"});
    if (!name) return std::nullopt;
    return YTMusicAuthor{*name, text_at(run, {"navigationEndpoint", "browseEndpoint", "browseId"})};
}

// ---- list page

// Undoes the escapes of a JavaScript string literal ("\x22", "\u00e9", "\\").
std::string unescape_script(std::string_view text) {
    auto hex_value = [](std::string_view digits) -> std::optional<unsigned> {
        unsigned value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        // Rejects a partly valid number: from_chars would read "2g" as 2 and stop, but the end
        // check turns it down.
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        return value;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A lone backslash at the very end has nothing to escape and is copied as it stands.
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const char kind = text[i + 1];
        if (kind == 'x' && i + 3 < text.size()) {
            if (auto value = hex_value(text.substr(i + 2, 2))) {
                append_utf8(out, static_cast<char32_t>(*value));
                i += 3;
                continue;
            }
        } else if (kind == 'u' && i + 5 < text.size()) {
            if (auto value = hex_value(text.substr(i + 2, 4))) {
                append_utf8(out, static_cast<char32_t>(*value));
                i += 5;
                continue;
            }
        } else if (kind == '\\' || kind == '"' || kind == '\'' || kind == '/') {
            // Consuming the pair together keeps an escaped backslash from starting a new escape:
            // \\x22 comes out as the text \x22, not as a quote.
            out += kind;
            ++i;
            continue;
        }
        // An unknown or malformed escape keeps its backslash, and the next round copies what
        // follows, so \n stays two characters.
        out += c;
    }
    return out;
}

}  // namespace

std::optional<std::string> find_album_browse_id(std::string_view html) {
    // The pattern needs real quotes around the ID, which is why the page is unescaped before the
    // search. The non-greedy match stops at the first closing quote.
    static const Regex browse_id(R"("MPRE.+?")");
    auto found = browse_id.search(unescape_script(html));
    if (!found) return std::nullopt;
    std::string id = found->group();
    // Cuts off the two quotes of the match: "MPREb_1" has 9 characters with them, and substr(1, 7)
    // leaves MPREb_1.
    return id.substr(1, id.size() - 2);
}

// Only a missing header is an error; other absent parts leave their fields empty. The header is
// read before the rows because album_track copies values from the half-built album.
YTMusicAlbum parse_album(const Json& answer, std::string_view browse_id) {
    const Json* header = header_of(answer);
    if (header == nullptr) {
        throw YTMusicError("YouTube Music sent no album for " + std::string(browse_id) +
                           ": the answer has no album header");
    }
    YTMusicAlbum album;
    album.browse_id = std::string(browse_id);
    album.title = first_run_text(at(header, {"title"}));
    if (const Json* runs = runs_of(at(header, {"straplineTextOne"}))) {
        album.artists = artists_from_runs(*runs);
        // An empty list becomes "no artists", so the tracks that inherit the value see it as
        // absent too.
        if (album.artists->empty()) album.artists.reset();
    }
    album.type = text_at(header, {"subtitle", "runs", 0, "text"});
    if (const Json* runs = runs_of(at(header, {"subtitle"}))) {
        for (const Json& run : *runs) {
            auto text = text_at(run, {"text"});
            // Subtitle runs are told apart by form: "1998" is taken as the year, "12 songs" is
            // not. If several runs fit, the last one wins.
            if (text && text->size() == 4 && text->find_first_not_of("0123456789") == std::string::npos) {
                album.year = text;
            }
        }
    }
    album.audio_playlist_id = album_playlist_id(*header);
    album.thumbnails = thumbnails_of(header);
    // An album without a track shelf is returned with no tracks.
    if (const Json* rows = first_shelf_contents(answer, "musicShelfRenderer"); rows != nullptr && rows->is_array()) {
        for (const Json& entry : *rows) {
            if (const Json* row = list_row(entry)) album.tracks.push_back(album_track(*row, album));
        }
    }
    return album;
}

// Throws when the header is missing, even if there are rows. The continuation argument is
// overwritten on success, so a token left from an earlier call doesn't survive when this is the
// last page.
YTMusicPlaylist parse_playlist(const Json& answer, std::string_view playlist_id,
                               std::optional<std::string>& continuation) {
    const Json* header = header_of(answer);
    if (header == nullptr) {
        throw YTMusicError("YouTube Music sent no playlist for " + std::string(playlist_id) +
                           ": the answer has no playlist header");
    }
    YTMusicPlaylist playlist;
    playlist.id = std::string(playlist_id);
    playlist.title = joined_text(at(header, {"title"}));
    playlist.description = joined_text(at(header, {"description", "musicDescriptionShelfRenderer", "description"}));
    playlist.author = playlist_author(*header);
    playlist.thumbnails = thumbnails_of(header);
    PlaylistPage page = playlist_rows(first_shelf_contents(answer, "musicPlaylistShelfRenderer"));
    playlist.tracks = std::move(page.tracks);
    continuation = std::move(page.continuation);
    return playlist;
}

PlaylistPage parse_playlist_continuation(const Json& answer) {
    const Json* items =
        at(answer, {"onResponseReceivedActions", 0, "appendContinuationItemsAction", "continuationItems"});
    // A missing list is an error, whereas an empty one gives an empty page, which get_playlist
    // treats as the end.
    if (items == nullptr) {
        throw YTMusicError("YouTube Music sent a playlist page without tracks");
    }
    return playlist_rows(items);
}

YTMusicVideoDetails parse_player(const Json& answer, std::string_view video_id) {
    const Json* details = at(answer, {"videoDetails"});
    if (details == nullptr || !details->is_object()) {
        // Builds the reason from whatever the answer has: status and reason give "ERROR: Video
        // unavailable", a status alone stands by itself, and neither gives "no answer".
        std::string reason = text_at(answer, {"playabilityStatus", "status"}).value_or("no answer");
        if (auto why = text_at(answer, {"playabilityStatus", "reason"})) reason += ": " + *why;
        throw YTMusicError("YouTube Music has no details for video " + std::string(video_id) + " (" +
                           reason + ")");
    }
    YTMusicVideoDetails video;
    // Falls back to the requested ID, so the field is filled either way.
    video.video_id = text_at(details, {"videoId"}).value_or(std::string(video_id));
    video.title = text_at(details, {"title"});
    video.author = text_at(details, {"author"});
    video.channel_id = text_at(details, {"channelId"});
    if (const Json* length = at(details, {"lengthSeconds"})) {
        // The length is accepted as a text of digits or as a JSON number; text that isn't a whole
        // number leaves it empty.
        if (length->is_string()) {
            video.length_seconds = whole_number(length->get<std::string>());
        } else {
            video.length_seconds = json_integer<int>(*length);
        }
    }
    // Kept on success as well, because an answer can hold details for a video that is not
    // playable.
    video.playability_status = text_at(answer, {"playabilityStatus", "status"});
    return video;
}

}  // namespace tunara::ytmusic
