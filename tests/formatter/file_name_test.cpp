/*
 * Checks how a song and an output template become a path. The template is first completed with a
 * default name or extension, then its keys are replaced by cleaned values, and the resulting
 * components are trimmed. A file name that reaches the character limit is shortened in stages,
 * from fewer artists through cut titles or artists to a last-resort template and finally an error.
 * A separate limit of 255 bytes applies to names built from song data. The later tests cover the
 * helpers for trimming, restricting and splitting on their own, and the fixture's warnings() shows
 * which shortening stage was reached.
 */
#include "formatter_fixture.hpp"
#include "support/expect_error.hpp"
#include "tunara/formatter/formatter.hpp"

#include <functional>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::FormatterTest;
using test::full_song;

// An empty template stands for "{artists} - {title}.{output-ext}". A template without keys, or one
// ending in a slash or backslash, is taken as a folder and gets that default name appended.
// Otherwise the extension is added unless the template already ends with it after a dot, which is
// why "{title} {output-ext}" gives "Title mp3.mp3".
TEST(CreateFileName, NormalisesTheTemplate) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "First, Second - Title.mp3"},
        {"{artists} - {title}.{output-ext}", "First, Second - Title.mp3"},
        {"Music", "Music/First, Second - Title.mp3"},     // no key: a directory
        {"{artist}", "First.mp3"},                          // extension appended
        {"{album}/", "Album/First, Second - Title.mp3"},  // trailing slash: a directory
        {"{album}\\\\", "Album\\\\/First, Second - Title.mp3"},
        {"{album}/{track-number} {title}", "Album/07 Title.mp3"},
        {"/abs/{year}/{title}.{output-ext}", "/abs/1999/Title.mp3"},
        {"{title} {output-ext}", "Title mp3.mp3"},
    };
    for (const auto& [template_, expected] : cases) {
        EXPECT_EQ(create_file_name(full_song(), template_, "mp3"), fs::path(expected)) << template_;
    }
}

TEST(CreateFileName, SanitisesValuesAndTrimsComponents) {
    Song song = full_song();
    // The slash has to go from the value, or the title would open another folder. The colon
    // becomes a dash and the question mark is dropped, giving "ACDC- Live".
    song.name = "AC/DC: Live?";
    song.album_name = "..Hidden.";
    EXPECT_EQ(create_file_name(song, "{album}/{title}", "flac"), fs::path("Hidden/ACDC- Live.flac"));
}

// Names come from the services (or a sync file) and may be anything: none
// of them may lead out of the template's folder, name a hidden file, lose
// the extension or hold bytes a path cannot.
TEST(CreateFileName, OutsideNamesBecomeUsableNamesInsideTheFolder) {
    struct Case {
        std::string template_;
        // Changes a fresh copy of the full song, so no case sees the values of another.
        std::function<void(Song&)> change;
        std::string expected;
    };
    // The inner lambda copies the text because it is stored in the table and runs after this call
    // has returned. Holding a std::string also keeps an embedded null byte, which is why that case
    // passes its length of 8.
    const auto album = [](std::string text) { return [text](Song& s) { s.album_name = text; }; };
    const auto title = [](std::string text) { return [text](Song& s) { s.name = text; }; };
    const std::string by_album = "{album}/{title}.{output-ext}";
    const std::string by_title = "{title}.{output-ext}";
    // A name that consists of dots, or has nothing usable left, becomes "_" so that the component
    // still exists. A genre or list name that is empty or absent makes its folder disappear
    // instead, and the slash it leaves in front is dropped: "{genre}/{title}" must not turn into
    // "/Title.mp3" at the root. A slash written in the template itself stays.
    const Case cases[] = {
        {by_album, album(".."), "_/Title.mp3"},
        {by_album, album("."), "_/Title.mp3"},
        {by_album, album("..."), "_/Title.mp3"},
        {"Music/{album}/{album}/{title}", album(".."), "Music/_/_/Title.mp3"},
        {by_album, album("Side\nA\tB\x7f"), "SideAB/Title.mp3"},
        {by_title, title("."), "_.mp3"},
        {by_title, title(".."), "_.mp3"},
        {by_title, title("..."), "_.mp3"},
        {by_title, title("*"), "_.mp3"},
        {by_title, title(""), "_.mp3"},
        {by_title, title("\n"), "_.mp3"},
        {by_title, title("Two\nLines"), "TwoLines.mp3"},
        {by_title, title(std::string("Nul\0Byte", 8)), "NulByte.mp3"},
        {by_title, title("..hidden"), "hidden.mp3"},
        // A key that comes out empty in front keeps the path relative.
        {"{genre}/{title}.{output-ext}", [](Song& s) { s.genres = std::vector<std::string>{}; },
         "Title.mp3"},
        {"{list-name}/{title}.{output-ext}", [](Song& s) { s.list_name = std::nullopt; },
         "Title.mp3"},
        {"/srv/{genre}/{title}.{output-ext}", [](Song& s) { s.genres = std::nullopt; },
         "/srv/Title.mp3"},
        // The folder the user chose is the user's, dots and all.
        {"../Music/{album}/{title}.{output-ext}", album(".."), "../Music/_/Title.mp3"},
    };
    for (const auto& c : cases) {
        Song song = full_song();
        c.change(song);
        EXPECT_EQ(create_file_name(song, c.template_, "mp3"), fs::path(c.expected))
            << c.template_ << " / " << song.name.value_or("") << " / "
            << song.album_name.value_or("");
    }
}

