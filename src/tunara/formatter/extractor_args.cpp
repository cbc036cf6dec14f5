// Part of the formatter unit (formatter.hpp).
#include "tunara/formatter/formatter.hpp"
#include "tunara/base/shell_split.hpp"

namespace tunara {

std::vector<std::string> args_to_extractor_options(std::optional<std::string_view> extraction_args,
                                                   std::vector<std::string> defaults) {
    if (!extraction_args) {
        return defaults;
    }
    std::vector<std::string> words;
    try {
        words = shell_split(*extraction_args);
    } catch (const ShellSplitError& error) {
        throw ExtractorArgsError("Could not read --extraction-args: " + std::string(error.what()) +
                                 " in \"" + std::string(*extraction_args) + "\"");
    }
    // The extraction program takes the last of repeated options, so the
    // user's words go after the defaults to override them.
    defaults.insert(defaults.end(), std::make_move_iterator(words.begin()),
                    std::make_move_iterator(words.end()));
    return defaults;
}

}  // namespace tunara
