// Part of the formatter unit (formatter.hpp).
#include "tunara/formatter/formatter.hpp"

#include "tunara/log/logging.hpp"
#include "tunara/base/files.hpp"
#include "tunara/base/text.hpp"
#include "tunara/base/transliterate.hpp"
#include "tunara/base/utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace tunara {
namespace fs = std::filesystem;

namespace {

Logger& logger() { return get_logger("tunara.utils.formatter"); }

constexpr std::string_view DEFAULT_TEMPLATE = "{artists} - {title}.{output-ext}";
constexpr std::string_view DIRECTORY_SUFFIX = "/{artists} - {title}.{output-ext}";
constexpr std::string_view EXTENSION_SUFFIX = ".{output-ext}";
constexpr std::string_view LAST_RESORT_TEMPLATE = "{artist} - {title}.{output-ext}";

// A backslash parts folders on Windows only; elsewhere it is an ordinary character of a name.
bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool is_blank(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Going through u8string makes the path read the bytes as UTF-8 on every platform; from a plain
// string Windows would use its own code page.
fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string path_utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Counts characters of the last component, extension included. The byte limit is dealt with
// separately in fit_file_name.
std::size_t name_length(const fs::path& path) { return utf8_length(path_utf8(path.filename())); }

bool template_has_key(std::string_view template_) {
    return std::any_of(VARS.begin(), VARS.end(), [&](std::string_view key) {
        return template_.find(key) != std::string_view::npos;
    });
}

// Completes a template so that it ends in a file name with an extension. "Music" has no key and is
// taken as a folder, giving "Music/{artists} - {title}.{output-ext}", while "{title}" just gains
// ".{output-ext}". Running it on its own result changes nothing, which the recursive calls of
// create_file_name rely on.
std::string normalise_template(std::string_view given) {
    std::string template_(given);
    // Empty text is left to the next step: the directory suffix starts with "/" and would turn it
    // into an absolute path.
    if (!template_.empty() && !template_has_key(template_)) {
        template_ += DIRECTORY_SUFFIX;
    }
    if (template_.empty()) {
        template_ = DEFAULT_TEMPLATE;
    }
    if (template_.ends_with("/") || template_.ends_with("\\\\")) {
        template_ += DIRECTORY_SUFFIX;
    }
    if (!template_.ends_with(EXTENSION_SUFFIX)) {
        template_ += EXTENSION_SUFFIX;
    }
    return template_;
}

// The leading components of a normalised template that hold no key, with
// their separators.
std::string fixed_folder_text(std::string_view template_) {
    std::size_t end = 0;
    for (std::size_t at = 0; at < template_.size();) {
        std::size_t next = at;
        while (next < template_.size() && !is_separator(template_[next])) ++next;
        // The first component with a key ends the fixed part:
        // "/srv/music/{artist}/{title}.{output-ext}" gives "/srv/music/". The empty component
        // before a leading separator holds no key, so the root is kept.
        if (template_has_key(template_.substr(at, next - at))) break;
        // The last component has no separator after it, so the end is held to the template's size.
        end = std::min(next + 1, template_.size());
        at = next + 1;
    }
    return std::string(template_.substr(0, end));
}

// The formatted text of a normalised template as a path, every component
// below the fixed folder a usable name.
fs::path output_path_object(std::string text, std::string_view template_,
                            std::string_view extension) {
    text = without_control_characters(text);
    if (!template_.empty() && !is_separator(template_.front())) {
        // A leading key that came out empty ("{genre}/...").
        std::size_t first = 0;
        while (first < text.size() && is_separator(text[first])) ++first;
        // Left in place, these separators would make a relative template give an absolute path.
        text.erase(0, first);
    }
    // The trimming of create_path_object would eat a stem made only of dots
    // and stars, and the extension's dot with it ("..mp3" would give "mp3").
    std::size_t name_start = text.size();
    while (name_start > 0 && !is_separator(text[name_start - 1])) --name_start;
    // The extension is cleaned as it was within the text, or the comparison below could miss it.
    const std::string suffix = "." + without_control_characters(sanitize_string(extension));
    const std::string_view name = std::string_view(text).substr(name_start);
    if (name.ends_with(suffix) &&
        name.substr(0, name.size() - suffix.size()).find_first_not_of(".*") == std::string::npos) {
        // "..mp3" has the stem "." and becomes "_.mp3"; an empty stem, as in ".mp3", gives the
        // same.
        text.replace(name_start, name.size() - suffix.size(), "_");
    }

    const fs::path built = create_path_object(text);
    // The fixed folder goes through the same function as the whole path, so both split alike and
    // the count of its components, root included, can serve as an index into the built path.
    const fs::path fixed = create_path_object(fixed_folder_text(template_));
    const auto fixed_count = static_cast<std::size_t>(std::distance(fixed.begin(), fixed.end()));
    const auto count = static_cast<std::size_t>(std::distance(built.begin(), built.end()));
    fs::path path;
    std::size_t index = 0;
    for (const fs::path& component : built) {
        // Only folders that came from song values are cleaned. With
        // "music/{artist}/{title}.{output-ext}" there are three components and one is fixed, so
        // just index 1 qualifies; the user's own folder and the file name pass through.
        const bool folder_of_values = index >= fixed_count && index + 1 < count;
        path /=
            folder_of_values ? utf8_path(clean_path_component(path_utf8(component))) : component;
        ++index;
    }
    return path;
}

// File systems limit a name to 255 bytes, not characters: a name within the
// character limit can still be refused when most of it is multi-byte text.
fs::path fit_file_name(const fs::path& path) {
    const std::string name = path_utf8(path.filename());
    const std::string fitted = fit_name_in_bytes(name, path_utf8(path.filename().extension()));
    if (fitted.size() == name.size()) return path;
    return path.parent_path() / utf8_path(fitted);
}

// The byte limit is applied last because a restriction can change the name's length. An absent
// mode and "none" mean the same, and any other text than "strict" selects the milder ASCII form.
fs::path apply_restriction(const fs::path& path, const std::optional<std::string>& restrict) {
    if (!restrict || *restrict == "none") {
        return fit_file_name(path);
    }
    return fit_file_name(restrict_filename(path, *restrict == "strict"));
}

// The file name (with extension) of the strict restriction.
std::string strict_name(std::string_view name) {
    // Letters are transliterated before the filter, so those with an ASCII form are kept rather
    // than turned into underscores.
    const std::u32string code_points = decode_utf8(latin_to_ascii(name));
    std::string out;
    // Runs of replaced characters collapse into a single underscore.
    const auto underscore = [&out] {
        if (out.empty() || out.back() != '_') out.push_back('_');
    };
    for (const char32_t cp : code_points) {
        if (cp < 0x80) {
            const char c = static_cast<char>(cp);
            const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ',' ||
                              c == '+' || c == '@' || c == '=';
            if (safe) {
                out.push_back(c);
            } else if (cp >= 0x20 && cp != 0x7F) {
                underscore();  // blanks, path and shell metacharacters, '_' itself
            }
            continue;
        }
        const int8_t type = u_charType(static_cast<UChar32>(cp));
        // Marks and invisible characters are dropped without an underscore, since they belong to a
        // neighbouring character and hold no place of their own.
        if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ||
            type == U_COMBINING_SPACING_MARK || type == U_FORMAT_CHAR || type == U_CONTROL_CHAR) {
            continue;
        }
        underscore();
    }
    std::string joined;
    // Tightens the usual dash between artist and title: "A - B.mp3" is "A_-_B.mp3" at this point
    // and leaves as "A-B.mp3".
    for (std::size_t i = 0; i < out.size();) {
        if (out.compare(i, 3, "_-_") == 0) {
            joined.push_back('-');
            i += 3;
        } else {
            joined.push_back(out[i++]);
        }
    }
    return joined;
}

// Runs of blanks give no empty pieces, and text made only of blanks gives an empty list, which
// smart_split checks for.
std::vector<std::string> split_at_blanks(std::string_view text) {
    std::vector<std::string> pieces;
    std::u32string piece;
    for (const char32_t cp : decode_utf8(text)) {
        if (is_blank(cp)) {
            if (!piece.empty()) pieces.push_back(encode_utf8(piece));
            piece.clear();
        } else {
            piece.push_back(cp);
        }
    }
    if (!piece.empty()) pieces.push_back(encode_utf8(piece));
    return pieces;
}

}  // namespace

