/*
 * Walks the parser's options and describes each one that is not withheld as a JSON entry. The
 * defaults come from a masked copy of the start-up settings, looked up by the option's destination
 * key.
 */
#include "tunara/web/api/options_model.hpp"

#include "tunara/config/secrets.hpp"
#include "tunara/config/setting_json.hpp"

#include <algorithm>

namespace tunara {
namespace {

using ordered_json = nlohmann::ordered_json;

std::string_view type_of(const OptionSpec& option) {
    // Kinds that store a fixed value are settled before the value type is looked at; a list
    // without choices leaves this switch and is described by its value type.
    switch (option.kind) {
        case OptionKind::Flag:
        case OptionKind::OffFlag:
        case OptionKind::Switch:
            return "bool";
        case OptionKind::List:
            if (!option.choices.empty()) return "list";
            break;
        default:
            break;
    }
    switch (option.type) {
        case ValueType::Text:
            return "str";
        case ValueType::Integer:
            return "int";
        case ValueType::None:
            break;
    }
    return "";
}

}  // namespace

bool is_withheld_key(std::string_view key) {
    return std::find(std::begin(WITHHELD_KEYS), std::end(WITHHELD_KEYS), key) !=
           std::end(WITHHELD_KEYS);
}

ordered_json options_model(const Parser& parser, const DownloaderOptions& startup) {
    // Masking comes before any value is read, so no entry is built from an unmasked secret.
    const SettingMap defaults = mask_secrets(to_setting_map(startup));
    ordered_json model = ordered_json::object();
    for (const OptionSpec* option : parser.actions()) {
        if (is_withheld_key(option->dest)) continue;
        const SettingValue* value = find_setting(defaults, option->dest);
        // Options that share a destination leave one entry: the later one replaces the content,
        // and the key keeps its first place.
        model[option->dest] = {
            {"type", type_of(*option)},
            {"choices",
             option->choices.empty() ? ordered_json(nullptr) : ordered_json(option->choices)},
            {"default", value != nullptr ? setting_to_json(*value) : ordered_json(nullptr)},
            {"help", option->help},
        };
    }
    return model;
}

}  // namespace tunara
