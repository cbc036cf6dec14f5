#include "tunara/config/detail/option_reference.hpp"

#include "tunara/base/text.hpp"

#include <cctype>

namespace tunara::detail {

std::vector<const OptionSpec*> documented_actions() {
    const Parser parser(true, true, false);
    return parser.actions();
}

bool takes_value(const OptionSpec& option) {
    switch (option.kind) {
        case OptionKind::Value:
        case OptionKind::OptionalValue:
        case OptionKind::List:
            return true;
        default:
            return false;
    }
}

std::string value_name(const OptionSpec& option) {
    if (!option.metavar.empty()) {
        return option.metavar;
    }
    std::string name = option.dest;
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::vector<std::string> help_lines(const OptionSpec& option) {
    if (option.help.substr(0, 2) == "N|") {
        std::vector<std::string> lines;
        for (const std::string_view line : split(std::string_view(option.help).substr(2), '\n')) {
            lines.emplace_back(line);
        }
        return lines;
    }
    return {join(split_words(option.help), " ")};
}

std::string help_summary(const OptionSpec& option) {
    const std::string first = help_lines(option).front();
    const std::size_t end = first.find(". ");
    return end == std::string::npos ? first : first.substr(0, end + 1);
}

}  // namespace tunara::detail