// Builds a path component by component. Empty components vanish, so "a//b" gives "a/b", and a
// leading separator is kept as the root. TRIM turns ".name." into "name"; it needs at least two
// characters to match, and a component without a match stays whole.
fs::path create_path_object(std::string_view text) {
    // First run not starting with "." or "*" and ending, as late as
    // possible, with something other than ".", "*" or "$".
    static const Regex TRIM("[^\\.*](.*)[^\\.*$]");
    fs::path path;
    std::size_t at = 0;
    if (!text.empty() && is_separator(text.front())) {
        path = utf8_path(text.substr(0, 1));
        at = 1;
    }
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size() && !is_separator(text[end])) ++end;
        if (end > at) {
            std::string component(text.substr(at, end - at));
            // This folder name is exempt, as trimming would take away its leading dot.
            if (component != ".tunara") {
                if (auto match = TRIM.search(component)) {
                    component = match->group(0);
                }
            }
            path /= utf8_path(component);
        }
        at = end + 1;
    }
    return path;
}

fs::path restrict_filename(const fs::path& path, bool strict) {
    const std::string name = path_utf8(path.filename());
    std::string restricted = strict ? strict_name(name) : nfkd_ascii(name);
    // A name with nothing left becomes "_", so the path still ends in a file name.
    if (restricted.empty()) {
        restricted = "_";
    }
    return path.parent_path() / utf8_path(restricted);
}

