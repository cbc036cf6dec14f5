// LRC files beside the audio, the tag remover, and the synced-lyrics
// client's translation test and writer that they rest on.

#include "tunara/output/lrc.hpp"
#include "tunara/services/synced_lyrics/lrc_text.hpp"

#include "support/fake_lyrics_sites.hpp"
#include "support/fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/songs.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/files.hpp"
#include "tunara/log/logging.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace tunara {
namespace {

namespace fs = std::filesystem;
using test::FakeRequest;
using test::FakeResponse;
using test::read_file;
using test::TempDir;
using ::testing::Contains;
using ::testing::IsEmpty;

// Ten time-tagged lines: ordinary LRC.
constexpr const char* ORDINARY_LRC =
    "[ar:Marlow Vance]\n[ti:Harbor Lights]\n[00:01.00] one\n[00:02.00] two\n[00:03.00] three\n"
    "[00:04.00] four\n[00:05.00] five\n[00:06.00] six\n[00:07.00] seven\n[00:08.00] eight\n";
// Every tagged line followed by its translation in parentheses.
constexpr const char* TRANSLATED_LRC =
    "[00:01.00] uno\n(one)\n[00:02.00] dos\n(two)\n[00:03.00] tres\n(three)\n"
    "[00:04.00] cuatro\n(four)\n[00:05.00] cinco\n(five)\n";
// The header "[Chorus]" is the eighth line and "Harbor lights" the ninth. A bracketed line
// followed by one that does not open with a parenthesis is enough for the translation test to
// answer no, even though no line here carries a time.
constexpr const char* PLAIN =
    "Lamps along the jetty\nEvery hull a shadow\nI kept your coat\nI kept the map\n\n"
    "Harbor lights\nBurn a little longer\n[Chorus]\nHarbor lights\n(again)\nThe end\n";

TEST(RemomveLrc, RemovesEveryBracketedTagAndKeepsTheLines) {
    struct Case {
        std::string lyrics;
        std::string expected;
    };
    // Only the brackets and what they enclose go; line breaks and spaces around them stay. In the
    // third row both tags that fill a whole line leave an empty line, and "Hello" keeps the space
    // that followed its tag. A pair split over two lines is not a tag, and neither is a closing
    // bracket that comes before an opening one.
    const Case cases[] = {
        {"[00:12.48]Hello", "Hello"},
        {"[ar:Marlow Vance]", ""},
        {"[ar:Marlow Vance]\n[00:12.48] Hello\n[00:15.00]\n", "\n Hello\n\n"},
        {"[00:12.00][01:30.50]Refrain", "Refrain"},
        {"[Chorus]\nla [la] la\n", "\nla  la\n"},
        {"an [open\nline] pair stays", "an [open\nline] pair stays"},
        {"<00:01.00>word ] [ tail", "<00:01.00>word ] [ tail"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(remomve_lrc(c.lyrics), c.expected) << c.lyrics;
}

TEST(HasTranslationLayer, OnlyOrdinaryTimeTaggedLinesAnswerNo) {
    struct Case {
        const char* what;
        std::string lyrics;
        bool expected;
    };
    const Case cases[] = {
        {"ordinary LRC", ORDINARY_LRC, false},
        {"LRC with translation lines", TRANSLATED_LRC, true},
        {"plain lyrics, a section header followed by a line without (", PLAIN, false},
        {"plain lyrics without tags", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\n", true},
        {"shorter than six lines", "[00:01.00] a\n[00:02.00] b\n[00:03.00] c\n", true},
        {"tags only in the first five lines", "[a]\n[b]\n[c]\n[d]\n[e]\nf\ng\nh\ni\nj\n", true},
        {"a tag on the tenth line has no next line in the window",
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n[10]\n11\n", true},
        {"a tag on the ninth line followed by a plain tenth", "1\n2\n3\n4\n5\n6\n7\n8\n[9]\n10\n",
         false},
        {"a tag on the sixth line as the last line", "1\n2\n3\n4\n5\n[6]", true},
        {"empty", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(has_translation_layer(c.lyrics), c.expected) << c.what;
}

TEST(SaveLrcFile, WritesUnixLineEndsAndEndsTheLastLine) {
    TempDir dir;
    const fs::path file = dir.path() / "a.lrc";
    // A carriage return with a line feed becomes one line feed, and so does a carriage return
    // alone. A missing last break is added, but empty text stays empty and does not turn into a
    // blank line.
    for (const auto& [given, written] : std::vector<std::pair<std::string, std::string>>{
             {"[00:01.00] a\r\n[00:02.00] b", "[00:01.00] a\n[00:02.00] b\n"},
             {"a\rb\n", "a\nb\n"},
             {"", ""}}) {
        save_lrc_file(file, given);
        EXPECT_EQ(read_file(file), written) << given;
    }
    EXPECT_THROW(save_lrc_file(dir.path() / "missing" / "a.lrc", "x"), FileError);
}

// Gives each test its own folder, fake lyrics service, log capture and song. The audio path is
// only a name: the tests never create that file, because generate_lrc needs nothing but the path
// to place the .lrc file beside it. dir_ has to be declared before audio_ and lrc_, since members
// are initialised in order and both paths are built from it.
class GenerateLrc : public ::testing::Test {
protected:
    TempDir dir_;
    test::FakeSyncedLyrics service_;
    test::LogCapture log_{"tunara.utils.lrc", logging::DEBUG};
    Song song_ = test::make_song("Harbor Lights", {"Marlow Vance"}, "Paper Lanterns", 214, "id");
    fs::path audio_ = dir_.path() / "Marlow Vance - Harbor Lights.mp3";
    fs::path lrc_ = dir_.path() / "Marlow Vance - Harbor Lights.lrc";

    // Takes the first record of the search fixture, so the rows that expect searched lyrics hold
    // only while the search settles on that record.
    [[nodiscard]] std::string synced_of_the_fixture() const {
        const auto records = nlohmann::json::parse(test::fixture_text("lyrics/lrclib-search.json"));
        return records[0]["syncedLyrics"].get<std::string>();
    }
};

TEST_F(GenerateLrc, SearchesForTimeTaggedLyricsUnlessTheSongsOwnPass) {
    struct Case {
        const char* what;
        std::optional<std::string> lyrics;
        bool searches;
        bool from_search;  // else the song's own lyrics are written
    };
    // Ordinary LRC is searched for again although it has time tags, because the translation test
    // answers no for it. The three plain lines are kept as they are: with fewer than six lines the
    // same test answers yes.
    const Case cases[] = {
        {"no lyrics", std::nullopt, true, true},
        {"blank lyrics", " \n", true, true},
        {"ordinary LRC", ORDINARY_LRC, true, true},
        {"LRC with translations", TRANSLATED_LRC, false, false},
        {"plain lyrics without tags", "a\nb\nc\n", false, false},
    };
    for (const auto& c : cases) {
        // The file and the requests of the row before must go, or an old file could satisfy this
        // row and the request count would add up.
        fs::remove(lrc_);
        service_.clear_requests();
        song_.lyrics = c.lyrics;
        generate_lrc(song_, audio_);
        const auto requests = service_.requests();
        if (c.searches) {
            // This one has to stop the test, since the next line reads the first request.
            ASSERT_EQ(requests.size(), 1u) << c.what;
            EXPECT_EQ(requests[0].param("q"), "Marlow Vance - Harbor Lights") << c.what;
        } else {
            EXPECT_THAT(requests, IsEmpty()) << c.what;
        }
        // The song's own lyrics are read only in rows that do not expect a search, and those rows
        // have lyrics. The line below adds the final break that the writer adds.
        std::string expected = c.from_search ? synced_of_the_fixture() : *c.lyrics;
        if (!expected.ends_with('\n')) expected += '\n';
        EXPECT_EQ(read_file(lrc_), expected) << c.what;
    }
    EXPECT_THAT(log_.lines(), Contains("DEBUG: Saved lrc file for Marlow Vance - Harbor Lights"));
}

TEST_F(GenerateLrc, NoTimeTaggedLyricsOrAFailingServiceWriteNothing) {
    // The record matches the song and has plain words, but its synced lyrics are null, so it must
    // count as nothing found.
    const std::string plain_only =
        R"([{"id":2,"trackName":"Harbor Lights","artistName":"Marlow Vance","albumName":"x",)"
        R"("duration":214,"instrumental":false,"plainLyrics":"words","syncedLyrics":null}])";
    // From top to bottom: a match without synced lyrics, no match, a body that is not JSON, an
    // error status and a dropped connection. None may throw out of generate_lrc, as that would end
    // the test here.
    const std::vector<std::function<FakeResponse(const FakeRequest&)>> answers = {
        [&](const FakeRequest&) { return FakeResponse::json(plain_only); },
        [](const FakeRequest&) { return FakeResponse::json("[]"); },
        [](const FakeRequest&) { return FakeResponse::json("garbage {"); },
        [](const FakeRequest&) { return FakeResponse::json(R"({"message":"down"})", 503); },
        [](const FakeRequest&) { return FakeResponse::dropped(); },
    };
    for (std::size_t i = 0; i < answers.size(); ++i) {
        service_.route("GET", "/api/search", answers[i]);
        generate_lrc(song_, audio_);
        EXPECT_FALSE(fs::exists(lrc_)) << "answer " << i;
    }
    EXPECT_THAT(log_.lines(), Contains("DEBUG: No lrc file found for Marlow Vance - Harbor Lights"));
    // A count of zero also rules out a partly written file under another name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 0);
}

}  // namespace
}  // namespace tunara
