// Part of the metadata unit (metadata.hpp).
#include "tunara/media/metadata/detail/container.hpp"
#include "tunara/media/metadata/detail/id3_frames.hpp"
#include "tunara/media/metadata/detail/tag_values.hpp"

#include <taglib/wavfile.h>

namespace tunara::detail {

namespace {

class WavTags : public ContainerTags {
public:
    explicit WavTags(const std::filesystem::path& path) : stream_(path), file_(&stream_, false) {
        if (!file_.isValid()) throw MetadataError("Not a WAV file: " + path.string());
        // The WAV layout starts from nothing: earlier tags (and the INFO
        // list that converters write) would contradict the new one.
        file_.strip();
    }

    void write_song(const Song& song, std::string_view) override {
        TagLib::ID3v2::Tag& tag = *file_.ID3v2Tag();
        set_text_frame(tag, "TIT2", {text_or_empty(song.name)});
        set_text_frame(tag, "TPE1", song.artists.value_or(std::vector<std::string>{}));
        set_text_frame(tag, "TALB", {text_or_empty(song.album_name)});
        set_text_frame(tag, "TCOM", {text_or_empty(song.publisher)});
        set_text_frame(tag, "TCON", song.genres.value_or(std::vector<std::string>{}));
        set_text_frame(tag, "TDRC", {text_or_empty(song.date)});
        if (song.track_number) {
            set_text_frame(tag, "TRCK", {number_text(song.track_number) + "/" + number_text(song.tracks_count)});
        }
        if (song.url) set_url_frame(tag, "WOAS", *song.url);
        set_text_frame(tag, "TSRC", {text_or_empty(song.isrc)});
        if (song.download_url) add_comment_frame(tag, "XXX", *song.download_url);
        if (song.copyright_text) set_text_frame(tag, "TCOP", {*song.copyright_text});
        if (song.popularity && *song.popularity != 0) {
            add_comment_frame(tag, "eng", "Spotify Popularity: " + std::to_string(*song.popularity));
        }
    }

    void set_cover(const std::string& jpeg) override { set_cover_frame(*file_.ID3v2Tag(), jpeg); }

    void set_lyrics(const std::string& lyrics, bool synced) override {
        set_lyrics_frames(*file_.ID3v2Tag(), lyrics, synced);
    }

    void save(std::string_view) override {
        check_saved(file_.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripOthers,
                               TagLib::ID3v2::v4),
                    stream_);
    }

private:
    CheckedFileStream stream_;  // first: the file uses it to the end
    TagLib::RIFF::WAV::File file_;
};

std::unique_ptr<ContainerTags> open_wav(const std::filesystem::path& path) {
    return std::make_unique<WavTags>(path);
}

// The general lookup goes by logical key name, and a WAV file holds ID3
// frames under frame ids: every field comes back empty.
std::optional<FileMetadata> read_wav(const std::filesystem::path& path, std::string_view) {
    TagLib::RIFF::WAV::File file(path.c_str(), false);
    if (!file.isValid() || (!file.hasID3v2Tag() && !file.hasInfoTag())) return std::nullopt;
    return walk_tags([](const std::string&, const std::string& field, FileMetadata& map) {
        if (!field.empty()) map[field] = nullptr;
    });
}

}  // namespace

const Container& wav_container() {
    static const Container container{"wav", &open_wav, &read_wav};
    return container;
}

}  // namespace tunara::detail
