#pragma once
// Vorbis comments, shared by FLAC, Ogg Vorbis and Opus. The tag library
// writes every comment name in capitals; names compare case-insensitively.

#include "tunara/types/song.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tunara::detail {

// The text tags, numbers and links of the song.
void write_vorbis_comments(TagLib::Ogg::XiphComment& comments, const Song& song, std::string_view encoding);
// The lyrics under `lyrics`, LRC text as it is.
void write_vorbis_lyrics(TagLib::Ogg::XiphComment& comments, const std::string& lyrics);
// A front-cover picture block holding the JPEG; the caller owns it.
TagLib::FLAC::Picture* cover_picture(const std::string& jpeg);
// The walk over the comments; `album_art` is the cover as the container
// reads it (nothing when it has none).
FileMetadata read_vorbis_comments(const TagLib::Ogg::XiphComment& comments,
                                  const std::optional<std::string>& album_art,
                                  const std::filesystem::path& path);

}  // namespace tunara::detail
