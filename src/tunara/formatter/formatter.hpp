#pragma once
// The template language of output paths, M3U entries and search queries, and
// the small text helpers every other part leans on: song titles, path
// sanitising, slugs, the fuzzy ratio, file names with their length limit,
// durations and the user's extra media-extraction arguments.
//
// Everything here may be called from many threads at once. Slugs of text
// that needs transliteration are remembered (the most recently used 128);
// ASCII slugs and ratios cost less to compute than a lookup would.

#include "tunara/errors.hpp"
#include "tunara/config/options.hpp"
#include "tunara/config/template_keys.hpp"
#include "tunara/types/song.hpp"
#include "tunara/formatter/durations.hpp"
#include "tunara/base/ratio.hpp"
#include "tunara/base/slugify.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tunara {

// A template the song cannot be formatted with, or a file name that no
// shortening gets under the limit.
TUNARA_DECLARE_ERROR(FormatterError);
// The user's --extraction-args text cannot be split into words.
TUNARA_DECLARE_ERROR(ExtractorArgsError);

// File names reach this many characters only through the shortening path.
inline constexpr int DEFAULT_FILE_NAME_LENGTH = 255;

// "A, B - Name"; the name alone when there are no artists.
std::string create_song_title(std::string_view song_name,
                              const std::vector<std::string>& song_artists);

// The text made safe as one path component: / ? \ * | < > removed, double
// quotes turned into single quotes, colons into hyphens.
std::string sanitize_string(std::string_view text);

// How a template is filled in.
struct FormatOptions {
    // Every value goes through sanitize_string first.
    bool santitize = false;
    // The value of {output-ext}; a template holding that key needs one.
    std::optional<std::string> file_extension{};
    // {artists} is the first artist alone.
    bool short_ = false;
};

// The template with every key replaced by the song's values ("None" for an
// absent value). Fails with FormatterError when the template holds
// {output-ext} and no extension is given, and for a song without artists.
//
//   format_query(song, "{artists} - {title}.{output-ext}",
//                {.santitize = true, .file_extension = "mp3"});
std::string format_query(const Song& song, std::string_view template_,
                         const FormatOptions& options = {});

// The search query of a user's search-query template; a template without
// keys is put after "{artist} - {title}".
std::string create_search_query(const Song& song, std::string_view template_,
                                const FormatOptions& options = {});

// How an output path is built beyond its template and extension.
struct FileNameOptions {
    // "strict", "ascii"; "none" and absent leave the name as it is.
    std::optional<std::string> restrict{};
    // Start with {artists} as the first artist alone.
    bool short_ = false;
    // The longest file name; absent or 0 means DEFAULT_FILE_NAME_LENGTH.
    std::optional<int> file_name_length{};
};

// The output path of a song: the template normalised to name a file with the
// extension, formatted and sanitised, shortened when the file name reaches
// the limit, and restricted as the options say. Outside text never leads out
// of the template's fixed folder nor makes an unusable name: every component
// below that folder loses its control characters and fits in 255 bytes, a
// folder named "", "." or dots alone becomes "_", as does a file name left
// without anything before its extension (a title "." gives "_.mp3"), and a
// key that comes out empty at the front of a relative template leaves the
// path relative. Fails with FormatterError when even the shortest form is
// too long.
std::filesystem::path create_file_name(const Song& song, std::string_view template_,
                                       std::string_view file_extension,
                                       const FileNameOptions& options = {});

// The folder below which an output template puts every file: the template's
// leading components that hold no key, as create_file_name writes them
// ("." when the first component holds a key). "Music/{artist}/{title}" gives
// "Music", "/srv/{album}/" gives "/srv".
std::filesystem::path template_fixed_folder(std::string_view template_);

// Fails with FormatterError naming the path when it does not lie below the
// template's fixed folder. Both are compared as lexically normalised absolute
// paths: symbolic links are not followed, so a link that the user made inside
// the folder leads where the user meant it to.
void check_inside_output_folder(const std::filesystem::path& path, std::string_view template_);

// The text without control characters (U+0000 to U+001F and U+007F).
std::string without_control_characters(std::string_view text);

// One path component made of outside text, as a name that every file system
// takes and that names a folder of its own: control characters removed, an
// empty name or one made only of dots (".", "..", "...") replaced by "_",
// and a name over 255 bytes cut at a character boundary.
std::string clean_path_component(std::string_view component);

// At most 255 bytes of a file name, cut at a character boundary; a name that
// ends with `extension` keeps it whole.
std::string fit_name_in_bytes(std::string_view name, std::string_view extension = {});

// Path components with leading dots and stars and trailing dots, stars and
// dollar signs cut (".tunara", ".", ".." and one-character components stay).
std::filesystem::path create_path_object(std::string_view text);

// The path with its last component restricted: strict keeps a safe ASCII
// set (accents dropped, blanks and unsafe characters as underscores,
// "_-_" as "-"); otherwise the compatibility decomposition without non-ASCII
// characters. A name that ends up empty becomes "_".
std::filesystem::path restrict_filename(const std::filesystem::path& path, bool strict = true);

// The restriction mode of the `restrict` setting: its text, "strict" for the
// older truth value true, nothing for false or absent.
std::optional<std::string> restrict_mode(const SettingValue& restrict);

// At most max_length characters of the text, cut at the separators tried in
// turn ("-", ",", " ", then "" meaning runs of white space joined without
// anything), else the first max_length characters.
std::string smart_split(std::string_view text, int max_length,
                        const std::optional<std::vector<std::string>>& separators = std::nullopt);

// One part of a time: a whole number or its decimal text.
using TimeValue = std::variant<std::int64_t, std::string>;
struct TimeParts {
    std::optional<TimeValue> hour{};
    std::optional<TimeValue> min{};
    std::optional<TimeValue> sec{};
    std::optional<TimeValue> ms{};
};
// ((hour * 60 + min) * 60 + sec) * 1000 + ms, absent parts counting 0.
// A text that is not a whole number, and a time beyond 64-bit
// milliseconds, fail with FormatterError.
std::int64_t to_ms(const TimeParts& parts);

// The command-line words of the user's extra media-extraction options, after
// the given defaults: the program's own options come first so that the
// user's, appended later, win. Quoting follows the POSIX shell; an unbalanced
// quote fails with ExtractorArgsError. Absent text gives the defaults alone.
std::vector<std::string> args_to_extractor_options(std::optional<std::string_view> extraction_args,
                                                   std::vector<std::string> defaults = {});

}  // namespace tunara
