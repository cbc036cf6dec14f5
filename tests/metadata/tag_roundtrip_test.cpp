// Songs written into each container and read back, by the program's own
// reader and by an independent one.

#include "metadata/tag_fixture.hpp"
#include "tunara/media/metadata/metadata.hpp"

#include <taglib/tbytevector.h>

namespace tunara::test {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

// Writes one fixed song into an audio file of each of six containers and checks the tags from two
// sides. The first suite writes with embed_metadata, reads with get_file_metadata and compares the
// result with a table that expected_values adjusts to what each container gives back. The second
// suite reads through independent_tags and compares the stored names and values with layouts(), so
// a mistake shared by the program's writer and reader still shows. Both suites take their cases as
// parameters, and their fixtures provide the folder and the cover address that writing needs.
const std::string PLAIN_LYRICS = "First line\nSecond line\n[not a time]";
// Mixes a header that is no time, times with two and with three digits after the point, and times
// past the first minute.
const std::string SYNCED_LYRICS = "[ar:Someone]\n[00:01.50]First line\n[01:02.50]Second line\n[01:05.123]Third";
// The MP3 and WAV plain-text frame of the synced lyrics: no bracketed tag left.
const std::string SYNCED_AS_PLAIN = "\nFirst line\nSecond line\nThird";

// The Base64 text of the picture block that Ogg and Opus files hold.
std::string picture_block_base64() {
    // Numbers in a picture block are 32-bit with the highest byte first. Each cast keeps the
    // lowest byte of the shifted value, so 10 becomes the bytes 0, 0, 0, 10.
    const auto be32 = [](std::size_t n) {
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
    };
    // Field order is fixed: picture type, MIME length and text, description length and text,
    // width, height, colour depth, colour count, data length, data. The lengths 10 and 5 are
    // written by hand and must change together with "image/jpeg" and "Cover".
    const std::string block = be32(3) + be32(10) + "image/jpeg" + be32(5) + "Cover" + be32(0) + be32(0) +
                              be32(0) + be32(0) + be32(COVER_BYTES.size()) + COVER_BYTES;
    const auto base64 = TagLib::ByteVector(block.data(), static_cast<unsigned int>(block.size())).toBase64();
    return {base64.data(), base64.size()};
}

// What get_file_metadata gives for the song of tagged_song, in its order.
ordered expected_values(const std::string& encoding, const std::string& lyrics) {
    // Order matters here: the result is an ordered object and is compared as dumped text, so a key
    // moved in this list fails the test even if its value is right.
    const std::vector<std::string> keys = {"album_name", "artists", "date", "name", "year", "download_url",
                                           "genres", "track_number", "tracks_count", "album_artist",
                                           "disc_number", "disc_count", "album_art", "publisher",
                                           "copyright_text", "lyrics", "explicit", "url", "isrc", "artist"};
    // The outer braces become an object because each element is a pair that starts with a string;
    // a list such as the two artists stays an array, since its elements are not pairs.
    ordered all = {{"album_name", "Album"},
                   {"artists", {"First", "Second"}},
                   {"date", "2017-05-12"},
                   {"name", "Title ü"},
                   {"year", 2017},
                   {"download_url", "https://music.example/watch?v=xyz"},
                   {"genres", {"Dance Pop"}},
                   {"track_number", 3},
                   {"tracks_count", 12},
                   {"album_artist", "Album Artist"},
                   {"disc_number", 1},
                   {"disc_count", 2},
                   {"album_art", "<cover>"},
                   {"publisher", "Label"},
                   {"copyright_text", "2017 Label"},
                   {"lyrics", lyrics},
                   {"explicit", true},
                   {"url", "https://open.spotify.com/track/abc"},
                   {"isrc", "USUM71703861"},
                   {"artist", "First"}};
    const bool vorbis = encoding == "flac" || encoding == "ogg" || encoding == "opus";
    ordered result = ordered::object();
    for (const auto& key : keys) {
        if (key == "explicit" && encoding != "m4a") continue;
        // Vorbis comments keep the totals under names the walk does not
        // read, and the walk reads nothing of a WAV file.
        if ((key == "tracks_count" || key == "disc_count") && (vorbis || encoding == "wav")) continue;
        // A key listed above but missing from the table would be inserted here as null, not
        // reported.
        result[key] = all[key];
    }
    // From here on values are overwritten but keys stay: null means the reader names the field
    // without a value, unlike the keys skipped in the loop, which must not appear at all.
    if (vorbis) result["year"] = nullptr;
    if (encoding == "m4a") result["isrc"] = nullptr;  // no ISRC atom is written
    // Only the synced text changes in an MP3; the plain lyrics come back with their bracketed last
    // line intact.
    if (encoding == "mp3" && lyrics == SYNCED_LYRICS) result["lyrics"] = SYNCED_AS_PLAIN;
    if (encoding == "wav") {
        for (auto& [key, value] : result.items()) value = nullptr;
        // Has to follow the loop, which would otherwise turn the empty list into null as well.
        result["artists"] = ordered::array();
    }
    return result;
}

struct RoundTrip {
    std::string encoding;
    std::string lyrics;
};

// GoogleTest needs unique names of letters, digits and underscores. Anything but SYNCED_LYRICS is
// named "_plain", so a third kind of lyrics needs its own suffix here or two cases collide.
std::string case_name(const testing::TestParamInfo<RoundTrip>& info) {
    return info.param.encoding + (info.param.lyrics == SYNCED_LYRICS ? "_synced" : "_plain");
}

// GoogleTest builds a new fixture for each parameter, so no case sees the files or cover requests
// of another.
class TagRoundTrip : public testing::TestWithParam<RoundTrip> {
protected:
    TempDir folder;
    CoverHost cover;
};

TEST_P(TagRoundTrip, ReadsBackWhatWasWritten) {
    const auto& [encoding, lyrics] = GetParam();
    const auto file = tag_test_audio(folder.path(), encoding);
    Song song = tagged_song(cover.url("/cover.jpg"));
    song.lyrics = lyrics;
    embed_metadata(file, song);

    auto values = get_file_metadata(file);
    // Stops the case here, because the lines below dereference the result.
    ASSERT_TRUE(values.has_value());
    // The picture is raw bytes (no UTF-8 text), so it is checked apart.
    const std::string expected_cover = encoding == "ogg" || encoding == "opus" ? picture_block_base64()
                                       : encoding == "wav"                     ? ""
                                                                               : COVER_BYTES;
    if (encoding == "wav") {
        EXPECT_TRUE((*values)["album_art"].is_null());
    } else {
        // Asserted before the value is taken, as get<std::string>() throws on any other JSON type.
        // FLAC, MP3 and M4A give the image bytes themselves, Ogg and Opus the Base64 text still
        // undecoded.
        ASSERT_TRUE((*values)["album_art"].is_string());
        EXPECT_EQ((*values)["album_art"].get<std::string>(), expected_cover);
        (*values)["album_art"] = "<cover>";
    }
    // Comparing dumps instead of objects also checks key order, and a failure shows which line
    // differs.
    EXPECT_EQ(values->dump(2), expected_values(encoding, lyrics).dump(2));
}

// Six containers with two kinds of lyrics give twelve cases.
std::vector<RoundTrip> round_trips() {
    std::vector<RoundTrip> cases;
    for (const char* encoding : {"mp3", "m4a", "flac", "ogg", "opus", "wav"}) {
        cases.push_back({encoding, PLAIN_LYRICS});
        cases.push_back({encoding, SYNCED_LYRICS});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Containers, TagRoundTrip, testing::ValuesIn(round_trips()), case_name);

// Where an independent reader finds the frames, atoms and comments of a
// song with synced lyrics.
struct Layout {
    std::string encoding;
    // Compared name by name, so the order of entries has no effect.
    json present;                    // name to value, as the reader shows it
    std::vector<std::string> absent;  // names that must not be there
};

std::vector<Layout> layouts() {
    const json cover_frame = {{"type", 3}, {"mime", "image/jpeg"}, {"desc", "Cover"}, {"size", COVER_BYTES.size()}};
    // Format 2 says that times are in milliseconds: [01:05.123] is 65 * 1000 + 123 = 65123. The
    // header line yields no entry. json::array is spelled out because bare braces around pairs of
    // a string and a number would become an object.
    const json sylt = {{"lang", "XXX"}, {"format", 2}, {"type", 1},
                       {"text", json::array({json::array({"First line", 1050}), json::array({"Second line", 62050}),
                                            json::array({"Third", 65123})})}};
    const json uslt = {{"lang", "XXX"}, {"desc", ""}, {"text", SYNCED_AS_PLAIN}};
    const json comm = {{"lang", "XXX"}, {"desc", ""}, {"text", {"https://music.example/watch?v=xyz"}}};
    // Shared by FLAC, Ogg and Opus, which differ only in where the picture goes. Lyrics keep their
    // time tags here.
    const json vorbis = {{"artist", {"First", "Second"}}, {"albumartist", {"Album Artist"}},
                         {"genre", {"Dance Pop"}}, {"tracknumber", {"3"}}, {"tracktotal", {"12"}},
                         {"discnumber", {"1"}}, {"disctotal", {"2"}},
                         {"woas", {"https://open.spotify.com/track/abc"}}, {"isrc", {"USUM71703861"}},
                         {"comment", {"https://music.example/watch?v=xyz"}}, {"lyrics", {SYNCED_LYRICS}},
                         {"date", {"2017-05-12"}}, {"encodedby", {"Label"}}};
    json flac = vorbis;
    flac["pictures"] = {cover_frame};
    json ogg = vorbis;
    // The reader shows only the length of this text; the round trip compares its content.
    ogg["metadata_block_picture"] = {"<" + std::to_string(picture_block_base64().size()) + " chars>"};
    // MP3 and WAV both hold ID3 frames but differ. MP3 is version 2.3 with the artists joined as
    // "First/Second", the label in TENC and popularity in POPM; WAV is version 2.4 with a list of
    // artists, genres in their own casing, the label in TCOM and popularity as an English comment.
    return {
        {"mp3",
         {{"version", {2, 3}}, {"TPE1", {"First/Second"}}, {"TPE2", {"Album Artist"}}, {"TIT2", {"Title ü"}},
          {"TCON", {"Dance Pop"}}, {"TENC", {"Label"}}, {"TCOP", {"2017 Label"}}, {"TRCK", {"3/12"}},
          {"TPOS", {"1/2"}}, {"TSRC", {"USUM71703861"}}, {"TYER", {"2017"}},
          {"WOAS", "https://open.spotify.com/track/abc"}, {"COMM::XXX", comm}, {"POPM:", {{"rating", 255}}},
          {"APIC:Cover", cover_frame}, {"USLT::XXX", uslt}, {"SYLT::XXX", sylt}},
         {"TCOM", "TXXX:explicit"}},
        {"wav",
         {{"version", {2, 4}}, {"TPE1", {"First", "Second"}}, {"TCON", {"dance pop", "pop"}}, {"TCOM", {"Label"}},
          {"TALB", {"Album"}}, {"TRCK", {"3/12"}}, {"TSRC", {"USUM71703861"}}, {"TCOP", {"2017 Label"}},
          {"WOAS", "https://open.spotify.com/track/abc"}, {"COMM::XXX", comm},
          {"COMM::eng", {{"lang", "eng"}, {"desc", ""}, {"text", {"Spotify Popularity: 100"}}}},
          {"APIC:Cover", cover_frame}, {"USLT::XXX", uslt}, {"SYLT::XXX", sylt}},
         {"TPOS", "TENC", "POPM:"}},
        {"m4a",
         {{"©ART", {"First", "Second"}}, {"aART", {"Album Artist"}}, {"©gen", {"Dance Pop"}},
          {"trkn", {{3, 12}}}, {"disk", {{1, 2}}}, {"rtng", {4}}, {"©lyr", {SYNCED_LYRICS}},
          {"----:tunara:WOAS", {"https://open.spotify.com/track/abc"}},
          {"©cmt", {"https://music.example/watch?v=xyz"}},
          {"covr", {{{"format", 13}, {"size", COVER_BYTES.size()}}}}},
         {"----:tunara:ISRC"}},
        {"flac", flac, {"explicit", "rtng", "metadata_block_picture"}},
        {"ogg", ogg, {"explicit", "rtng"}},
        {"opus", ogg, {"explicit", "rtng"}},
    };
}

// Found through the namespace of its argument, so it has to stay beside Layout. Without it a
// failing case would print the raw bytes of the struct.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.encoding; }
void PrintTo(const RoundTrip& round_trip, std::ostream* out) { *out << round_trip.encoding; }

class TagLayout : public testing::TestWithParam<Layout> {
protected:
    TempDir folder;
    CoverHost cover;
};

TEST_P(TagLayout, IndependentReaderFindsEveryTagInItsPlace) {
    if (!have_mutagen()) GTEST_SKIP() << "python3-mutagen is not installed";
    const auto& layout = GetParam();
    const auto file = tag_test_audio(folder.path(), layout.encoding);
    Song song = tagged_song(cover.url("/cover.jpg"));
    // Synced lyrics are needed for the SYLT frames that the MP3 and WAV layouts expect.
    song.lyrics = SYNCED_LYRICS;
    embed_metadata(file, song);

    const json tags = independent_tags(file);
    for (const auto& [name, value] : layout.present.items()) {
        const std::string& key = name;
        // This must come before the lookup: operator[] on a const JSON object is undefined for a
        // missing key.
        ASSERT_TRUE(tags.contains(key)) << key << " missing in " << tags.dump();
        EXPECT_EQ(tags[key], value) << key;
    }
    // Tags in neither list go unchecked, so a new tag passes unnoticed until a layout names it.
    for (const auto& name : layout.absent) EXPECT_FALSE(tags.contains(name)) << name << " in " << tags.dump();
}

// The container alone is the case name, so a second layout for one container would need a longer
// name.
INSTANTIATE_TEST_SUITE_P(Containers, TagLayout, testing::ValuesIn(layouts()),
                         [](const testing::TestParamInfo<Layout>& info) { return info.param.encoding; });

}  // namespace
}  // namespace tunara::test
