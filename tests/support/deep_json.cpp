/*
 * Builds well-formed JSON texts of extreme nesting by repeating brackets in loops, without
 * recursion.
 */
#include "support/deep_json.hpp"

namespace tunara::test {

// Each round of `mixed` opens an array and an object, so 50000 rounds make 100000 levels.
std::vector<DeepJson> deep_json_values() {
    std::string objects;
    for (int i = 0; i < 100000; ++i) objects += "{\"a\": ";
    objects += "null" + std::string(100000, '}');
    std::string mixed;
    for (int i = 0; i < 50000; ++i) mixed += "[{\"name\": ";
    mixed += "1";
    for (int i = 0; i < 50000; ++i) mixed += "}]";
    return {
        {"arrays 200000 deep", std::string(200000, '[') + std::string(200000, ']')},
        {"objects 100000 deep", std::move(objects)},
        {"arrays and objects 100000 deep", std::move(mixed)},
    };
}

}  // namespace tunara::test