// Every folder made of a name fits the file system's 255 bytes too, cut at a
// character boundary; the user's own folders are left as they are.
TEST(CreateFileName, FolderNamesAreCutToTheFileSystemsByteLimit) {
    Song song = full_song();
    song.album_name = std::string();
    for (int i = 0; i < 150; ++i) *song.album_name += "\xC3\xA9";  // 300 bytes
    const fs::path path = create_file_name(song, "Music/{album}/{title}.{output-ext}", "mp3");
    // The second component is the one made from the album, after the literal "Music".
    const auto folder = std::next(path.begin());
    EXPECT_EQ(*path.begin(), "Music");
    // 255 is odd and the characters take 2 bytes each, so 127 of them fit, which is 254 bytes.
    EXPECT_EQ(folder->string(), song.album_name->substr(0, 254));
    EXPECT_EQ(path.filename(), "Title.mp3");
}

// Whole components count: in "Music/x{album}" the "x" shares its component with a key, so the
// fixed part ends at "Music". A template that starts with a key has the current folder as its
// fixed part. Trimming applies here as well, turning "Music." into "Music", so that the result
// matches the folder the files really go to.
TEST(TemplateFixedFolder, IsTheLeadingPartWithoutKeys) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "."},
        {"{artists} - {title}.{output-ext}", "."},
        {"{album}/{title}", "."},
        {"Music", "Music"},
        {"Music/", "Music"},
        {"Music/{artist}/{title}.{output-ext}", "Music"},
        {"Music/x{album}/{title}", "Music"},
        {"/srv/music/{album}/", "/srv/music"},
        {"../Music./{title}", "../Music"},
    };
    for (const auto& [template_, folder] : cases) {
        EXPECT_EQ(template_fixed_folder(template_), fs::path(folder)) << template_;
    }
}

// The fixed folder of this template is /srv/music. The two plain calls pass by not throwing; in
// the second, "a/.." cancels out and the path stays inside.
TEST(CheckInsideOutputFolder, RefusesAPathOutsideNamingIt) {
    const std::string template_ = "/srv/music/{album}/{title}.{output-ext}";
    check_inside_output_folder("/srv/music/Album/Title.mp3", template_);
    check_inside_output_folder("/srv/music/a/../Title.mp3", template_);
    EXPECT_ERROR(check_inside_output_folder("/srv/music/../Title.mp3", template_), FormatterError,
                 "Refusing to touch /srv/music/../Title.mp3: it lies outside the output folder "
                 "/srv/music. Names from the music services or a sync file must not lead out of "
                 "it; check the output template and the sync file.");
    // Shares the text "/srv/music" but is another folder, so a plain comparison of prefixes would
    // wrongly accept it.
    EXPECT_THROW(check_inside_output_folder("/srv/musicals/Title.mp3", template_), FormatterError);
}

