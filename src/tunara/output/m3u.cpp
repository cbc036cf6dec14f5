/*
 * Turns songs into playlist text and decides how many playlist files to write and under which
 * names. gen_m3u_files completes the pattern, groups the songs by list and fills in the list
 * fields; create_m3u_file then cleans the path and writes the lines made by create_m3u_content.
 * Brace fields are checked before the first file is written, so an unsupported one leaves nothing
 * behind.
 */
#include "tunara/output/m3u.hpp"

#include "tunara/base/files.hpp"
#include "tunara/base/regex.hpp"
#include "tunara/base/text.hpp"
#include "tunara/formatter/formatter.hpp"

#include <algorithm>

namespace tunara {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view DEFAULT_PATTERN = "{list[0]}.m3u8";
constexpr std::string_view LIST_FIELD = "{list}";

// Going through std::u8string makes the path read the bytes as UTF-8. A plain std::string would be
// read in the platform's own narrow encoding.
fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string path_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string normalise_pattern(std::string_view given) {
    std::string pattern = given.empty() ? std::string(DEFAULT_PATTERN) : std::string(given);
    if (pattern.ends_with("/") || pattern.ends_with("\\\\")) {
        pattern += "/";
        pattern += DEFAULT_PATTERN;
    }
    // This runs after the folder case, whose appended default name already ends in ".m3u8" and so
    // passes unchanged.
    if (!pattern.ends_with(".m3u") && !pattern.ends_with(".m3u8")) pattern += ".m3u8";
    return pattern;
}

struct Group {
    std::string list_name;
    std::vector<Song> songs;
};

// Groups stand in order of first appearance, which is the order {list[N]} counts in. Lists are
// told apart by name alone: songs from lists A, B, A give group A with two songs, then group B
// with one. Songs without a list name are left out.
std::vector<Group> group_by_list(const std::vector<Song>& songs) {
    std::vector<Group> groups;
    for (const Song& song : songs) {
        if (!song.list_name) continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.list_name == *song.list_name; });
        if (group == groups.end()) {
            groups.push_back({*song.list_name, {}});
            // push_back may move the vector's storage, so the iterator from find_if cannot be used
            // again and is taken afresh.
            group = std::prev(groups.end());
        }
        group->songs.push_back(song);
    }
    return groups;
}

// A list's name as it goes into the file's path: never "..", "." or nothing,
// which would name the folder above, this one or leave a bare extension.
std::string list_name_in_path(std::string_view list_name) {
    return clean_path_component(sanitize_string(list_name));
}

// Whatever brace field is left once the supported ones are filled in would
// otherwise end up verbatim in a file name the user never meant.
void reject_other_fields(std::string_view name, std::string_view pattern) {
    // Excluding both braces inside the match finds the innermost field. The caller passes the
    // pattern with its supported fields removed as name, while the message shows the full pattern.
    static const Regex field(R"(\{[^{}]*\})");
    if (const auto match = field.search(name)) {
        throw M3UError("The M3U file name " + std::string(pattern) + " holds the field " +
                       match->group() +
                       ", which is not supported: use {list} for one file per list, or "
                       "{list[N]} for the name of the N-th list.");
    }
}

}  // namespace

std::string create_m3u_content(const std::vector<Song>& song_list, std::string_view template_,
                               std::string_view file_extension, const M3UOptions& options) {
    const FileNameOptions name_options{.restrict = options.restrict, .short_ = options.short_};
    std::string text;
    for (const Song& given : song_list) {
        // "#EXTINF:{duration}" must never show a negative length.
        const Song song = with_plausible_numbers(given);
        // Stays empty until one of the formats to detect has a file on disk. If none has, or there
        // are none to look for, the given extension is used below.
        std::optional<fs::path> line;
        if (options.detect_formats) {
            for (const auto& format : *options.detect_formats) {
                fs::path candidate = create_file_name(song, template_, format, name_options);
                std::error_code error;
                // With the error_code overload, a path that cannot be examined counts as absent
                // instead of throwing.
                if (fs::exists(candidate, error)) {
                    line = std::move(candidate);
                    break;
                }
            }
        }
        if (!line) line = create_file_name(song, template_, file_extension, name_options);
        text += path_utf8(*line);
        text += '\n';
    }
    return text;
}

std::string create_m3u_file(const fs::path& file_name, const std::vector<Song>& song_list,
                            std::string_view template_, std::string_view file_extension,
                            const M3UOptions& options) {
    // The text is built before the file is touched, so a song that cannot be formatted leaves an
    // existing playlist as it was.
    std::string content = create_m3u_content(song_list, template_, file_extension, options);
    // The root is copied as it is and only the components after it are cleaned, since its
    // separators are not part of a name.
    fs::path path = file_name.root_path();
    const std::string extension = path_utf8(file_name.extension());
    for (const auto& component : file_name.relative_path()) {
        const std::string name = without_control_characters(sanitize_string(path_utf8(component)));
        path /= utf8_path(fit_name_in_bytes(name, extension));
    }
    write_file_atomically(fs::absolute(path), content);
    return content;
}

void gen_m3u_files(const std::vector<Song>& songs, std::string_view file_name,
                   std::string_view template_, std::string_view file_extension,
                   const M3UOptions& options) {
    const std::string pattern = normalise_pattern(file_name);
    const std::vector<Group> groups = group_by_list(songs);

    if (pattern.find(LIST_FIELD) != std::string::npos) {
        // Looking at the pattern, not the finished name, lets a list name contain braces. Mixing
        // the two kinds is refused: "{list}-{list[0]}.m3u8" becomes "-{list[0]}.m3u8" here, and
        // the field that remains raises the error.
        reject_other_fields(replace_all(pattern, LIST_FIELD, ""), pattern);
        for (const Group& group : groups) {
            const std::string name =
                replace_all(pattern, LIST_FIELD, list_name_in_path(group.list_name));
            create_m3u_file(utf8_path(name), group.songs, template_, file_extension, options);
        }
        return;
    }

    static const Regex indexed_field(R"(\{list\[(\d+)\]\})");
    std::string name = pattern;
    if (pattern.find("{list[") != std::string::npos && pattern.find("]}") != std::string::npos) {
        reject_other_fields(indexed_field.replace(pattern, ""), pattern);
        name = indexed_field.replace(pattern, [&](const RegexMatch& match) {
            const std::string digits = match.group(1);
            // Nine digits fit any unsigned long, so std::stoul cannot overflow. Longer numbers
            // become groups.size(), one past the last group, and take the fallback name. With two
            // lists, {list[1]} is the second list's name and {list[2]} gives M3U_NO_LIST_NAME.
            const std::size_t index =
                digits.size() > 9 ? groups.size() : static_cast<std::size_t>(std::stoul(digits));
            return index < groups.size() ? list_name_in_path(groups[index].list_name)
                                         : std::string(M3U_NO_LIST_NAME);
        });
    } else {
        reject_other_fields(pattern, pattern);
    }
    // The full song list goes in here, including songs that belong to no list.
    create_m3u_file(utf8_path(name), songs, template_, file_extension, options);
}

}  // namespace tunara
