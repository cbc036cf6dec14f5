// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/container.hpp"
#include "tunara/media/metadata/detail/id3_frames.hpp"
#include "tunara/media/metadata/detail/tag_values.hpp"
#include "tunara/media/metadata/detail/taglib_text.hpp"

#include "tunara/base/text.hpp"

#include <taglib/id3v2framefactory.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

namespace tunara::detail {

namespace {

// The ID3 frame id of a logical key ("COMM::XXX" gives "COMM").
std::string frame_id(std::string_view key) {
    // A key missing from the table is treated like one mapped to "NULL", which find_frame tests
    // for.
    std::string frame = table_value(MP3_TAG_PRESET, key).value_or("NULL");
    // Without a colon, find returns npos and substr keeps the whole id.
    return frame.substr(0, frame.find(':'));
}

// Edits the ID3v2 tag in memory; the file is rewritten in save alone. Each method asks for the tag
// with ID3v2Tag(true), which creates one where the file has none, so a call does not depend on an
// earlier one having made it.
class Mp3Tags : public ContainerTags {
public:
    explicit Mp3Tags(const std::filesystem::path& path)
        : stream_(path), file_(&stream_, TagLib::ID3v2::FrameFactory::instance(), false) {
        // The tag library accepts any bytes as an MPEG stream; a file with no
        // audio frame at all (a text file with an .mp3 name) must not get a tag.
        if (!file_.isValid() || file_.firstFrameOffset() < 0) {
            throw MetadataError("Not an MP3 file: " + path.string());
        }
    }

    void write_song(const Song& song, std::string_view id3_separator) override {
        TagLib::ID3v2::Tag& tag = *file_.ID3v2Tag(true);
        // Version 2.3 has no multi-valued text: the values go into one text.
        for (const auto& [key, values] : common_tag_values(song, "mp3")) {
            // With "/" as separator, the values A and B become "A/B", which read_mp3 splits again
            // for artists. An empty result removes the frame.
            set_text_frame(tag, frame_id(key).c_str(), {join(values, id3_separator)});
        }
        // Without a track number, a TRCK frame already in the file stays as it is; the disc number
        // below works the same way.
        if (song.track_number) {
            set_text_frame(tag, "TRCK", {number_text(song.track_number) + "/" + number_text(song.tracks_count)});
        }
        if (song.disc_number) {
            set_text_frame(tag, "TPOS", {number_text(song.disc_number) + "/" + number_text(song.disc_count)});
        }
        // This call is made even without an ISRC: an empty text makes set_text_frame drop the old
        // frame.
        set_text_frame(tag, "TSRC", {text_or_empty(song.isrc)});
        if (song.url) set_url_frame(tag, "WOAS", *song.url);
        // Cleared even when there is no download URL, so earlier comments do not survive.
        // add_comment_frame removes nothing itself, and "XXX" is the language find_frame accepts.
        tag.removeFrames("COMM");
        if (song.download_url) add_comment_frame(tag, "XXX", *song.download_url);
        tag.removeFrames("POPM");
        // A popularity of 0 is treated like an absent one: the old frame is gone and no new one is
        // added.
        if (song.popularity && *song.popularity != 0) {
            auto* popm = new TagLib::ID3v2::PopularimeterFrame();
            // Scales 0 to 100 onto the frame's 0 to 255: 100 gives 255, and 50 gives 127 with the
            // fraction dropped.
            popm->setRating(*song.popularity * 255 / 100);
            tag.addFrame(popm);
        }
        // Saving as 2.3 turns TDRC into TYER itself; a second TYER would
        // make the date read back twice.
        if (song.year && (!song.date || song.date->empty())) {
            set_text_frame(tag, "TYER", {std::to_string(*song.year)});
        }
    }

    void set_cover(const std::string& jpeg) override { set_cover_frame(*file_.ID3v2Tag(true), jpeg); }

    void set_lyrics(const std::string& lyrics, bool synced) override {
        set_lyrics_frames(*file_.ID3v2Tag(true), lyrics, synced);
    }

