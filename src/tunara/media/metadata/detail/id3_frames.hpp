#pragma once
// ID3 frames shared by the MP3 and the WAV layout.

#include <taglib/id3v2tag.h>

#include <string>
#include <string_view>
#include <vector>

namespace tunara::detail {

// Replaces the text frame `id` by one UTF-8 frame with these texts; no texts
// (or one empty text) leaves no frame.
void set_text_frame(TagLib::ID3v2::Tag& tag, const char* id, const std::vector<std::string>& texts);
// A COMM frame (UTF-8, empty description) in that language.
void add_comment_frame(TagLib::ID3v2::Tag& tag, const std::string& language, const std::string& text);
void set_url_frame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& url);
// Replaces the picture described "Cover" by a JPEG front cover.
void set_cover_frame(TagLib::ID3v2::Tag& tag, const std::string& jpeg);
// USLT with the plain text; for synced lyrics USLT without the time tags and
// SYLT with one entry per timed line (milliseconds, lyrics).
void set_lyrics_frames(TagLib::ID3v2::Tag& tag, const std::string& lyrics, bool synced);

}  // namespace tunara::detail
