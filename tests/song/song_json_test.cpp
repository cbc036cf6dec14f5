/*
 * The tests pin down the dictionary form of a Song: song_to_json writes it, from_dict and
 * from_data_dump read it back strictly, and from_missing_data takes what it can use and drops the
 * rest. Most cases start from full_song(), change one key in its dictionary and read it again, so
 * a failure points at that key. KEY_ORDER spells out the expected order separately from SONG_KEYS,
 * which is itself compared with it. The display name and the choice among pictures of several
 * sizes are covered at the end.
 */
#include "support/expect_error.hpp"
#include "tunara/types/song_json.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <tuple>

namespace tunara {
namespace {

using nlohmann::ordered_json;

const std::vector<std::string> KEY_ORDER = {
    "name",         "artists",       "artist",      "genres",     "disc_number",
    "disc_count",   "album_name",    "album_artist", "duration",  "year",
    "date",         "track_number",  "tracks_count", "song_id",   "explicit",
    "publisher",    "url",           "isrc",        "cover_url",  "copyright_text",
    "download_url", "lyrics",        "popularity",  "album_id",   "list_name",
    "list_url",     "list_position", "list_length", "artist_id",  "album_type"};

// ordered_json iterates in insertion order, so this returns the keys as they were written. The
// default json type would sort them and hide a wrong order.
std::vector<std::string> keys_of(const ordered_json& dict) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : dict.items()) keys.push_back(key);
    return keys;
}

// Besides ordinary values the song holds those easily mistaken for a missing field: an empty genre
// list, a false explicit flag and a popularity of zero. All of them have to survive writing and
// reading.
Song full_song() {
    Song song;
    song.name = "Harbor Lights";
    song.artists = std::vector<std::string>{"Marlow Vance", "Ines Calder"};
    song.artist = "Marlow Vance";
    song.genres = std::vector<std::string>{};
    song.disc_number = 1;
    song.disc_count = 2;
    song.album_name = "Paper Lanterns";
    song.album_artist = "Marlow Vance";
    song.duration = 214;
    song.year = 2021;
    song.date = "2021-03-19";
    song.track_number = 3;
    song.tracks_count = 23;
    song.song_id = "1zhwun1vz2D8jJk2esrvLo";
    song.explicit_ = false;
    // The one field left empty. Its key is required, so this also covers a required key that is
    // present but null.
    song.publisher = std::nullopt;
    song.url = "https://open.spotify.com/track/1zhwun1vz2D8jJk2esrvLo";
    song.isrc = "GBKQU2100412";
    song.cover_url = "https://i.scdn.co/image/cover";
    song.copyright_text = "2021 Lantern Records";
    song.download_url = "https://music.youtube.com/watch?v=abc";
    song.lyrics = "line one\nline two";
    song.popularity = 0;
    song.album_id = "21mM1oXFgVd71I4VlNAbaL";
    song.list_name = "Evening";
    song.list_url = "https://open.spotify.com/playlist/x";
    song.list_position = 4;
    song.list_length = 12;
    song.artist_id = "3kIxh2lcS8UzIomYpytc9u";
    song.album_type = "album";
    return song;
}

// The first twenty keys of a song's dictionary form.
ordered_json required_only(const Song& song) {
    ordered_json dict = song_to_json(song);
    // Erasing by name leaves the remaining keys in their order, and i starts at the first optional
    // position.
    for (std::size_t i = SONG_REQUIRED_KEYS; i < KEY_ORDER.size(); ++i) dict.erase(KEY_ORDER[i]);
    return dict;
}

TEST(SongDictionary, HasTheThirtyKeysInFieldOrderWithTypedValues) {
    EXPECT_EQ(std::vector<std::string>(SONG_KEYS.begin(), SONG_KEYS.end()), KEY_ORDER);
    const ordered_json dict = song_to_json(full_song());
    EXPECT_EQ(keys_of(dict), KEY_ORDER);
    EXPECT_TRUE(dict["explicit"].is_boolean());
    // A braced list of plain strings becomes a JSON array. It would turn into an object only if
    // each element were itself a pair starting with a string.
    EXPECT_EQ(dict["artists"], ordered_json({"Marlow Vance", "Ines Calder"}));
    EXPECT_EQ(dict["genres"], ordered_json::array());
    EXPECT_EQ(dict["duration"], 214);
    EXPECT_EQ(dict["popularity"], 0);  // zero is a value, not an empty field
    EXPECT_TRUE(dict["publisher"].is_null());
}

