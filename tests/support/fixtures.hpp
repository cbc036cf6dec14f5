#pragma once
// The recorded answers under tests/fixtures, for the fakes and the tests.

#include <string>
#include <string_view>

namespace tunara::test {

// The bytes of tests/fixtures/<relative_path>, e.g. "piped/streams.json".
// A missing file throws, naming it.
std::string fixture_text(std::string_view relative_path);

}  // namespace tunara::test
