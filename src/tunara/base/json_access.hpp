#pragma once
// Reading web answers whose members may be missing. For .cpp files only:
// it pulls in the whole JSON library.

#include <nlohmann/json.hpp>

#include <string_view>

namespace tunara {

// The member of an object, or null when the object lacks it (or is no object).
inline const nlohmann::ordered_json& json_member(const nlohmann::ordered_json& object,
                                                 std::string_view key) {
    static const nlohmann::ordered_json none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

}  // namespace tunara