// Shortens text at a natural break. For each separator in turn it keeps as many leading pieces as
// fit, moving on when even the first is too long. With a limit of 8, "one,two,three" has no "-",
// and at "," it grows from 3 to 7 characters; the next piece would make 13, so "one,two" is
// returned.
std::string smart_split(std::string_view text, int max_length,
                        const std::optional<std::vector<std::string>>& separators) {
    static const std::vector<std::string> DEFAULT_SEPARATORS = {"-", ",", " ", ""};
    // A negative length counts as 0; the conversion to an unsigned type would otherwise make it
    // huge.
    const std::size_t limit = max_length > 0 ? static_cast<std::size_t>(max_length) : 0;
    for (const std::string& separator : separators ? *separators : DEFAULT_SEPARATORS) {
        // An empty separator means a split at blanks, and the pieces are then joined with nothing
        // between them.
        const std::vector<std::string> pieces =
            separator.empty() ? split_at_blanks(text) : split_on(text, separator);
        if (pieces.empty()) {
            return std::string();
        }
        std::string result = pieces.front();
        std::size_t length = utf8_length(result);
        const std::size_t separator_length = utf8_length(separator);
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            const std::size_t grown = length + separator_length + utf8_length(pieces[i]);
            if (grown > limit) {
                break;
            }
            result += separator;
            result += pieces[i];
            length = grown;
        }
        if (length <= limit) {
            return result;
        }
    }
    // No separator gave a short enough first piece, so the text is cut at the limit, between
    // characters rather than bytes.
    return std::string(utf8_prefix(text, limit));
}

