/*
 * Fills templates with a song's values, for file names and search queries alike. format_query
 * settles the list keys and an emptied template first, then prepares the values and replaces key
 * after key; create_search_query only makes sure that there is a key to fill before it hands over.
 * Cleaning applies to values and not to the template, so the template's own separators still form
 * folders.
 */
#include "tunara/formatter/formatter.hpp"
#include "tunara/base/text.hpp"

#include "tunara/log/logging.hpp"

#include <cstdio>

namespace tunara {
namespace {

Logger& logger() { return get_logger("tunara.utils.formatter"); }

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::optional<std::string> number_text(const std::optional<int>& value) {
    if (!value) return std::nullopt;
    return std::to_string(*value);
}

// Left-padded with zeros to the width; a sign stays in front.
std::string zero_fill(std::string text, std::size_t width) {
    if (text.size() >= width) return text;
    const bool signed_ = !text.empty() && (text[0] == '-' || text[0] == '+');
    // The zeros go in behind a sign: "-5" at width 4 becomes "-005".
    text.insert(signed_ ? 1 : 0, width - text.size(), '0');
    return text;
}

constexpr std::string_view DEFAULT_TEMPLATE = "{artists} - {title}.{output-ext}";

}  // namespace

std::string create_song_title(std::string_view song_name,
                              const std::vector<std::string>& song_artists) {
    if (song_artists.empty()) {
        return std::string(song_name);
    }
    return join(song_artists, ", ") + " - " + std::string(song_name);
}

// Drops or replaces characters that would split a path or that Windows refuses in names. The value
// AC/DC: "Live" comes out as ACDC- 'Live'. Bytes of multi-byte UTF-8 characters are never equal to
// these ASCII ones and pass unchanged.
std::string sanitize_string(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '/': case '?': case '\\': case '*': case '|': case '<': case '>':
                break;
            case '"':
                out.push_back('\'');
                break;
            case ':':
                out.push_back('-');
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string format_query(const Song& song, std::string_view template_,
                         const FormatOptions& options) {
    const bool santitize = options.santitize;
    const std::optional<std::string>& file_extension = options.file_extension;
    const bool short_ = options.short_;
    std::string text(template_);
    // Checked up front, since the replacement below would otherwise write "None" as the extension.
    if (contains(text, "{output-ext}") && !file_extension) {
        throw FormatterError("file_extension is None, but template contains {output-ext}");
    }

    const std::pair<std::string_view, bool> list_keys[] = {
        {"{list-length}", song.list_length.has_value()},
        {"{list-position}", song.list_position.has_value()},
        {"{list-name}", song.list_name.has_value()},
    };
    // Absent list values are removed here, before the general replacement would write "None" for
    // them.
    for (const auto& [key, present] : list_keys) {
        if (!present && contains(text, key)) {
            logger().warning("Template contains %s, but it's value is None. Replacing with empty string.",
                             std::string(key));
            text = replace_all(text, key, "");
            // A folder made only of the removed key leaves two separators in a row, which are
            // joined into one.
            text = replace_all(text, "//", "/");
        }
    }

    // Nothing but the extension is left when the template consisted of absent list keys, so the
    // default name is used.
    if (text == "/.{output-ext}" || text == ".{output-ext}") {
        text = DEFAULT_TEMPLATE;
    }

    // The first artist is read below without a further check, so an empty list has to end here.
    if (!song.artists || song.artists->empty()) {
        throw FormatterError("Cannot format a song without artists: " +
                             song.name.value_or(std::string("None")));
    }
    const std::vector<std::string>& artists = *song.artists;

    // A missing or zero track number gives empty text rather than "None"; 7 gives "07".
    std::optional<std::string> track_number = std::string();
    if (song.track_number && *song.track_number != 0) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%02d", *song.track_number);
        track_number = buffer;
    }
    std::optional<std::string> list_position;
    if (song.list_position) {
        // The position is padded to the digits of the list's length, so that names sort in list
        // order: 7 of 120 gives "007". Without a length there is no padding.
        const std::size_t width = song.list_length ? std::to_string(*song.list_length).size() : 0;
        list_position = zero_fill(std::to_string(*song.list_position), width);
    }

    // In the order of replacement.
    std::pair<std::string_view, std::optional<std::string>> values[] = {
        {"{title}", song.name},
        {"{artists}", short_ ? artists.front() : join(artists, ", ")},
        {"{artist}", artists.front()},
        {"{album}", song.album_name},
        {"{album-artist}", song.album_artist},
        {"{genre}", song.genres && !song.genres->empty() ? song.genres->front() : std::string()},
        {"{disc-number}", number_text(song.disc_number)},
        {"{disc-count}", number_text(song.disc_count)},
        {"{duration}", number_text(song.duration)},
        {"{year}", number_text(song.year)},
        {"{original-date}", song.date},
        {"{track-number}", track_number},
        {"{tracks-count}", number_text(song.tracks_count)},
        {"{isrc}", song.isrc},
        {"{track-id}", song.song_id},
        {"{publisher}", song.publisher},
        {"{output-ext}", file_extension},
        {"{list-name}", song.list_name},
        {"{list-position}", list_position},
        {"{list-length}", number_text(song.list_length)},
    };

    for (auto& [key, value] : values) {
        if (santitize && value) {
            value = sanitize_string(*value);
        }
        // Other absent values appear as the word "None".
        text = replace_all(text, key, value ? std::string_view(*value) : std::string_view("None"));
    }
    return text;
}

std::string create_search_query(const Song& song, std::string_view template_,
                                const FormatOptions& options) {
    bool has_key = false;
    for (const auto key : VARS) {
        has_key = has_key || contains(template_, key);
    }
    // Text without a key is appended to the default query as it stands, with no blank added: "
    // live" gives "{artist} - {title} live".
    if (!has_key) {
        return format_query(song, "{artist} - {title}" + std::string(template_), options);
    }
    return format_query(song, template_, options);
}

}  // namespace tunara
