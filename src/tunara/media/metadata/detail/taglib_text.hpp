#pragma once
// Text between the program (UTF-8 everywhere) and the tag library, whose
// strings default to Latin-1 when built from bytes.

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>
#include <taglib/tstringlist.h>

#include <string>
#include <vector>

namespace tunara::detail {

inline TagLib::String u8(const std::string& text) { return {text, TagLib::String::UTF8}; }

inline std::string from_tag(const TagLib::String& text) { return text.to8Bit(true); }

inline TagLib::StringList u8_list(const std::vector<std::string>& texts) {
    TagLib::StringList list;
    for (const auto& text : texts) list.append(u8(text));
    return list;
}

inline std::vector<std::string> from_tag_list(const TagLib::StringList& list) {
    std::vector<std::string> texts;
    for (const auto& text : list) texts.push_back(from_tag(text));
    return texts;
}

inline TagLib::ByteVector to_bytes(const std::string& data) {
    return {data.data(), static_cast<unsigned int>(data.size())};
}

inline std::string from_bytes(const TagLib::ByteVector& data) { return {data.data(), data.size()}; }

}  // namespace tunara::detail
