// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/vorbis_comments.hpp"

#include "tunara/base/text.hpp"
#include "tunara/media/metadata/detail/tag_values.hpp"
#include "tunara/media/metadata/detail/taglib_text.hpp"

namespace tunara::detail {

namespace {

// TagLib keeps Xiph field names in upper case, and the lookup in read_vorbis_comments searches its
// map directly, so the name must match exactly. The cast to unsigned char is needed because
// toupper is undefined for negative values.
TagLib::String comment_name(std::string_view key) {
    std::string name(key);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {name, TagLib::String::UTF8};
}

// Clears the old fields once, then adds with replacement off: artists "A" and "B" become two
// ARTIST fields, where replacing would keep only "B". An empty list just removes the field.
void set_comment(TagLib::Ogg::XiphComment& comments, std::string_view key, const std::vector<std::string>& values) {
    comments.removeFields(comment_name(key));
    for (const auto& value : values) comments.addField(comment_name(key), u8(value), false);
}

void set_optional(TagLib::Ogg::XiphComment& comments, std::string_view key, const std::string& value) {
    if (value.empty()) {
        comments.removeFields(comment_name(key));
    } else {
        set_comment(comments, key, {value});
    }
}

}  // namespace

// For the keys set with set_optional, a value the song lacks removes the old field, so retagging a
// file cannot leave another song's number or link behind. The two totals are not keys of
// TAG_PRESET, so read_vorbis_comments does not return them.
void write_vorbis_comments(TagLib::Ogg::XiphComment& comments, const Song& song, std::string_view encoding) {
    for (const auto& [key, values] : common_tag_values(song, encoding)) set_comment(comments, key, values);
    set_optional(comments, "discnumber", number_text(song.disc_number));
    set_optional(comments, "disctotal", number_text(song.disc_count));
    set_optional(comments, "tracktotal", number_text(song.tracks_count));
    set_optional(comments, "tracknumber", number_text(song.track_number));
    set_optional(comments, "woas", text_or_empty(song.url));
    set_optional(comments, "isrc", text_or_empty(song.isrc));
}

void write_vorbis_lyrics(TagLib::Ogg::XiphComment& comments, const std::string& lyrics) {
    set_comment(comments, "lyrics", {lyrics});
}

// Returns a raw pointer that the caller must hand to an owner or delete. The data is labelled as
// JPEG without being checked.
TagLib::FLAC::Picture* cover_picture(const std::string& jpeg) {
    auto* picture = new TagLib::FLAC::Picture();
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType("image/jpeg");
    picture->setDescription("Cover");
    picture->setData(to_bytes(jpeg));
    return picture;
}

FileMetadata read_vorbis_comments(const TagLib::Ogg::XiphComment& comments,
                                  const std::optional<std::string>& album_art,
                                  const std::filesystem::path& path) {
    const auto& fields = comments.fieldListMap();
    return walk_tags([&](const std::string& key, const std::string& field, FileMetadata& map) {
        if (field.empty()) return;
        if (key == "albumart") {
            // The cover comes from the caller, not from a text field.
            map[field] = album_art ? FileMetadata(*album_art) : FileMetadata();
            return;
        }
        const auto found = fields.find(comment_name(key));
        const std::vector<std::string> values =
            found == fields.end() ? std::vector<std::string>{} : from_tag_list(found->second);
        if (values.empty()) {
            // Null is stored rather than nothing, so the key is present in the result even when
            // the file lacks the tag.
            map[field] = nullptr;
        } else if (key == "artist") {
            // Kept as a list even for one artist.
            map[field] = values;
        } else if (key == "tracknumber" || key == "discnumber") {
            // Only the first value counts, and one that is not a whole number throws and ends the
            // whole read.
            map[field] = tag_number(values.front(), path, field);
        } else {
            map[field] = single_or_list(values);
        }
    });
}

}  // namespace tunara::detail
