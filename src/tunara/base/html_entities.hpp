#pragma once
// Decoding of HTML character references in plain text.

#include <string>
#include <string_view>

namespace tunara {

// Named ("&eacute;", with the semicolon), decimal ("&#233;") and hexadecimal
// ("&#xE9;") references replaced by their characters, as browsers read them;
// anything that is no reference stays as it is ("AT&T", "&nosuch;").
std::string decode_html_entities(std::string_view text);

}  // namespace tunara