// Works through up to three attempts: the template as asked, the same in short mode with one
// artist and trimmed fields, then the last-resort file name in the same folders. Each retry is a
// recursive call with short mode on, so a name that fits early leaves at the first length check.
fs::path create_file_name(const Song& song, std::string_view template_,
                          std::string_view file_extension, const FileNameOptions& options) {
    const std::optional<std::string>& restrict = options.restrict;
    const std::optional<int>& file_name_length = options.file_name_length;
    FileNameOptions short_options = options;
    short_options.short_ = true;
    // The shortening below works on a copy; the caller's song stays as it is.
    Song copy = song;
    const std::string normalised = normalise_template(template_);
    const std::string extension(file_extension);

    const fs::path path = output_path_object(
        format_query(song, normalised,
                     {.santitize = true, .file_extension = extension, .short_ = options.short_}),
        normalised, extension);
    // A length of 0 means the default, just as an absent one does.
    const int limit =
        file_name_length && *file_name_length != 0 ? *file_name_length : DEFAULT_FILE_NAME_LENGTH;
    const std::size_t length = name_length(path);
    if (limit > 0 && length < static_cast<std::size_t>(limit)) {
        return apply_restriction(path, restrict);
    }
    if (!options.short_) {
        // Short mode first gets a chance with the untrimmed song, since naming one artist may be
        // enough.
        return create_file_name(song, normalised, file_extension, short_options);
    }

    // Short mode: give artist and title at most half of what the template's
    // own text leaves over.
    static const Regex LITERAL_TEXT("(?<!{)[^{}]+(?![^{}]*})");
    std::size_t literal_length = 0;
    for (const auto& piece : LITERAL_TEXT.findall(normalised)) {
        literal_length += utf8_length(piece);
    }
    // For "{artist} - {title}.{output-ext}" the literal text is " - " and ".", 4 characters; with
    // a limit of 100, half is 50 - 2 = 48. Literal folder text counts as well.
    const int half = static_cast<int>(limit * 0.5 - static_cast<double>(literal_length) / 2);
    const auto too_long = [half](const std::optional<std::string>& text) {
        // The comparison is signed because much literal text can make half negative, which as an
        // unsigned number would let any length pass.
        return text && static_cast<long long>(utf8_length(*text)) > half;
    };

    const char separator = normalised.find('/') != std::string::npos ? '/' : '\\';
    const std::size_t last = normalised.rfind(separator);
    // The folder part keeps its closing separator, so a new file name can be appended directly. A
    // template without a separator has an empty folder part.
    const std::string directories = last == std::string::npos ? "" : normalised.substr(0, last + 1);
    const std::string name_template =
        last == std::string::npos ? normalised : normalised.substr(last + 1);

    if (too_long(copy.artist)) {
        logger().warning("%s: Song artist is too long. Using only part of song artist.",
                         song.display_name());
        copy.artist = smart_split(*copy.artist, half);
        // format_query reads the artists list for both artist keys, so shortening the single field
        // alone would have no effect on the name.
        copy.artists = std::vector<std::string>{*copy.artist};
    }
    if (too_long(copy.name)) {
        logger().warning("%s: File name is too long. Using only part of the song title.",
                         song.display_name());
        copy.name = smart_split(*copy.name, half);
    }

    // The directories of the template stay: only the file name is shortened.
    const fs::path shortened = output_path_object(
        format_query(copy, normalised,
                     {.santitize = true, .file_extension = extension, .short_ = true}),
        normalised, extension);
    if (name_length(shortened) > static_cast<std::size_t>(std::max(limit, 0))) {
        logger().warning(
            "File name is still too long. Using default file name with shortened artist and "
            "title.");
        // This ends the recursion: once the last-resort name itself is too long, another call
        // would only repeat the same work.
        if (name_template == LAST_RESORT_TEMPLATE) {
            throw FormatterError(
                "File name is still too long, but the template is already short. Please try "
                "other template, increase the file name length limit.");
        }
        // The copy is passed on, so the retry starts from the fields already shortened.
        return create_file_name(copy, directories + std::string(LAST_RESORT_TEMPLATE),
                                file_extension, short_options);
    }
    return apply_restriction(shortened, restrict);
}

// A template that starts with a key has no fixed folder, and the current directory stands for it.
fs::path template_fixed_folder(std::string_view template_) {
    const fs::path folder = create_path_object(fixed_folder_text(normalise_template(template_)));
    return folder.empty() ? fs::path(".") : folder;
}

// Compares the path with the part of the template that song values cannot influence. It throws
// when the path lies elsewhere, so it has to run before the file is touched.
void check_inside_output_folder(const fs::path& path, std::string_view template_) {
    const fs::path folder = template_fixed_folder(template_);
    if (lies_inside(folder, path)) return;
    throw FormatterError("Refusing to touch " + path.string() +
                         ": it lies outside the output folder " +
                         fs::absolute(folder).lexically_normal().string() +
                         ". Names from the music services or a sync file must not lead out of "
                         "it; check the output template and the sync file.");
}

// Text is passed on as the mode and true means "strict"; false and other kinds of value mean no
// restriction.
std::optional<std::string> restrict_mode(const SettingValue& restrict) {
    if (const auto* text = std::get_if<std::string>(&restrict)) {
        return *text;
    }
    if (const auto* flag = std::get_if<bool>(&restrict); flag != nullptr && *flag) {
        return std::string("strict");
    }
    return std::nullopt;
}

}  // namespace tunara
