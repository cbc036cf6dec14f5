#pragma once
// Japanese text read as Hepburn romaji.

#include <string>
#include <string_view>

namespace tunara {

// The romaji of a run of Japanese characters, words separated by blanks
// ("東京タワー" gives "toukyou tawaa"); a long-vowel mark repeats the vowel
// before it. Characters the dictionary cannot take (outside JIS) are kept
// as they are, as words of their own. Safe to call from any thread; calls
// are serialised, since the converter keeps global state.
std::string japanese_to_romaji(std::string_view text);

}  // namespace tunara
