// The built tunara's meta operation over a user's folder, against a world of
// fake services: which files it re-tags, which it must leave byte for byte
// as they were, and what a download again fetches. The tags are judged by
// mutagen, not by tunara's own reader.

#include "e2e/e2e_support.hpp"
#include "e2e/e2e_world.hpp"
#include "fake_world/shared_world.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tunara::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace e2e;

std::string mp3(std::string_view stem) { return std::string(stem) + ".mp3"; }

// A second of tone in an MP3 without any tag at all, as a file from
// elsewhere may come.
void make_untagged_mp3(const fs::path& path) {
    fs::create_directories(path.parent_path());
    const ProgramResult result = run_program(
        "/usr/bin/env", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                         "-map_metadata", "-1", "-id3v2_version", "0", "-write_id3v1", "0", path.string()});
    ASSERT_EQ(result.status, 0) << result.err;
}

// Changes an MP3's ID3 frames with mutagen: {"delete": [frame IDs],
// "text": {frame ID: text}, "link": <song link>, "lyrics": <text>}.
inline constexpr const char* MUTAGEN_TAGGER = R"PY(
import json, sys
from mutagen.id3 import ID3, ID3NoHeaderError, Frames, USLT, WOAS
path, change = sys.argv[1], json.loads(sys.argv[2])
try:
    tags = ID3(path)
except ID3NoHeaderError:
    tags = ID3()
for frame in change.get("delete", []): tags.delall(frame)
for frame, text in change.get("text", {}).items(): tags.add(Frames[frame](encoding=3, text=[text]))
if "link" in change: tags.add(WOAS(url=change["link"]))
if "lyrics" in change: tags.add(USLT(encoding=3, lang="XXX", desc="", text=change["lyrics"]))
tags.save(path)
)PY";

void change_tags(const fs::path& path, const json& change) {
    const ProgramResult result = run_program("/usr/bin/python3", {"-c", MUTAGEN_TAGGER, path.string(), change.dump()});
    ASSERT_EQ(result.status, 0) << result.err;
}

// Every file below a folder with its bytes, hidden ones included, so that
// a copy left behind shows as well as a changed file.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = read_file(entry.path());
    }
    return files;
}

class MetaEndToEnd : public SharedWorldSuite<MetaEndToEnd> {
protected:
    static std::string link(std::string_view id) { return FakeWorld::track_link(id); }

    // A file as tunara downloads it: every tag, synced lyrics, the cover
    // and the song's link.
    void download(WorldRun& run, std::string_view id) {
        const auto result = run.tunara({"download", link(id), "--lyrics", "synced"});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
    }
};

