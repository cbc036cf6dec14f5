#pragma once
// Reading JSON that comes from outside the program: files a user or an
// earlier run wrote, caches, remote answers, the output of other programs.
// The JSON reader copes with any depth, but copying, printing and walking a
// value recurse once per level, so a small text nested 100,000 deep would
// end the process with a stack overflow far from where it was read. These
// readers refuse such text at once, in the way the reader refuses invalid
// JSON, so every caller's handling of bad JSON serves for it too. For .cpp
// files only: it pulls in the whole JSON library.
//
//   const auto body = parse_outside_json_or_discarded<json>(response.body);
//   if (!body.is_object()) fail("no JSON object");      // invalid or too deep
//
//   try {
//       document = parse_outside_json(text);                // ordered_json
//   } catch (const nlohmann::json::parse_error& error) {   // invalid or too deep
//       throw SaveFileError("... is not valid JSON: " + std::string(error.what()));
//   }

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tunara {

// The deepest nesting of arrays and objects read from outside: remote
// answers nest a few dozen levels at most, the program's own files fewer.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// The offset of the first bracket that opens an array or object more than
// `max_depth` levels deep, or nullopt when there is none. Brackets inside
// strings do not count; for valid JSON the count is exact, and text it
// misjudges is text the reader refuses anyway.
std::optional<std::size_t> json_too_deep_at(std::string_view text,
                                            std::size_t max_depth = MAX_JSON_DEPTH);

namespace detail {
// The parse_error that too deep text fails with ("... parse error at byte N:
// ..."), its byte counted from 1 as the reader counts.
nlohmann::json::parse_error json_too_deep_error(std::size_t offset, std::size_t max_depth);
}  // namespace detail

// Json::parse(text) for outside text: invalid or too deep text throws
// nlohmann::json::parse_error.
template <class Json = nlohmann::ordered_json>
Json parse_outside_json(std::string_view text) {
    if (const auto offset = json_too_deep_at(text)) {
        throw detail::json_too_deep_error(*offset, MAX_JSON_DEPTH);
    }
    return Json::parse(text);
}

// Json::parse(text, nullptr, false) for outside text: invalid or too deep
// text gives a discarded value.
template <class Json = nlohmann::ordered_json>
Json parse_outside_json_or_discarded(std::string_view text) {
    if (json_too_deep_at(text)) return Json(Json::value_t::discarded);
    return Json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace tunara