TEST(SongDictionary, ReadsBackToAnEqualSong) {
    const Song song = full_song();
    EXPECT_EQ(from_dict(song_to_json(song)), song);
    // This path also goes through the text form, so escapes such as the line break in the lyrics
    // are covered.
    EXPECT_EQ(from_data_dump(song_to_json(song).dump()), song);
    // A song with a single field set gives 29 nulls, and reading those back must not turn them
    // into empty strings, zeros or empty lists.
    const Song sparse = from_missing_data({{"url", "u"}});
    EXPECT_EQ(from_dict(song_to_json(sparse)), sparse);
}

TEST(SongDictionary, OptionalKeysMayBeMissing) {
    Song expected = full_song();
    // Text fields and numbers need separate chains, because each assignment hands its own optional
    // type on to the field on its left.
    expected.download_url = expected.lyrics = expected.album_id = expected.list_name =
        expected.list_url = expected.artist_id = expected.album_type = std::nullopt;
    expected.popularity = expected.list_position = expected.list_length = std::nullopt;
    // A missing optional key reads the same as a null one: the field ends up empty.
    EXPECT_EQ(from_dict(required_only(full_song())), expected);
}

TEST(SongDictionary, RefusesMissingRequiredAndForeignKeys) {
    for (std::size_t i = 0; i < SONG_REQUIRED_KEYS; ++i) {
        // Built anew in each round so that exactly one required key is absent. The optional keys
        // are absent too, which shows that the error names the required one and does not trip over
        // the others.
        ordered_json dict = required_only(full_song());
        dict.erase(KEY_ORDER[i]);
        EXPECT_ERROR(from_dict(dict), SongError, "Missing song key: \"" + KEY_ORDER[i] + "\"");
    }
    ordered_json extra = song_to_json(full_song());
    // The song is complete apart from this key, so an extra name alone is enough to be refused.
    extra["bpm"] = 120;
    EXPECT_ERROR(from_dict(extra), SongError, "Unknown song key: \"bpm\"");
    EXPECT_ERROR(from_dict(ordered_json::array()), SongError, "A song must be a JSON object, not array");
    // The rest of the message is the JSON reader's own.
    EXPECT_THROW(from_data_dump("{\"name\": "), SongError);
}

TEST(SongDictionary, RefusesValuesOfTheWrongTypeNamingTheKey) {
    // Each message ends with the refused value as JSON text, so 1e12 appears as 1000000000000.0.
    // That value and 9999999999 are whole numbers but too large for their fields, so they are
    // refused rather than wrapped. A list fails as a whole when one element has the wrong type, as
    // in ["a",1].
    const std::vector<std::tuple<std::string, ordered_json, std::string>> cases = {
        {"name", 5, R"(Song key "name" must hold a string or null, not 5)"},
        {"artists", ordered_json({"a", 1}), R"(Song key "artists" must hold a list of strings or null, not ["a",1])"},
        {"artists", "Marlow Vance", R"(Song key "artists" must hold a list of strings or null, not "Marlow Vance")"},
        {"duration", "214", R"(Song key "duration" must hold a whole number or null, not "214")"},
        {"duration", 1e20, R"(Song key "duration" must hold a whole number or null, not 1e+20)"},
        {"explicit", "false", R"(Song key "explicit" must hold true or false (or 0 or 1) or null, not "false")"},
        {"explicit", 2, R"(Song key "explicit" must hold true or false (or 0 or 1) or null, not 2)"},
        {"explicit", 0.5, R"(Song key "explicit" must hold true or false (or 0 or 1) or null, not 0.5)"},
        {"year", "20x1", R"(Song key "year" must hold a whole number or null, not "20x1")"},
        {"year", "", R"(Song key "year" must hold a whole number or null, not "")"},
        {"list_position", 1e12, R"(Song key "list_position" must hold a whole number or null, not 1000000000000.0)"},
        {"popularity", 9999999999, R"(Song key "popularity" must hold a whole number or null, not 9999999999)"},
    };
    for (const auto& [key, value, message] : cases) {
        SCOPED_TRACE(key + " = " + value.dump());
        // Only one value differs from a song that reads well, so no other key can cause the error.
        ordered_json dict = song_to_json(full_song());
        dict[key] = value;
        EXPECT_ERROR(from_dict(dict), SongError, message);
    }
}

TEST(SongDictionary, TakesRealsAndZeroOrOneAsOtherWritersStoreThem) {
    // Fractions are cut off, not rounded: 215.5 gives 215, 3.7 gives 3 and 0.99 gives 0. For
    // "explicit" only the values 0 and 1 count, also as the real 1.0, while 0.5 and 2 are refused
    // in the test above.
    const std::vector<std::tuple<std::string, ordered_json, ordered_json>> cases = {
        {"duration", 215.5, 215},
        {"duration", 12.0, 12},
        {"disc_number", 1.0, 1},
        {"year", 1999.0, 1999},
        {"popularity", 0.99, 0},
        {"list_position", 3.7, 3},
        {"explicit", 0, false},
        {"explicit", 1, true},
        {"explicit", 1.0, true},
    };
    for (const auto& [key, stored, read] : cases) {
        ordered_json dict = song_to_json(full_song());
        dict[key] = stored;
        // The comparison is made on the written form because a JSON boolean never equals a JSON
        // number. A stored 1 that came back as 1 instead of true would therefore fail.
        ordered_json expected = song_to_json(full_song());
        expected[key] = read;
        EXPECT_EQ(song_to_json(from_dict(dict)), expected) << key << " " << stored.dump();
    }
}

