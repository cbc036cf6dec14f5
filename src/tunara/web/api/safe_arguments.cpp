/*
 * Checks argument texts from the browser against fixed tables of options. Each public function
 * splits its text into words as a shell would, then walks them, looking up each option and
 * stepping over its value. The first word that does not fit ends the walk with a message for the
 * user; nullopt means that every word passed. Nothing is rewritten here: the caller keeps its own
 * text.
 */
#include "tunara/web/api/safe_arguments.hpp"

#include "tunara/base/shell_split.hpp"
#include "tunara/base/text.hpp"

#include <algorithm>
#include <vector>

namespace tunara {
namespace {

// An option's exact spelling and whether the next word belongs to it. takes_value must agree with
// the program that gets the arguments: a flag marked true would make the walk treat the following
// option as a value and never look it up.
struct SafeOption {
    std::string_view name;
    bool takes_value;
};

constexpr SafeOption EXTRACTION_OPTIONS[] = {
    {"-f", true},
    {"--format", true},
    {"-S", true},
    {"--format-sort", true},
    {"--format-sort-force", false},
    {"--no-format-sort-force", false},
    {"--prefer-free-formats", false},
    {"--no-prefer-free-formats", false},
    {"-r", true},
    {"--limit-rate", true},
    {"--throttled-rate", true},
    {"-N", true},
    {"--concurrent-fragments", true},
    {"--http-chunk-size", true},
    {"--buffer-size", true},
    {"--sleep-requests", true},
    {"--sleep-interval", true},
    {"--min-sleep-interval", true},
    {"--max-sleep-interval", true},
    {"-R", true},
    {"--retries", true},
    {"--fragment-retries", true},
    {"--extractor-retries", true},
    {"--retry-sleep", true},
    {"--socket-timeout", true},
    {"--skip-unavailable-fragments", false},
    {"--abort-on-unavailable-fragments", false},
    {"-4", false},
    {"--force-ipv4", false},
    {"-6", false},
    {"--force-ipv6", false},
};

// Spellings of one setting, such as "-b:a" and "-ab", need an entry each, because the lookup knows
// no aliases.
constexpr SafeOption FFMPEG_OPTIONS[] = {
    {"-ar", true},
    {"-ac", true},
    {"-b:a", true},
    {"-ab", true},
    {"-q:a", true},
    {"-aq", true},
    {"-c:a", true},
    {"-acodec", true},
    {"-codec:a", true},
    {"-sample_fmt", true},
    {"-compression_level", true},
    {"-vbr", true},
    {"-application", true},
    {"-cutoff", true},
    {"-frame_duration", true},
    {"-id3v2_version", true},
    {"-map_metadata", true},
    {"-threads", true},
    {"-vn", false},
    {"-af", true},
    {"-filter:a", true},
};

// Takes the table by reference so that its length is deduced. The result points into the constant
// table and stays valid; nullptr means that the word is not listed.
template <std::size_t N>
const SafeOption* find_option(const SafeOption (&table)[N], std::string_view word) {
    // Whole words are compared, so "--form" does not match "--format", and neither does "-fbest"
    // match "-f".
    const auto* it = std::find_if(std::begin(table), std::end(table),
                                  [word](const SafeOption& o) { return o.name == word; });
    return it == std::end(table) ? nullptr : it;
}

std::string refusal(std::string_view setting, std::string_view word, std::string_view why) {
    return "The " + std::string(setting) + " setting cannot take \"" + std::string(word) +
           "\" through the web interface: " + std::string(why) +
           " Set it on the command line or in the configuration file instead.";
}

// True when the text is not empty and each byte is an ASCII letter, a digit or one of the extra
// characters. Bytes of other alphabets fail whatever the locale is.
bool only_chars(std::string_view text, std::string_view extra) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [extra](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               extra.find(c) != std::string_view::npos;
    });
}

std::optional<std::string> words_of(std::string_view setting, std::string_view text,
                                    std::vector<std::string>& words) {
    // Unbalanced quotes and other split errors become a refusal here, so the callers see one kind
    // of failure; words is usable only after nullopt.
    try {
        words = shell_split(text);
    } catch (const ShellSplitError& error) {
        return "The " + std::string(setting) + " setting cannot be read: " + error.what() +
               ". Correct the quotes.";
    }
    return std::nullopt;
}

// A chain "name=opt=v:opt=v,name,...": every name from the list, and nothing
// in the options that could start another filter or quote one.
std::optional<std::string> refuse_filters(std::string_view chain) {
    for (const std::string_view filter : split(chain, ',')) {
        // In "volume=0.5" the name is "volume"; without "=" find gives npos and the whole filter
        // is the name.
        const std::string_view name = filter.substr(0, filter.find('='));
        if (std::find(std::begin(SAFE_AUDIO_FILTERS), std::end(SAFE_AUDIO_FILTERS), name) ==
            std::end(SAFE_AUDIO_FILTERS)) {
            return refusal("ffmpeg_args", name, "the audio filter is not among the allowed ones.");
        }
        // The rest is checked from its "=" on, which is why "=" is among the characters. A bare
        // filter such as "earwax" has no rest and skips the check, since only_chars refuses empty
        // text.
        if (name.size() < filter.size() && !only_chars(filter.substr(name.size()), "_.:=+-|")) {
            return refusal("ffmpeg_args", filter,
                           "filter options may hold only letters, digits and \"_.:=+-|\".");
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> refuse_extraction_args(std::string_view text) {
    std::vector<std::string> words;
    if (auto failure = words_of("extraction_args", text, words)) return failure;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Only long options are cut at "=": "--retries=5" is looked up as "--retries", while
        // "-R=5" is looked up whole and is not found.
        const std::size_t equals = word.starts_with("--") ? word.find('=') : std::string::npos;
        const std::string_view name = std::string_view(word).substr(0, equals);
        const SafeOption* option = find_option(EXTRACTION_OPTIONS, name);
        if (option == nullptr) {
            return refusal("extraction_args", word,
                           word.starts_with("-") ? "the option is not among the allowed ones."
                                                 : "it is no option.");
        }
        if (equals != std::string::npos) {
            // A flag with a value attached, such as "--force-ipv4=1", is refused.
            if (!option->takes_value) {
                return refusal("extraction_args", word, "the option takes no value.");
            }
        } else if (option->takes_value && ++i == words.size()) {
            return refusal("extraction_args", word, "the option needs a value.");
        }
    }
    return std::nullopt;
}

std::optional<std::string> refuse_ffmpeg_args(std::string_view text) {
    std::vector<std::string> words;
    if (auto failure = words_of("ffmpeg_args", text, words)) return failure;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const SafeOption* option = find_option(FFMPEG_OPTIONS, word);
        if (option == nullptr) {
            return refusal("ffmpeg_args", word,
                           word.starts_with("-") ? "the option is not among the allowed ones."
                                                 : "ffmpeg would take it for an output file.");
        }
        if (!option->takes_value) continue;
        // After the increment i stands on the value, while word still refers to the option, so the
        // messages can name both.
        if (++i == words.size()) return refusal("ffmpeg_args", word, "the option needs a value.");
        const std::string& value = words[i];
        // Filter chains need "," and "=", which the plain value check does not allow, so they have
        // their own check.
        if (word == "-af" || word == "-filter:a") {
            if (auto failure = refuse_filters(value)) return failure;
        } else if (!only_chars(value, "_.:+-")) {
            return refusal("ffmpeg_args", word + " " + value,
                           "option values may hold only letters, digits and \"_.:+-\".");
        }
    }
    return std::nullopt;
}

}  // namespace tunara
