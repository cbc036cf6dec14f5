/*
 * Checks how song fields become file names and search queries. Most tests start from full_song(),
 * change the fields at issue, and compare the whole result or the FormatterError text. The cases
 * cover padding, absent values, the order of replacement, default templates and the cleaning of
 * path characters. Only the test of missing list values uses the fixture, since it also reads the
 * logged warnings.
 */
#include "formatter_fixture.hpp"
#include "support/expect_error.hpp"
#include "tunara/formatter/formatter.hpp"

namespace tunara {
namespace {

using test::FormatterTest;
using test::full_song;

TEST(FormatQuery, ReplacesEveryKey) {
    // Two values are padded: the track number to two digits ("07"), and the list position to the
    // width of the list length, so 3 of 120 reads "003".
    const std::pair<std::string, std::string> cases[] = {
        {"{title}", "Title"},
        {"{artists}", "First, Second"},
        {"{artist}", "First"},
        {"{album}", "Album"},
        {"{album-artist}", "Album Artist"},
        {"{genre}", "pop"},
        {"{disc-number}", "1"},
        {"{disc-count}", "2"},
        {"{duration}", "215"},
        {"{year}", "1999"},
        {"{original-date}", "1999-03-05"},
        {"{track-number}", "07"},
        {"{tracks-count}", "12"},
        {"{isrc}", "USUM71703861"},
        {"{track-id}", "id123"},
        {"{publisher}", "Label"},
        {"{list-length}", "120"},
        {"{list-position}", "003"},
        {"{list-name}", "Playlist"},
        {"{output-ext}", "mp3"},
    };
    // A key added to VARS without a row here fails at this point, which keeps the table complete.
    ASSERT_EQ(std::size(cases), VARS.size());
    for (const auto& [key, value] : cases) {
        // The angle brackets show that text around a key stays as it is. The extension is passed
        // for every row because {output-ext} throws without one.
        EXPECT_EQ(format_query(full_song(), "<" + key + ">", {.file_extension = "mp3"}), "<" + value + ">") << key;
    }
}

TEST(FormatQuery, ValuesFromEdgeFields) {
    Song song = full_song();
    song.artist = "Not used";  // {artist} reads the list, not the field
    // An empty genre list gives an empty string, while an absent isrc gives the word "None". A
    // track number wider than two digits is not cut.
    song.genres = std::vector<std::string>{};
    song.isrc.reset();
    song.track_number = 123;
    EXPECT_EQ(format_query(song, "{artist}|{genre}|{isrc}|{track-number}"),
              "First||None|123");
    song.genres.reset();
    // Zero counts as no track number: it gives an empty string, not "00".
    song.track_number = 0;
    EXPECT_EQ(format_query(song, "[{genre}][{track-number}]"), "[][]");
    song.track_number.reset();
    EXPECT_EQ(format_query(song, "[{track-number}]"), "[]");
    song.list_position = 42;
    // The width is a minimum: a length of 7 asks for one digit and 42 keeps both, while 1000 asks
    // for four and gives "0042".
    song.list_length = 7;
    EXPECT_EQ(format_query(song, "{list-position}"), "42");
    song.list_length = 1000;
    EXPECT_EQ(format_query(song, "{list-position}"), "0042");
}

TEST(FormatQuery, ShortModeKeepsTheFirstArtistOnly) {
    EXPECT_EQ(format_query(full_song(), "{artists} - {title}", {.short_ = true}),
              "First - Title");
}

TEST(FormatQuery, SanitisesValuesButNotTheTemplate) {
    Song song = full_song();
    song.name = "AC/DC: \"Live\"?";
    song.album_name.reset();
    // In the title the slash and question mark go, the colon becomes a hyphen and double quotes
    // become single. The template's own colon survives, so only values are cleaned.
    EXPECT_EQ(format_query(song, "{title}: {album}", {.santitize = true}), "ACDC- 'Live': None");
    EXPECT_EQ(format_query(song, "{title}"), "AC/DC: \"Live\"?");
}

TEST(FormatQuery, ReplacementIsSequential) {
    Song song = full_song();
    song.name = "Best of {year} ({artist})";
    // {title} goes first, so the keys it brings in are replaced as well;
    // {artists} and {artist} come after it.
    EXPECT_EQ(format_query(song, "{title}"), "Best of 1999 (First)");
    song.name = "{output-ext}";
    EXPECT_EQ(format_query(song, "{title}", {.file_extension = "flac"}), "flac");
}

TEST(FormatQuery, ExtensionKeyNeedsAnExtension) {
    EXPECT_ERROR((void)format_query(full_song(), "{title}.{output-ext}"), FormatterError,
                 "file_extension is None, but template contains {output-ext}");
}

TEST(FormatQuery, SongWithoutArtistsCannotBeFormatted) {
    Song song = full_song();
    // Even a template that never mentions artists is refused, and an empty list is treated like an
    // absent one.
    song.artists = std::vector<std::string>{};
    EXPECT_ERROR((void)format_query(song, "{title}"), FormatterError,
                 "Cannot format a song without artists: Title");
    song.artists.reset();
    EXPECT_ERROR((void)format_query(song, "{title}"), FormatterError,
                 "Cannot format a song without artists: Title");
}

TEST(FormatQuery, TemplateOfOnlyAnExtensionBecomesTheDefault) {
    // With nothing but an extension the file would have no name, so artists and title are put
    // before it.
    EXPECT_EQ(format_query(full_song(), ".{output-ext}", {.file_extension = "mp3"}), "First, Second - Title.mp3");
    EXPECT_EQ(format_query(full_song(), "/.{output-ext}", {.file_extension = "mp3"}), "First, Second - Title.mp3");
}

TEST_F(FormatterTest, MissingListValuesAreRemovedWithOneWarningEach) {
    Song song = full_song();
    song.list_name.reset();
    // The emptied folder name leaves no double slash behind: "First, Second//Title.mp3" would be
    // the plain replacement.
    EXPECT_EQ(format_query(song, "{artists}/{list-name}/{title}.{output-ext}", {.santitize = true, .file_extension = "mp3"}),
              "First, Second/Title.mp3");
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Template contains {list-name}, but it's value is None. Replacing "
                              "with empty string."}));

    song.list_position.reset();
    song.list_length.reset();
    EXPECT_EQ(format_query(song, "{list-position}/{list-length} {list-name}{list-name}"),
              "/ ");
    // The count includes the warning of the first call. The second call adds three, one per
    // missing key, although {list-name} stands twice in its template.
    EXPECT_EQ(warnings().size(), 4u);
    EXPECT_NE(warnings()[1].find("{list-length}"), std::string::npos);
    EXPECT_NE(warnings()[2].find("{list-position}"), std::string::npos);
}

