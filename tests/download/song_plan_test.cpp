// What the pipeline decides to do with a song from what is on disk and the
// settings, without touching either.
#include "support/songs.hpp"
#include "tunara/download/detail/song_plan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tunara {
namespace {

using detail::SongAction;
using detail::SongFacts;
using detail::SongPlan;

// "download", "retag +refresh", "skip_marked -> output", ...
std::string shown(const SongPlan& plan) {
    static const char* const names[] = {"skip_marked", "skip_present", "retag", "download"};
    std::string text = names[static_cast<int>(plan.action)];
    if (plan.skip_gives_output) text += " -> output";
    if (plan.refresh) text += " +refresh";
    if (plan.replace) text += " +replace";
    return text;
}

struct Case {
    const char* what;
    const char* overwrite;
    SongFacts facts;
    std::string plan;
    bool respect_skip_file = false;
    bool fetch_albums = false;
};

// The song's facts in each case have full tag data unless said otherwise.
const SongFacts ABSENT{};
const SongFacts OUTPUT{.present = true, .output_exists = true};
// Known in another file (known songs, or another format of the output).
const SongFacts ELSEWHERE{.present = true, .has_duplicates = true};
const SongFacts BOTH{.present = true, .has_duplicates = true, .output_exists = true};

SongFacts with_skip_file(SongFacts facts) {
    facts.skip_file = true;
    return facts;
}

TEST(SongPlan, WorkedExamples) {
    const Case cases[] = {
        // A song that is not there is downloaded in every mode.
        {"skip, absent", "skip", ABSENT, "download"},
        {"force, absent", "force", ABSENT, "download"},
        {"metadata, absent", "metadata", ABSENT, "download"},

        // "skip" answers with the output path even when only another file
        // holds the song, and neither refreshes nor searches lyrics.
        {"skip, output there", "skip", OUTPUT, "skip_present -> output"},
        {"skip, known elsewhere", "skip", ELSEWHERE, "skip_present -> output"},
        {"skip, both", "skip", BOTH, "skip_present -> output"},

        // "force" deletes what is there, then downloads.
        {"force, output there", "force", OUTPUT, "download +replace"},
        {"force, known elsewhere", "force", ELSEWHERE, "download +replace"},
        {"force, both", "force", BOTH, "download +replace"},

        // "metadata" keeps one file and rewrites its tags.
        {"metadata, output there", "metadata", OUTPUT, "retag"},
        {"metadata, known elsewhere", "metadata", ELSEWHERE, "retag"},
        {"metadata, both", "metadata", BOTH, "retag"},

        // A respected skip file wins over every mode; the result names the
        // output path only when that file is there.
        {"skip file, skip, absent", "skip", with_skip_file(ABSENT), "skip_marked", true},
        {"skip file, force, output there", "force", with_skip_file(OUTPUT), "skip_marked -> output",
         true},
        {"skip file, metadata, known elsewhere", "metadata", with_skip_file(ELSEWHERE),
         "skip_marked", true},
        {"skip file, skip, output there", "skip", with_skip_file(OUTPUT), "skip_marked -> output",
         true},
        // Not respected, the skip file is just another file.
        {"skip file ignored, absent", "skip", with_skip_file(ABSENT), "download"},
        {"skip file ignored, force", "force", with_skip_file(OUTPUT), "download +replace"},
        {"skip file ignored, skip", "skip", with_skip_file(ELSEWHERE), "skip_present -> output"},

        // Refreshes: missing tag data, or fetch_albums for a song that its
        // output path did not already make the pipeline look up.
        {"lacks tag data", "skip", {.lacks_tag_data = true}, "download +refresh"},
        {"lacks tag data, retag",
         "metadata",
         {.present = true, .lacks_tag_data = true},
         "retag +refresh"},
        {"lacks tag data, replaced",
         "force",
         {.present = true, .lacks_tag_data = true},
         "download +refresh +replace"},
        {"lacks tag data, looked up already",
         "skip",
         {.lacks_tag_data = true, .reinitialised = true},
         "download +refresh"},
        {"fetch_albums", "skip", ABSENT, "download +refresh", false, true},
        {"fetch_albums, looked up already",
         "skip",
         {.reinitialised = true},
         "download",
         false,
         true},
        {"fetch_albums, skipped", "skip", OUTPUT, "skip_present -> output", false, true},
        {"lacks tag data, skipped",
         "skip",
         {.present = true, .lacks_tag_data = true},
         "skip_present -> output"},
        {"lacks tag data, skip file",
         "force",
         {.skip_file = true, .lacks_tag_data = true},
         "skip_marked",
         true},
    };
    for (const auto& c : cases) {
        DownloaderOptions settings;
        settings.overwrite = c.overwrite;
        settings.respect_skip_file = c.respect_skip_file;
        settings.fetch_albums = c.fetch_albums;
        EXPECT_EQ(shown(detail::plan_song(c.facts, settings)), c.plan) << c.what;
    }
}

// A song is found by its URL, its id, or its name with an artist; a full
// lookup is due when any value the tags need is missing.
TEST(SongPlan, RequiredFieldsAndTagData) {
    Song full = test::full_song();
    full.album_id = "al1";
    ASSERT_TRUE(detail::has_required_fields(full));
    ASSERT_FALSE(detail::lacks_tag_data(full));

    struct FieldCase {
        const char* what;
        void (*change)(Song&);
        bool required;
        bool lacks;
    };
    const FieldCase cases[] = {
        {"no URL: found by id", [](Song& s) { s.url.reset(); }, true, false},
        {"no URL or id: found by name and artists",
         [](Song& s) {
             s.url.reset();
             s.song_id.reset();
         },
         true, false},
        {"no URL or id, artist only in the text",
         [](Song& s) {
             s.url.reset();
             s.song_id.reset();
             s.artists = std::vector<std::string>{};
         },
         true, false},
        {"no URL, id or artist",
         [](Song& s) {
             s.url.reset();
             s.song_id.reset();
             s.artists = std::vector<std::string>{};
             s.artist = "";
         },
         false, false},
        {"no URL, id or name",
         [](Song& s) {
             s.url.reset();
             s.song_id.reset();
             s.name.reset();
         },
         false, false},
        {"URL only, no name", [](Song& s) { s.name.reset(); }, true, true},
        {"no genres", [](Song& s) { s.genres.reset(); }, true, true},
        {"no disc count", [](Song& s) { s.disc_count.reset(); }, true, true},
        {"no tracks count", [](Song& s) { s.tracks_count.reset(); }, true, true},
        {"no track number", [](Song& s) { s.track_number.reset(); }, true, true},
        {"no album id", [](Song& s) { s.album_id.reset(); }, true, true},
        {"no album artist", [](Song& s) { s.album_artist.reset(); }, true, true},
    };
    for (const auto& c : cases) {
        Song song = full;
        c.change(song);
        EXPECT_EQ(detail::has_required_fields(song), c.required) << c.what;
        EXPECT_EQ(detail::lacks_tag_data(song), c.lacks) << c.what;
    }
}

}  // namespace
}  // namespace tunara
