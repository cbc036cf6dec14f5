#pragma once
// JSON values nested far deeper than any reader of outside input takes:
// code that walks such a value recursively (printing, copying, checking)
// overflows the stack, so every reader must refuse them. Each is a few
// hundred kilobytes, as a hostile file or answer would be.
//
//   for (const auto& deep : deep_json_values()) {
//       SCOPED_TRACE(deep.name);
//       EXPECT_ERROR(parse_save_file("[{\"name\": " + deep.text + "}]"), SaveFileError, ...);
//   }

#include <string>
#include <vector>

namespace tunara::test {

struct DeepJson {
    std::string name;  // for SCOPED_TRACE
    std::string text;  // one JSON value
};

// Arrays in arrays, objects in objects, and the two in turn.
std::vector<DeepJson> deep_json_values();

}  // namespace tunara::test
