#pragma once
// JSON text in the compact-but-spaced form the program's caches use: members
// and elements separated by ", ", names and values by ": ", no line breaks,
// and (by default) every character outside ASCII as a \u escape.
//
//   json_text(value)  ->  {"q": "caf\u00e9", "url": "search", "data": "null"}

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace tunara {

std::string json_text(const nlohmann::ordered_json& value, bool ensure_ascii = true);
void append_json_text(const nlohmann::ordered_json& value, std::string& out,
                      bool ensure_ascii = true);

}  // namespace tunara