    void save(std::string_view) override {
        // StripOthers removes ID3v1 and APE tags, so no older values remain beside the new ones.
        check_saved(
            file_.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3),
            stream_);
    }

private:
    CheckedFileStream stream_;  // first: the file uses it to the end
    TagLib::MPEG::File file_;
};

std::unique_ptr<ContainerTags> open_mp3(const std::filesystem::path& path) {
    return std::make_unique<Mp3Tags>(path);
}

// Tries the frame classes in turn, because each keeps its text in a different place. A text frame
// may give several values or none; the other branches give exactly one, with toString as the
// fallback.
std::vector<std::string> frame_texts(const TagLib::ID3v2::Frame& frame) {
    if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(&frame)) {
        return from_tag_list(text->fieldList());
    }
    if (const auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(&frame)) {
        return {from_tag(comment->text())};
    }
    if (const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(&frame)) {
        return {from_tag(lyrics->text())};
    }
    if (const auto* link = dynamic_cast<const TagLib::ID3v2::UrlLinkFrame*>(&frame)) {
        return {from_tag(link->url())};
    }
    return {from_tag(frame.toString())};
}

// The frame a logical key names: for COMM and USLT the one in language "XXX".
const TagLib::ID3v2::Frame* find_frame(const TagLib::ID3v2::Tag& tag, std::string_view key) {
    // The cover is found by its description and not through the key table. A file whose pictures
    // all have other descriptions therefore reads as having no cover.
    if (key == "albumart") {
        for (const auto* frame : tag.frameList("APIC")) {
            const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
            if (picture != nullptr && picture->description() == "Cover") return frame;
        }
        return nullptr;
    }
    const std::string id = frame_id(key);
    if (id == "NULL") return nullptr;
    // Comments and lyrics in another language are passed over and the search goes on; for other
    // frame classes the first one in the list is returned.
    for (const auto* frame : tag.frameList(id.c_str())) {
        if (const auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame)) {
            if (comment->language() != "XXX") continue;
        }
        if (const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame)) {
            if (lyrics->language() != "XXX") continue;
        }
        return frame;
    }
    return nullptr;
}

// "7/12" into the number and the count; anything else is kept as text.
void read_pair(FileMetadata& map, const std::string& text, std::string_view separator,
               const char* number_field, const char* count_field, const std::filesystem::path& path) {
    // An empty separator leaves the text whole. With "/", "7/12" gives two parts and so the
    // numbers 7 and 12, while "7" gives one part, is stored as a string and leaves the count field
    // unset.
    const auto parts = separator.empty() ? std::vector<std::string>{text} : split_on(text, separator);
    if (parts.size() == 2) {
        map[number_field] = tag_number(parts[0], path, number_field);
        map[count_field] = tag_number(parts[1], path, count_field);
    } else {
        map[number_field] = text;
    }
}

std::optional<FileMetadata> read_mp3(const std::filesystem::path& path, std::string_view separator) {
    TagLib::MPEG::File file(path.c_str(), false);
    // Only an ID3v2 tag counts; a file with just an ID3v1 or APE tag gives nothing.
    if (!file.isValid() || !file.hasID3v2Tag()) return std::nullopt;
    const TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    return walk_tags([&](const std::string& key, const std::string& field, FileMetadata& map) {
        if (field.empty()) return;
        const TagLib::ID3v2::Frame* frame = find_frame(tag, key);
        // A missing frame becomes an explicit null, so callers still find the field in the map.
        if (frame == nullptr) {
            map[field] = nullptr;
            return;
        }
        if (key == "albumart") {
            // The cast holds because, for this key, find_frame returns only frames that passed a
            // dynamic_cast to this class.
            map[field] = from_bytes(static_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame)->picture());
            return;
        }
        const std::vector<std::string> texts = frame_texts(*frame);
        // A frame without texts yields an empty string, so the branches below need no check before
        // using it.
        const std::string first = texts.empty() ? std::string() : texts.front();
        if (key == "woas" || key == "comment" || key == "date") {
            map[field] = first;
        } else if (key == "year") {
            // Keeps the first four characters, so "2021-05-03" gives 2021.
            map[field] = tag_number(first.substr(0, 4), path, field);
        } else if (key == "tracknumber") {
            read_pair(map, first, separator, "track_number", "tracks_count", path);
        } else if (key == "discnumber") {
            read_pair(map, first, separator, "disc_number", "disc_count", path);
        } else if (key == "artist") {
            // Undoes the join made in write_song, so the separator must be the one used for
            // writing. The result is a list even for one artist.
            map[field] = separator.empty() ? std::vector<std::string>{first} : split_on(first, separator);
        } else if (!map.contains(field) || map[field].is_null()) {
            map[field] = single_or_list(texts);
        }
    });
}

}  // namespace

const Container& mp3_container() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const Container container{"mp3", &open_mp3, &read_mp3};
    return container;
}

}  // namespace tunara::detail