// The album folder keeps its accents in all modes. In the file name, strict also turns " - " into
// "-", while ascii keeps the blanks and just reduces the letters. Leaving the option out gives the
// same result as "none".
TEST(CreateFileName, AppliesTheRestrictionToTheFileNameOnly) {
    Song song = full_song();
    song.artists = std::vector<std::string>{"Beyoncé"};
    song.album_name = "Déjà Vu";
    const std::string template_ = "{album}/{artists} - {title}.{output-ext}";
    EXPECT_EQ(create_file_name(song, template_, "mp3", {.restrict = "strict"}), fs::path("Déjà Vu/Beyonce-Title.mp3"));
    EXPECT_EQ(create_file_name(song, template_, "mp3", {.restrict = "ascii"}), fs::path("Déjà Vu/Beyonce - Title.mp3"));
    EXPECT_EQ(create_file_name(song, template_, "mp3", {.restrict = "none"}), fs::path("Déjà Vu/Beyoncé - Title.mp3"));
    EXPECT_EQ(create_file_name(song, template_, "mp3"), fs::path("Déjà Vu/Beyoncé - Title.mp3"));
}

// The limit is exclusive: a name of 254 characters is kept, one of 255 is already shortened. Short
// mode keeps the first artist alone, which here gives 8 + 235 + 4 = 247 characters, and it adds no
// warning.
TEST_F(FormatterTest, NameOfExactlyTheLimitGoesThroughShortMode) {
    Song song = full_song();
    // "First, Second - " + title + ".mp3": 255 characters in all.
    song.name = std::string(255 - 16 - 4, 'x');
    EXPECT_EQ(create_file_name(song, "", "mp3"), fs::path("First - " + *song.name + ".mp3"));
    EXPECT_TRUE(warnings().empty());
    // One character less fits as it is.
    song.name = std::string(254 - 16 - 4, 'x');
    EXPECT_EQ(create_file_name(song, "", "mp3"), fs::path("First, Second - " + *song.name + ".mp3"));
    // Counted in characters, not bytes: no short mode, both artists stay.
    // The file system then takes 255 bytes of the name, whole characters.
    song.name = std::string();
    // 234 characters of 2 bytes make 468 bytes, so the name passes the character limit at 254 but
    // breaks the byte limit.
    for (int i = 0; i < 254 - 16 - 4; ++i) *song.name += "é";
    std::string fitting;
    // The 20 ASCII bytes around the title leave 235, room for 117 whole characters; the name then
    // has 254 bytes.
    for (int i = 0; i < (255 - 16 - 4) / 2; ++i) fitting += "é";
    EXPECT_EQ(create_file_name(song, "", "mp3").filename(), fs::path("First, Second - " + fitting + ".mp3"));
}

TEST_F(FormatterTest, ShortensTheTitleToTheLimitAndKeepsDirectories) {
    Song song = full_song();
    // The single artist is set in both fields, so using the first artist alone cannot make the
    // name shorter and the title has to be cut.
    song.artists = std::vector<std::string>{"Artist"};
    song.artist = "Artist";
    song.name = "A very long song title here";
    // Kept to show that the shortening works on its own values and leaves the caller's song as it
    // was.
    const Song before = song;
    // Literal text " - " and "." (the directory's "/" counts too): half of
    // 20 minus 5 / 2 is 7, so the title keeps "A very".
    EXPECT_EQ(create_file_name(song, "{album}/{artists} - {title}.{output-ext}", "mp3",
                               {.file_name_length = 20}),
              fs::path("Album/Artist - A very.mp3"));
    // The resulting file name has 19 characters, just under the limit of 20.
    EXPECT_EQ(song, before);
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              "Artist - A very long song title here: File name is too long. Using "
                              "only part of the song title."}));
}

