// Part of the formatter unit (formatter.hpp).
#include "tunara/formatter/formatter.hpp"

#include "tunara/base/utf8.hpp"

#include <algorithm>

namespace tunara {

namespace {

// File systems limit a name to 255 bytes, not characters.
constexpr std::size_t NAME_MAX_BYTES = 255;

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string without_control_characters(std::string_view text) {
    // Each of them is one byte that never occurs inside a longer UTF-8
    // sequence, so bytes can be dropped as they come.
    std::string out;
    out.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return !is_control(c); });
    return out;
}

std::string fit_name_in_bytes(std::string_view name, std::string_view extension) {
    if (name.size() <= NAME_MAX_BYTES) return std::string(name);
    if (!name.ends_with(extension) || extension.size() >= NAME_MAX_BYTES) extension = {};
    const std::string_view stem = name.substr(0, name.size() - extension.size());
    return std::string(utf8_prefix_bytes(stem, NAME_MAX_BYTES - extension.size())) +
           std::string(extension);
}

std::string clean_path_component(std::string_view component) {
    std::string name = without_control_characters(component);
    // "." and ".." would not name a folder of their own but this one or the
    // one above; longer runs of dots and the empty name are no better.
    if (name.find_first_not_of('.') == std::string::npos) return "_";
    return fit_name_in_bytes(name);
}

}  // namespace tunara
