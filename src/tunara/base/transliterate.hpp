#pragma once
// ASCII forms of Unicode text. The converters are built once and shared by
// all threads.

#include <string>
#include <string_view>

namespace tunara {

// Any script read in Latin letters, then reduced to ASCII ("Привет" gives
// "Privet", "Straße" "Strasse", "™" "TM"); what has no ASCII reading is
// dropped.
std::string transliterate_to_ascii(std::string_view text);

// Latin letters reduced to ASCII ("é" gives "e", "ß" "ss"); other scripts
// are left as they are.
std::string latin_to_ascii(std::string_view text);

// The compatibility decomposition with every non-ASCII code point dropped
// ("Beyoncé" gives "Beyonce", "Straße" "Strae").
std::string nfkd_ascii(std::string_view text);

}  // namespace tunara
