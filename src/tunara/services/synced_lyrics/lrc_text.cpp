#include "tunara/services/synced_lyrics/lrc_text.hpp"

#include "tunara/base/files.hpp"

#include <string>
#include <vector>

namespace tunara {
namespace {

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool has_translation_layer(std::string_view lyrics) {
    const auto lines = lines_of(lyrics);
    constexpr std::size_t first = 5;  // the sixth line
    constexpr std::size_t last = 10;  // one past the tenth
    for (std::size_t i = first; i < last && i < lines.size(); ++i) {
        if (lines[i].find('[') == std::string_view::npos) continue;
        if (i + 1 < last && i + 1 < lines.size() && lines[i + 1].find('(') == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

void save_lrc_file(const std::filesystem::path& path, std::string_view lyrics) {
    std::string text;
    text.reserve(lyrics.size() + 1);
    for (std::size_t i = 0; i < lyrics.size(); ++i) {
        if (lyrics[i] == '\r') {
            // "\r\n" and a lone "\r" both end a line.
            text += '\n';
            if (i + 1 < lyrics.size() && lyrics[i + 1] == '\n') ++i;
        } else {
            text += lyrics[i];
        }
    }
    if (!text.empty() && text.back() != '\n') text += '\n';
    write_file_atomically(path, text);
}

}  // namespace tunara
