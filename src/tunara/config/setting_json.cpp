#include "tunara/config/setting_json.hpp"

#include <cstdint>
#include <limits>

namespace tunara {

using ordered_json = nlohmann::ordered_json;

std::optional<SettingValue> json_to_setting(const ordered_json& value) {
    if (value.is_null()) return SettingValue{};
    if (value.is_boolean()) return SettingValue(value.get<bool>());
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<std::int64_t>::max()}) {
        // Read as a signed number it would come out negative.
        return std::nullopt;
    }
    if (value.is_number_integer()) return SettingValue(value.get<std::int64_t>());
    if (value.is_string()) return SettingValue(value.get<std::string>());
    if (value.is_array()) {
        std::vector<std::string> list;
        for (const auto& item : value) {
            if (!item.is_string()) return std::nullopt;
            list.push_back(item.get<std::string>());
        }
        return SettingValue(std::move(list));
    }
    return std::nullopt;
}

ordered_json setting_to_json(const SettingValue& value) {
    struct Visitor {
        ordered_json operator()(std::monostate) const { return nullptr; }
        ordered_json operator()(bool b) const { return b; }
        ordered_json operator()(std::int64_t n) const { return n; }
        ordered_json operator()(const std::string& s) const { return s; }
        ordered_json operator()(const std::vector<std::string>& l) const { return l; }
    };
    return std::visit(Visitor{}, value);
}

ordered_json settings_to_json(const SettingMap& settings) {
    ordered_json document = ordered_json::object();
    for (const auto& [key, value] : settings) {
        document[key] = setting_to_json(value);
    }
    return document;
}

}  // namespace tunara
