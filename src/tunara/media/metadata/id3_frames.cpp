// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/id3_frames.hpp"

#include "tunara/output/lrc.hpp"

#include "tunara/media/metadata/detail/tag_values.hpp"
#include "tunara/media/metadata/detail/taglib_text.hpp"

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

namespace tunara::detail {

// Builds ID3v2 frames and puts them into a tag that the caller holds and saves later. The set
// functions first remove what they replace, so repeated calls do not pile up duplicates;
// add_comment_frame just appends, and its caller clears COMM beforehand. Frames are made with new
// and belong to the tag once addFrame has taken them.
void set_text_frame(TagLib::ID3v2::Tag& tag, const char* id, const std::vector<std::string>& texts) {
    tag.removeFrames(id);
    // The old frames are already gone here, so an empty list or a single empty string clears the
    // field.
    if (texts.empty() || (texts.size() == 1 && texts.front().empty())) return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(u8_list(texts));
    tag.addFrame(frame);
}

void add_comment_frame(TagLib::ID3v2::Tag& tag, const std::string& language, const std::string& text) {
    auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    frame->setLanguage(TagLib::ByteVector(language.c_str()));
    frame->setDescription("");
    frame->setText(u8(text));
    tag.addFrame(frame);
}

void set_url_frame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& url) {
    tag.removeFrames(id);
    auto* frame = new TagLib::ID3v2::UrlLinkFrame(id);
    frame->setUrl(u8(url));
    tag.addFrame(frame);
}

void set_cover_frame(TagLib::ID3v2::Tag& tag, const std::string& jpeg) {
    // Walks a copy, because removeFrame changes the tag's own list during the loop. It also
    // deletes the frame, so the pointer must not be used afterwards.
    for (auto* frame : TagLib::ID3v2::FrameList(tag.frameList("APIC"))) {
        auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        // Pictures with another description stay. The MP3 reader looks for this same text, so both
        // must change together.
        if (picture != nullptr && picture->description() == "Cover") tag.removeFrame(frame);
    }
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
    frame->setTextEncoding(TagLib::String::UTF8);
    frame->setMimeType("image/jpeg");
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setDescription("Cover");
    frame->setPicture(to_bytes(jpeg));
    tag.addFrame(frame);
}

void set_lyrics_frames(TagLib::ID3v2::Tag& tag, const std::string& lyrics, bool synced) {
    tag.removeFrames("USLT");
    auto* plain = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
    // The MP3 reader skips lyrics frames in any other language.
    plain->setLanguage("XXX");
    plain->setDescription("");
    plain->setText(u8(synced ? remomve_lrc(lyrics) : lyrics));
    tag.addFrame(plain);
    if (!synced) return;
    tag.removeFrames("SYLT");
    auto* timed = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF8);
    timed->setLanguage("XXX");
    // Must match the unit of the entries below, which carry milliseconds.
    timed->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
    timed->setType(TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics);
    TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList entries;
    for (const auto& [text, ms] : synced_entries(lyrics)) {
        entries.append({static_cast<unsigned int>(ms), u8(text)});
    }
    timed->setSynchedText(entries);
    tag.addFrame(timed);
}

}  // namespace tunara::detail