TEST_F(FormatterTest, ShortensALongArtist) {
    Song song = full_song();
    song.artist = "Orchestra, Choir, Soloists";
    // The first artist itself contains commas, so taking the first entry still leaves 26
    // characters. Cutting at commas within 13 gives "Orchestra", because "Orchestra, Choir"
    // already has 16.
    song.artists = std::vector<std::string>{"Orchestra, Choir, Soloists", "Conductor"};
    song.name = "Requiem";
    // half = 30 * 0.5 - 4 / 2 = 13: the artist is cut at its commas.
    EXPECT_EQ(create_file_name(song, "", "mp3", {.file_name_length = 30}),
              fs::path("Orchestra - Requiem.mp3"));
    // Checks the count before indexing, and also that the title caused no warning: "Requiem" has 7
    // characters and needs no cut.
    ASSERT_EQ(warnings().size(), 1u);
    EXPECT_EQ(warnings()[0],
              "Orchestra, Choir, Soloists - Requiem: Song artist is too long. Using only part of "
              "song artist.");
}

TEST_F(FormatterTest, FallsBackToTheLastResortTemplate) {
    Song song = full_song();
    song.artists = std::vector<std::string>{"Artist"};
    // The album alone has 100 characters against a limit of 60, so no cut of artist or title can
    // help and the template has to be given up. The literal folder "Music" and the strict
    // restriction still apply to the replacement.
    song.album_name = std::string(100, 'a');
    EXPECT_EQ(create_file_name(song, "Music/{artists} - {title} - {album}", "mp3", {.restrict = "strict", .file_name_length = 60}),
              fs::path("Music/Artist-Title.mp3"));
    EXPECT_EQ(warnings().back(),
              "File name is still too long. Using default file name with shortened artist and title.");
}

TEST_F(FormatterTest, FailsWhenTheLastResortIsTooLongAsWell) {
    // ".mp3" takes four of the five characters, so not even the shortened artist and title fit and
    // the call throws instead of returning a name that breaks the limit.
    EXPECT_ERROR((void)create_file_name(full_song(), "", "mp3", {.file_name_length = 5}), FormatterError,
                 "File name is still too long, but the template is already short. Please try "
                 "other template, increase the file name length limit.");
}

// File systems count bytes: a name under the character limit can still be
// too long when its characters take several bytes each.
TEST_F(FormatterTest, NamesAreCutToTheFileSystemsByteLimitKeepingTheExtension) {
    std::string title;
    for (int i = 0; i < 120; ++i) title += "\xE6\x97\xA5";  // 120 characters, 360 bytes
    struct Case {
        std::string template_;
        std::optional<int> length;
        std::string extension;
    };
    // The last case raises the character limit to 1000 to show that this does not lift the byte
    // limit.
    const Case cases[] = {
        {"{title}.{output-ext}", std::nullopt, "flac"},
        {"Music/{title}.{output-ext}", std::nullopt, "mp3"},
        {"{title}.{output-ext}", 1000, "opus"},
    };
    for (const auto& c : cases) {
        Song song = full_song();
        song.name = title;
        const fs::path path =
            create_file_name(song, c.template_, c.extension, {.file_name_length = c.length});
        const std::string name = path.filename().string();
        EXPECT_LE(name.size(), 255U) << c.template_;
        EXPECT_EQ(path.extension(), "." + c.extension);
        // The dot and the extension are taken off the 255 bytes first. For "flac" that leaves 250
        // bytes, in which 83 characters of 3 bytes fit, so the stem has 249 bytes.
        const std::string stem = path.stem().string();
        // Whole characters of the title, as many as fit.
        EXPECT_EQ(stem.size(), (254 - c.extension.size()) / 3 * 3);
        EXPECT_EQ(title.compare(0, stem.size(), stem), 0);
    }
    // A name that fits in bytes is left alone.
    Song song = full_song();
    // 80 characters are 240 bytes, or 244 with the extension, so nothing is cut.
    song.name = title.substr(0, 3 * 80);
    EXPECT_EQ(create_file_name(song, "{title}.{output-ext}", "mp3").filename().string(),
              song.name.value() + ".mp3");
}

