// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/metadata.hpp"

#include <algorithm>

namespace tunara {

namespace {

// Built by walking the preset in its order, so that a later key sharing an
// atom or frame overwrites the earlier one in place.
TagKeyTable to_song(const TagKeyTable& preset) {
    // With the M4A preset, "date" first stores the day atom with the field "date"; "year" then
    // finds the same atom and turns its field into "year", in the same position. Keys without a
    // song field are skipped, so "trackcount" leaves "trkn" on "track_number".
    TagKeyTable result;
    for (const auto& entry : preset) {
        // Named apart: clang 14 cannot capture a structured binding.
        const std::string& key = entry.first;
        const std::string& atom = entry.second;
        const auto field = table_value(TAG_TO_SONG, key);
        if (!field) continue;
        auto it = std::find_if(result.begin(), result.end(),
                               [&](const auto& entry) { return entry.first == atom; });
        if (it != result.end()) {
            it->second = *field;
        } else {
            result.emplace_back(atom, *field);
        }
    }
    return result;
}

TagKeyTable identity(const TagKeyTable& preset) {
    TagKeyTable result;
    for (const auto& entry : preset) result.emplace_back(entry.first, entry.first);
    return result;
}

}  // namespace

// The octal escape is the single byte 0xA9, not its UTF-8 form. It ends after three digits,
// whereas a hexadecimal escape would swallow a following "a" or "d". Row order matters: to_song
// lets the later of two keys with one atom win, and walk_tags visits the keys in this order
// through TAG_PRESET.
const TagKeyTable M4A_TAG_PRESET = {
    {"album", "\251alb"},
    {"artist", "\251ART"},
    {"date", "\251day"},
    {"title", "\251nam"},
    {"year", "\251day"},
    {"comment", "\251cmt"},
    {"group", "\251grp"},
    {"writer", "\251wrt"},
    {"genre", "\251gen"},
    {"tracknumber", "trkn"},
    {"trackcount", "trkn"},
    {"albumartist", "aART"},
    {"discnumber", "disk"},
    {"disccount", "disk"},
    {"cpil", "cpil"},
    {"albumart", "covr"},
    {"encodedby", "\251too"},
    {"copyright", "cprt"},
    {"tempo", "tmpo"},
    {"lyrics", "\251lyr"},
    {"explicit", "rtng"},
    {"woas", "----:tunara:WOAS"},
    {"isrc", "----:tunara:ISRC"},
};

const TagKeyTable MP3_TAG_PRESET = {
    {"album", "TALB"},
    {"artist", "TPE1"},
    {"date", "TDRC"},
    {"title", "TIT2"},
    {"year", "TDRC"},
    {"comment", "COMM::XXX"},
    {"group", "TIT1"},
    {"writer", "TEXT"},
    {"genre", "TCON"},
    {"tracknumber", "TRCK"},
    {"trackcount", "TRCK"},
    {"albumartist", "TPE2"},
    {"discnumber", "TPOS"},
    {"disccount", "TPOS"},
    {"cpil", "TCMP"},
    {"albumart", "APIC"},
    {"encodedby", "TENC"},
    {"copyright", "TCOP"},
    {"tempo", "TBPM"},
    {"lyrics", "USLT::XXX"},
    {"woas", "WOAS"},
    {"isrc", "TSRC"},
    {"explicit", "NULL"},
};

// Maps each logical key to itself. It copies a table that must already be built, so it has to stay
// below M4A_TAG_PRESET.
const TagKeyTable TAG_PRESET = identity(M4A_TAG_PRESET);

// Gives the song field for a logical key. It must stay above the two tables built by to_song,
// which look keys up here during static initialisation; objects of one source file are initialised
// from top to bottom.
const TagKeyTable TAG_TO_SONG = {
    {"title", "name"},
    {"artist", "artists"},
    {"album", "album_name"},
    {"albumartist", "album_artist"},
    {"genre", "genres"},
    {"discnumber", "disc_number"},
    {"year", "year"},
    {"date", "date"},
    {"tracknumber", "track_number"},
    {"encodedby", "publisher"},
    {"woas", "url"},
    {"comment", "download_url"},
    {"isrc", "isrc"},
    {"copyright", "copyright_text"},
    {"lyrics", "lyrics"},
    {"albumart", "album_art"},
};

const TagKeyTable M4A_TO_SONG = to_song(M4A_TAG_PRESET);
const TagKeyTable MP3_TO_SONG = to_song(MP3_TAG_PRESET);

const std::string_view LRC_REGEX = R"((\[\d{2}:\d{2}.\d{2,3}\]))";

// A linear scan, because the tables are vectors that keep their order. The first match wins, and
// the value is returned as a copy.
std::optional<std::string> table_value(const TagKeyTable& table, std::string_view key) {
    for (const auto& [name, value] : table) {
        if (name == key) return value;
    }
    return std::nullopt;
}

}  // namespace tunara