TEST(CreateSearchQuery, TemplateWithoutKeysFollowsArtistAndTitle) {
    // A template with no key is appended directly to "First - Title", without a space; one with a
    // key is used as written. The last case shows that the default names only the first artist
    // even without short mode.
    EXPECT_EQ(create_search_query(full_song(), "lyrics", {.short_ = true}),
              "First - Titlelyrics");
    EXPECT_EQ(create_search_query(full_song(), "{artists} {title} audio", {.short_ = true}),
              "First Title audio");
    EXPECT_EQ(create_search_query(full_song(), ""), "First - Title");
}

TEST(CreateSongTitle, ArtistsThenName) {
    EXPECT_EQ(create_song_title("N", {}), "N");
    EXPECT_EQ(create_song_title("N", {"A", "B"}), "A, B - N");
}

TEST(SanitizeString, RemovesAndReplacesPathCharacters) {
    EXPECT_EQ(sanitize_string("AC/DC: Live?"), "ACDC- Live");
    EXPECT_EQ(sanitize_string("\"Word\""), "'Word'");
    // Characters outside the replaced set stay, including spaces, dots and letters beyond ASCII.
    EXPECT_EQ(sanitize_string("a\\b*c|d<e>f é.$"), "abcdef é.$");
}

}  // namespace
}  // namespace tunara
