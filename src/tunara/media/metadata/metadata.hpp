#pragma once
// Writing and reading audio tags. One song's metadata goes into a file
// (mp3, m4a, flac, ogg, opus or wav, chosen by the extension) and comes back
// out of it as a map keyed by song field names:
//
//   tunara::embed_metadata("out/Song.mp3", song, ";");
//   auto values = tunara::get_file_metadata("out/Song.mp3", ";");
//   if (values) use((*values)["artists"]);      // ["A", "B"]
//
// The key tables below say which frame, atom or comment holds which field.
// Every call works on one file; calls on different files may run at once.

#include "tunara/errors.hpp"
#include "tunara/types/song.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

TUNARA_DECLARE_ERROR(MetadataError);

using TagKeyTable = std::vector<std::pair<std::string, std::string>>;

// Logical key to MP4 atom. The atom names hold the copyright sign as the
// single Latin-1 byte 0xA9, the way the tag library expects them.
extern const TagKeyTable M4A_TAG_PRESET;
// Logical key to ID3 frame key ("NULL": no frame).
extern const TagKeyTable MP3_TAG_PRESET;
// Logical key to itself: the Vorbis comment names.
extern const TagKeyTable TAG_PRESET;
// Logical key to song field, for the sixteen keys that have one.
extern const TagKeyTable TAG_TO_SONG;
// Atom, respectively frame key, to song field; a later key sharing an atom
// or frame wins ("©day" and "TDRC" give `year`).
extern const TagKeyTable M4A_TO_SONG;
extern const TagKeyTable MP3_TO_SONG;
// A time tag at the start of an LRC line: "[mm:ss.xx]" or "[mm:ss.xxx]".
extern const std::string_view LRC_REGEX;

// The value of `key` in a table, if the table has it.
std::optional<std::string> table_value(const TagKeyTable& table, std::string_view key);

// Writes every tag of the song into the file. An unknown extension or a file
// the tag library cannot open is a MetadataError "Unable to load file.";
// a cover that cannot be fetched is left out and the rest is still written.
void embed_metadata(const std::filesystem::path& output_file, const Song& song,
                    std::string_view id3_separator = "/", bool skip_album_art = false);

// A song's cover picture fetched ahead of the tagging, so that the fetch can
// run while the song downloads; no bytes: there is nothing to embed.
struct CoverArt {
    std::optional<std::string> bytes{};
};

// The cover exactly as embed_metadata would fetch it for that file: no
// request at all when the file's format takes no cover or is unknown, or
// the song has none; no bytes when the fetch fails.
CoverArt fetch_cover_art(const std::filesystem::path& output_file, const Song& song,
                         bool skip_album_art = false);

// embed_metadata with a cover fetched ahead (fetch_cover_art for the same
// file and settings) in place of its own fetch.
void embed_metadata(const std::filesystem::path& output_file, const Song& song,
                    std::string_view id3_separator, bool skip_album_art, const CoverArt& cover);

// The WAV layout: a fresh ID3 tag inside the file, where earlier tags are
// dropped. embed_metadata hands wav files here.
void embed_wav_file(const std::filesystem::path& output_file, const Song& song);

// Field name to value, in the order the tag walk reaches the fields; absent
// tags are null. album_art holds the raw picture bytes (for Ogg and Opus the
// Base64 text of the picture block).
using FileMetadata = nlohmann::ordered_json;

// The tags of a file, or nothing when the tag library does not recognise the
// file or it carries no tags. A path that does not exist is a MetadataError
// "File not found: <path>"; a damaged file gives what can be read or a
// MetadataError naming the file; a number or year that is not numeric is a
// MetadataError naming the file and the field.
std::optional<FileMetadata> get_file_metadata(const std::filesystem::path& path,
                                              std::string_view id3_separator = "/");

// The song the file's tags describe (from_missing_data of the values read),
// or nothing when the file has no tags.
std::optional<Song> get_song_from_file_metadata(const std::filesystem::path& path,
                                                std::string_view id3_separator = "/");

}  // namespace tunara