// Dots and stars go from the ends of components, but "." and ".." as whole components stay, and so
// does the single leading dot of ".tunara". The dollar sign is trimmed from "ab$" yet kept in
// "a$".
TEST(CreatePathObject, TrimsDotsAndStarsOfEveryComponent) {
    const std::pair<std::string, std::string> cases[] = {
        {"..hidden/name./*star*/x", "hidden/name/star/x"},
        {".tunara/./../a/b", ".tunara/./../a/b"},
        {"/abs//dir/", "/abs/dir"},
        {"Beyoncé$./日本語...", "Beyoncé/日本語"},
        {"a$/ab$", "a$/ab"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(create_path_object(text), fs::path(expected)) << text;
    }
    // A leading slash must survive the rebuilding from components, or an absolute template would
    // end up below the working directory.
    EXPECT_TRUE(create_path_object("/x/y").is_absolute());
}

// Both modes first break characters into simpler ones and drop what has no ASCII form: "é" becomes
// "e", "½" becomes "12" and "ß" vanishes. Strict then joins runs of other characters into one
// underscore. A stem with nothing left becomes "_", so a file never ends up without a name.
TEST(RestrictFilename, StrictAndAsciiModes) {
    struct Case {
        std::string name;
        bool strict;
        std::string expected;
    };
    const Case cases[] = {
        {"Artist - Title.mp3", true, "Artist-Title.mp3"},
        {"Beyoncé – Déjà Vu.mp3", true, "Beyonce-Deja_Vu.mp3"},
        {"What? \"Quote\" <x>|y*.mp3", true, "What_Quote_x_y_.mp3"},
        {"Don't (Live) [2020] & more!.mp3", true, "Don_t_Live_2020_more_.mp3"},
        {"東京.mp3", true, "_.mp3"},
        {"Привет", true, "_"},
        {"\u0301", true, "_"},
        {"Beyoncé.mp3", false, "Beyonce.mp3"},
        {"Straße ½.mp3", false, "Strae 12.mp3"},
        {"Привет", false, "_"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(restrict_filename(fs::path(c.name), c.strict), fs::path(c.expected)) << c.name;
    }
    // Just the last component is restricted; the folder keeps its accent.
    EXPECT_EQ(restrict_filename("Música/Beyoncé.mp3", false), fs::path("Música/Beyonce.mp3"));
}

// An unset value and false both mean no restriction and give an empty optional. True is a short
// form for "strict". Text is passed on as it is, so "none" comes back as a mode and not as an
// empty optional.
TEST(RestrictMode, ReadsTheSetting) {
    EXPECT_EQ(restrict_mode(SettingValue{}), std::nullopt);
    EXPECT_EQ(restrict_mode(SettingValue{false}), std::nullopt);
    EXPECT_EQ(restrict_mode(SettingValue{true}), "strict");
    EXPECT_EQ(restrict_mode(SettingValue{std::string("ascii")}), "ascii");
    EXPECT_EQ(restrict_mode(SettingValue{std::string("none")}), "none");
}

// Joins pieces from the front for as long as the result fits, counting characters and not bytes.
// "Title - Remix " has exactly 14 and is kept at a maximum of 14, while at 9 just "Title "
// remains. Text without a separator that helps is cut hard at the maximum, and a maximum of 0
// gives an empty string.
TEST(SmartSplit, CutsAtTheFirstSeparatorThatFits) {
    struct Case {
        std::string text;
        int max;
        std::string expected;
    };
    const Case cases[] = {
        {"Artist A, Artist B", 10, "Artist A"},
        {"abcdefghijklmnopqrstuvwxyz0123", 10, "abcdefghij"},
        {"Title - Remix - Live", 9, "Title "},      // pieces keep their blanks
        {"Title - Remix - Live", 14, "Title - Remix "},
        {"one two three", 9, "one two"},
        {"ab\tcd ef", 4, "abcd"},                   // white space runs, joined by nothing
        {"日本語の歌です", 3, "日本語"},
        {"short", 10, "short"},
        {"", 5, ""},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(smart_split(c.text, c.max), c.expected) << c.text << " / " << c.max;
    }
    // The third argument replaces the default separators: "a_b" has 3 characters and fits, and the
    // underscore is put back between the pieces.
    EXPECT_EQ(smart_split("a_b_c", 3, std::vector<std::string>{"_"}), "a_b");
}

}  // namespace
}  // namespace tunara
