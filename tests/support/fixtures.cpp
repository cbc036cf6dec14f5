/*
 * Reads a file below the TUNARA_TEST_FIXTURES folder whole, in binary mode so that its bytes
 * arrive unchanged; an empty file gives an empty string.
 */
#include "support/fixtures.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tunara::test {

std::string fixture_text(std::string_view relative_path) {
    const std::string path = std::string(TUNARA_TEST_FIXTURES) + "/" + std::string(relative_path);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tunara::test
