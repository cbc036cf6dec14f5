#pragma once
// Settings values and JSON, both ways: the configuration file and the web
// API carry settings as JSON. For .cpp files only: it pulls in the whole JSON
// library.

#include "tunara/config/options.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace tunara {

// null, a truth value, a whole number, a text or a list of texts; nullopt
// for anything else (decimal numbers, whole numbers beyond 64 bits, objects,
// lists holding other things).
std::optional<SettingValue> json_to_setting(const nlohmann::ordered_json& value);

nlohmann::ordered_json setting_to_json(const SettingValue& value);

// Settings given by name as one JSON object, in their order.
nlohmann::ordered_json settings_to_json(const SettingMap& settings);

}  // namespace tunara
