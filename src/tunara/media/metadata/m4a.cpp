// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/container.hpp"
#include "tunara/media/metadata/detail/mp4_boxes.hpp"
#include "tunara/media/metadata/detail/tag_values.hpp"
#include "tunara/media/metadata/detail/taglib_text.hpp"

#include <taglib/mp4file.h>

namespace tunara::detail {

namespace {

// Writes and reads MP4 audio tags, where each value is an item stored under an atom name. Writer
// and reader both turn logical keys into atom names through this lookup, so a change to the table
// moves both; a key the table lacks gives an empty name. The writer checks the file on opening,
// changes the tag in memory and stores it in save. The reader opens the path itself and decodes by
// key, since an item may hold text, a pair of integers, a byte or pictures.
std::string atom_of(std::string_view key) { return table_value(M4A_TAG_PRESET, key).value_or(""); }

class M4aTags : public ContainerTags {
public:
    explicit M4aTags(const std::filesystem::path& path) : stream_(path), file_(&stream_, false) {
        if (!file_.isValid()) throw MetadataError("Not an MP4 audio file: " + path.string());
        // Being readable is not enough for writing: this also refuses boxes that run past their
        // parent and offset tables outside a sample table. Throwing here means no object exists
        // that could save.
        if (!mp4_boxes_fit(path)) {
            throw MetadataError("The MP4 file " + path.string() +
                                " is damaged (its boxes claim more than the file holds), so its "
                                "tags were left as they are. Replace it with a good copy.");
        }
    }

    void write_song(const Song& song, std::string_view) override {
        TagLib::MP4::Tag& tag = *file_.tag();
        for (const auto& [key, values] : common_tag_values(song, "m4a")) {
            tag.setItem(atom_of(key), u8_list(values));
        }
        // The pair needs two integers, so an absent half becomes 0: track 7 without a count is
        // stored as (7, 0).
        tag.setItem("disk", TagLib::MP4::Item(song.disc_number.value_or(0), song.disc_count.value_or(0)));
        tag.setItem("trkn", TagLib::MP4::Item(song.track_number.value_or(0), song.tracks_count.value_or(0)));
        // The reader takes 4 as explicit and other values as not explicit, so an unset flag reads
        // back as false.
        tag.setItem("rtng", TagLib::MP4::Item(static_cast<unsigned char>(song.explicit_.value_or(false) ? 4 : 2)));
        if (song.url) tag.setItem(atom_of("woas"), TagLib::StringList(u8(*song.url)));
    }

    void set_cover(const std::string& jpeg) override {
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, to_bytes(jpeg)));
        file_.tag()->removeItem("covr");
        file_.tag()->setItem("covr", covers);
    }

    void set_lyrics(const std::string& lyrics, bool) override {
        // The flag is ignored, so timed lyrics keep their time tags in the text.
        file_.tag()->setItem(atom_of("lyrics"), TagLib::StringList(u8(lyrics)));
    }

    void save(std::string_view) override { check_saved(file_.save(), stream_); }

private:
    CheckedFileStream stream_;  // first: the file uses it to the end
    TagLib::MP4::File file_;
};

std::unique_ptr<ContainerTags> open_m4a(const std::filesystem::path& path) {
    return std::make_unique<M4aTags>(path);
}

// Text values of an atom. Some writers store text with data type 0, which
// arrives as raw bytes rather than text.
std::vector<std::string> item_texts(const TagLib::MP4::Item& item) {
    std::vector<std::string> texts = from_tag_list(item.toStringList());
    if (texts.empty()) {
        for (const auto& bytes : item.toByteVectorList()) texts.push_back(from_bytes(bytes));
    }
    return texts;
}

std::optional<FileMetadata> read_m4a(const std::filesystem::path& path, std::string_view) {
    TagLib::MP4::File file(path.c_str(), false);
    // Validity is tested first, because the tag is dereferenced in the later tests.
    if (!file.isValid() || !file.hasMP4Tag() || file.tag()->isEmpty()) return std::nullopt;
    const TagLib::MP4::Tag& tag = *file.tag();
    return walk_tags([&](const std::string& key, const std::string& field, FileMetadata& map) {
        const std::string atom = atom_of(key);
        const bool present = tag.contains(atom);
        // Handled before the test for an empty field, as it stores under its own name. An absent
        // atom adds no entry at all, unlike the null other fields get.
        if (key == "explicit") {
            if (present) map["explicit"] = tag.item(atom).toByte() == 4;
            return;
        }
        if (field.empty()) return;
        if (!present) {
            map[field] = nullptr;
            return;
        }
        const TagLib::MP4::Item item = tag.item(atom);
        if (key == "albumart") {
            std::vector<std::string> pictures;
            for (const auto& cover : item.toCoverArtList()) pictures.push_back(from_bytes(cover.data()));
            map[field] = pictures.empty() ? FileMetadata() : single_or_list(pictures);
        } else if (key == "tracknumber" || key == "discnumber") {
            const auto [number, count] = item.toIntPair();
            const bool track = key == "tracknumber";
            // One atom fills two fields, so the names are set here and `field` is not used.
            map[track ? "track_number" : "disc_number"] = number;
            map[track ? "tracks_count" : "disc_count"] = count;
        } else {
            const std::vector<std::string> texts = item_texts(item);
            if (key == "artist") {
                // Stays a list even for one artist, where other texts go through single_or_list.
                map[field] = texts;
            } else if (key == "woas") {
                map[field] = texts.empty() ? FileMetadata() : FileMetadata(texts.front());
            } else if (key == "year") {
                // Keeps the first four characters, so "2021-05-03" gives 2021.
                map[field] = texts.empty() ? FileMetadata() : FileMetadata(tag_number(texts.front().substr(0, 4), path, field));
            } else {
                map[field] = texts.empty() ? FileMetadata() : single_or_list(texts);
            }
        }
    });
}

}  // namespace

const Container& m4a_container() {
    static const Container container{"m4a", &open_m4a, &read_m4a};
    return container;
}

}  // namespace tunara::detail