TEST(SongDictionary, ReadsAYearWrittenAsDigits) {
    ordered_json dict = song_to_json(full_song());
    // Text is accepted for the year although "214" is refused for the duration. The digits must
    // make up the whole text: "20x1" and "" are errors.
    dict["year"] = "1999";
    EXPECT_EQ(from_dict(dict).year, 1999);
    dict["year"] = nullptr;
    EXPECT_EQ(from_dict(dict).year, std::nullopt);
}

TEST(SongFromMissingData, TakesWhatItIsGivenAndLeavesTheRestEmpty) {
    const Song song = from_missing_data(
        {{"url", "https://open.spotify.com/track/1"}, {"download_url", "https://youtu.be/x"}});
    Song expected;
    expected.url = "https://open.spotify.com/track/1";
    expected.download_url = "https://youtu.be/x";
    EXPECT_EQ(song, expected);

    const ordered_json dict = song_to_json(song);
    EXPECT_EQ(keys_of(dict), KEY_ORDER);
    int nulls = 0;
    for (const auto& [key, value] : dict.items()) nulls += value.is_null() ? 1 : 0;
    // Thirty keys less the two that were given. Empty fields are written as null, not left out.
    EXPECT_EQ(nulls, 28);
}

TEST(SongFromMissingData, IgnoresUnknownNamesAndUnusableValuesWithoutFailing) {
    // Lenient reading drops what from_dict would refuse: "album_art" is no song key, and "7" is
    // text where a number belongs, so the track number stays empty. The year "2001" is still read,
    // as digits are allowed there.
    const Song song = from_missing_data({{"name", "Intro"},
                                         {"album_art", "bytes"},
                                         {"track_number", "7"},
                                         {"year", "2001"},
                                         {"artists", ordered_json({"A", "B"})},
                                         {"explicit", true}});
    EXPECT_EQ(song.name, "Intro");
    EXPECT_EQ(song.track_number, std::nullopt);
    EXPECT_EQ(song.year, 2001);
    EXPECT_EQ(song.artists, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(song.explicit_, true);
    // Input that is no object at all gives an empty song, where from_dict throws for the same
    // array.
    EXPECT_EQ(from_missing_data(ordered_json::array()), Song{});
    EXPECT_EQ(from_missing_data(nullptr), Song{});
}

TEST(SongDisplayName, JoinsArtistAndNameWritingEmptyFieldsAsEmptyText) {
    Song song;
    song.artist = "Marlow Vance";
    song.name = "Harbor Lights";
    EXPECT_EQ(song.display_name(), "Marlow Vance - Harbor Lights");
    // The separator stays even when a side is empty, so callers get " - " and never an empty text.
    song.artist.reset();
    EXPECT_EQ(song.display_name(), " - Harbor Lights");
    EXPECT_EQ(Song{}.display_name(), " - ");
}

TEST(LargestImageUrl, PicksTheLargestAreaAndTheFirstOnTies) {
    struct Case {
        const char* images;
        std::optional<std::string> expected;
    };
    // Area decides, not width: 900 x 100 and 300 x 300 both make 90000, so the earlier one wins. A
    // picture lacking a side loses even to one of 1 x 1, however wide it is, but if no picture has
    // a usable size the first is still taken. An empty list or null gives no link.
    const Case cases[] = {
        {R"([])", std::nullopt},
        {R"(null)", std::nullopt},
        {R"([{"width": 64, "height": 64, "url": "s"}, {"width": 640, "height": 640, "url": "l"}])",
         "l"},
        {R"([{"width": 300, "height": 300, "url": "a"}, {"width": 300, "height": 300, "url": "b"}])",
         "a"},
        {R"([{"width": 300, "height": 300, "url": "a"}, {"width": 900, "height": 100, "url": "b"}])",
         "a"},
        {R"([{"width": null, "height": null, "url": "a"}, {"url": "b"}])", "a"},
        {R"([{"width": 5000, "url": "no-height"}, {"width": 1, "height": 1, "url": "tiny"}])",
         "tiny"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(largest_image_url(ordered_json::parse(c.images)), c.expected) << c.images;
    }
}

}  // namespace
}  // namespace tunara