TEST_F(MetaEndToEnd, TagsTheIncompleteFilesOfTheFolderAndLeavesEveryOtherFileAsItWas) {
    WorldRun run(world());
    download(run, SIGNAL_FIRES);
    const fs::path complete = run.in_music(mp3(SIGNAL_FIRES_FILE));
    ASSERT_TRUE(fs::exists(complete));

    const fs::path untagged = run.in_music(mp3(COLD_MERIDIAN_FILE));
    make_untagged_mp3(untagged);

    // Its tags name another song with its link, but without a track number
    // they are not trusted: the file name decides.
    const fs::path numberless = run.in_music(mp3(NORTHBOUND_FILE));
    make_untagged_mp3(numberless);
    change_tags(numberless, {{"text", {{"TIT2", "Cold Meridian"}, {"TPE1", "Orla Penhallow"}}},
                             {"link", link(COLD_MERIDIAN)}});

    const fs::path text = run.in_music("shopping list.mp3");
    {
        std::ofstream out(text);
        out << "eggs\nflour\nthis was never audio\n";
    }
    const fs::path nested = run.in_music("older/" + mp3(LITTLE_LIGHTHOUSE_FILE));
    make_untagged_mp3(nested);

    auto before = snapshot(run.music());
    const auto complete_tags = read_tags(complete);
    ASSERT_TRUE(complete_tags);

    const auto result = run.tunara({"meta", run.music().string(), "--lyrics", "synced"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;

    const auto after = snapshot(run.music());
    // Nothing new beside the files, no copy left over from re-tagging.
    std::set<std::string> names_before, names_after;
    for (const auto& [name, bytes] : before) names_before.insert(name);
    for (const auto& [name, bytes] : after) names_after.insert(name);
    EXPECT_EQ(names_after, names_before);

    for (const fs::path& path : {complete, text, nested}) {
        SCOPED_TRACE(path.filename().string());
        const std::string name = fs::relative(path, run.music()).string();
        EXPECT_TRUE(after.at(name) == before.at(name)) << "the file was changed";
    }
    EXPECT_THAT(result.out + result.err, HasSubstr(text.filename().string()));

    struct Expected {
        fs::path path;
        std::string title, artist, album, track, isrc;
    };
    const std::vector<Expected> retagged = {
        {untagged, "Cold Meridian", "Orla Penhallow", "Paper Fleet", "2/3", "QZE2E2200002"},
        {numberless, "Northbound Static", "Kestrel Avenue", "Winter Signal", "1/2", "QZE2E1900001"},
    };
    for (const Expected& e : retagged) {
        SCOPED_TRACE(e.path.filename().string());
        const std::string name = fs::relative(e.path, run.music()).string();
        EXPECT_FALSE(after.at(name) == before.at(name)) << "the file was not re-tagged";
        EXPECT_TRUE(decodes_fully(e.path));
        const auto tags = read_tags(e.path);
        ASSERT_TRUE(tags);
        EXPECT_THAT(tags->values, Contains(Pair("title", ElementsAre(e.title))));
        EXPECT_EQ(tags->first("artist"), e.artist);
        EXPECT_EQ(tags->first("album"), e.album);
        EXPECT_EQ(tags->first("albumartist"), e.artist);
        EXPECT_EQ(tags->first("tracknumber"), e.track);
        EXPECT_EQ(tags->first("isrc"), e.isrc);
        EXPECT_THAT(tags->first("date"), ::testing::StartsWith(e.album == "Paper Fleet" ? "2022" : "2019"));
        EXPECT_TRUE(tags->cover);
    }

    // The complete file is not merely equal in its tags but untouched; its
    // tags are those the download wrote.
    const auto still = read_tags(complete);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->values, complete_tags->values);
    EXPECT_THAT(still->first("lyrics"), HasSubstr("Every beacon answering the light"));
}

TEST_F(MetaEndToEnd, RedownloadFetchesAgainOnlyTheSongsWhoseFilesCarryALink) {
    WorldRun run(world());
    download(run, SIGNAL_FIRES);
    download(run, LITTLE_LIGHTHOUSE);
    // Complete (lyrics added by hand) but without the song's link: meta
    // leaves it alone, and nothing says which song to fetch again.
    const fs::path unlinked = run.in_music(mp3(LITTLE_LIGHTHOUSE_FILE));
    change_tags(unlinked, {{"delete", {"WOAS"}}, {"lyrics", "A little light on the harbour wall"}});
    // Gains the link of its song when meta tags it.
    make_untagged_mp3(run.in_music(mp3(COLD_MERIDIAN_FILE)));

    std::map<std::string, std::size_t> before;
    for (const auto id : {SIGNAL_FIRES, COLD_MERIDIAN, LITTLE_LIGHTHOUSE}) {
        before[std::string(id)] = world().downloads(id);
    }
    const auto result =
        run.tunara({"meta", run.music().string(), "--redownload", "--format", "m4a", "--lyrics", "synced"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    EXPECT_THAT(audio_files(run.music()),
                UnorderedElementsAre(mp3(SIGNAL_FIRES_FILE), mp3(COLD_MERIDIAN_FILE), mp3(LITTLE_LIGHTHOUSE_FILE),
                                     std::string(SIGNAL_FIRES_FILE) + ".m4a",
                                     std::string(COLD_MERIDIAN_FILE) + ".m4a"));
    EXPECT_EQ(world().downloads(SIGNAL_FIRES) - before[std::string(SIGNAL_FIRES)], 1u);
    EXPECT_EQ(world().downloads(COLD_MERIDIAN) - before[std::string(COLD_MERIDIAN)], 1u);
    EXPECT_EQ(world().downloads(LITTLE_LIGHTHOUSE) - before[std::string(LITTLE_LIGHTHOUSE)], 0u);

    const std::vector<std::pair<std::string_view, std::string>> fetched = {{SIGNAL_FIRES_FILE, "Signal Fires"},
                                                                           {COLD_MERIDIAN_FILE, "Cold Meridian"}};
    for (const auto& [stem, title] : fetched) {
        SCOPED_TRACE(title);
        const fs::path path = run.in_music(std::string(stem) + ".m4a");
        EXPECT_EQ(container_of(path), "mov,mp4,m4a,3gp,3g2,mj2");
        EXPECT_TRUE(decodes_fully(path));
        const auto tags = read_tags(path);
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->first("title"), title);
        EXPECT_EQ(tags->first("album"), "Paper Fleet");
        EXPECT_TRUE(tags->cover);
    }
}

}  // namespace
}  // namespace tunara::test
