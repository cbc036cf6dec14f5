// Scoring one search pass: 50 results of the kinds a music search returns for
// one song (catalogue entries, official videos, lyric uploads, live takes,
// remixes, covers and unrelated titles), reported as results scored per
// second.
//
// Warm: the same song and results every time, as when a song's several
// search passes return overlapping results. Cold: every iteration tags all
// titles, artists and albums with a word of its own, so the slug and ratio
// memos never hold an answer from before.

#include "tunara/types/result.hpp"
#include "tunara/types/song.hpp"
#include "tunara/matching/matching.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using tunara::Result;
using tunara::Song;

// The song and the results scored against it travel together, because order_results needs both and
// make_pass words them from the same names. The warm benchmark builds one of these ahead of its
// loop, the cold one a new one per iteration.
struct Pass {
    Song song;
    std::vector<Result> results;
};

// Turns each of 25 shapes into two results, one per value of verified, which gives the 50 in the
// benchmark names. The tag reaches the song as well as the results, so a tagged title still
// matches its song as an untagged one does.
Pass make_pass(const std::string& tag) {
    // The blank is added only with a tag: "k0" gives "Paper Lanterns k0", while an empty tag
    // leaves no trailing blank. Ids take the bare tag and so stay free of blanks.
    const std::string t = tag.empty() ? "" : " " + tag;
    const std::string lamplighters = "The Lamplighters" + t;
    const std::string mira = "Mira Vance" + t;
    const std::string title = "Paper Lanterns" + t;

    Pass pass;
    pass.song.name = title;
    pass.song.artists = std::vector<std::string>{lamplighters, mira};
    pass.song.artist = lamplighters;
    pass.song.album_name = "Night Ferries" + t;
    pass.song.duration = 214;
    pass.song.song_id = "5Xq1pLnT" + tag;
    pass.song.explicit_ = false;

    // Template for two results. An empty artists or album leaves that field unset in the Result
    // instead of storing an empty value.
    struct Shape {
        std::string name;
        std::vector<std::string> artists;
        std::string album;
        int offset;  // seconds off the song's length
    };
    // The first ten shapes name their artists, the other fifteen have only a title to go by. A new
    // shape must contain t, directly or through title, lamplighters or mira, or its texts would
    // repeat from one cold iteration to the next. Adding or removing one also changes the count of
    // 50.
    const std::vector<Shape> shapes = {
        {title, {lamplighters, mira}, "Night Ferries" + t, 0},
        {title, {lamplighters}, title + " - Single", 1},
        {title + " (Acoustic)", {lamplighters, mira}, "Night Ferries (Deluxe)" + t, 12},
        {title + " (Remix)", {lamplighters, "DJ Koral" + t}, title + " (Remixes)", 31},
        {title + " - Live at Harbour Hall", {lamplighters}, "Live at Harbour Hall" + t, 40},
        {title + " (Slowed + Reverb)", {"Lofi Tides" + t}, "Slow Waves" + t, 70},
        {"Lanterns" + t, {"Amber Static" + t}, "Glow" + t, -20},
        {"Paper Moon" + t, {"Velvet Orchard" + t}, "Orbit" + t, 5},
        {title, {"Cover Kids" + t}, "Covers Vol. 2" + t, 3},
        {title + " (Instrumental)", {lamplighters, mira}, "Night Ferries" + t, 0},
        {lamplighters + ", " + mira + " - " + title + " (Official Video)", {}, "", 9},
        {lamplighters + " - " + title + " (Lyrics)", {}, "", 1},
        {title + " - " + lamplighters + " ft. " + mira + " [Slowed + Reverb]", {}, "", 66},
        {title + " 1 hour loop", {}, "", 3386},
        {lamplighters + " - " + title + " (Live in Lisbon)", {}, "", 27},
        {"How to play " + title + " on guitar", {}, "", 512},
        {title + " | " + lamplighters + " | Audio", {}, "", 0},
        {mira + " - " + title + " [8D Audio]", {}, "", 2},
        {lamplighters + " - Night Ferries (Full Album)", {}, "", 2611},
        {title + " (Karaoke Version)", {}, "", 4},
        {lamplighters + " & " + mira + " - " + title, {}, "", 1},
        {title + " (cover by Sam Reed)", {}, "", 8},
        {title + " reaction!!", {}, "", 431},
        {lamplighters + " – " + title + " (Visualizer)", {}, "", 0},
        {title + " (sped up)", {}, "", 48},
    };

    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& shape = shapes[i];
        for (const bool verified : {true, false}) {
            Result::Fields f;
            f.source = verified ? "YouTubeMusic" : "YouTube";
            f.result_id = "id" + std::to_string(i) + (verified ? "v" : "u") + tag;
            f.url = "https://www.youtube.com/watch?v=" + f.result_id;
            // Shapes without artists stay unverified even under the first source, so 10 of its 25
            // results are verified.
            f.verified = verified && !shape.artists.empty();
            f.name = shape.name;
            // With the song at 214 seconds, offset 3386 gives a loop of 3600 and offset -20 a
            // track of 194.
            f.duration = 214.0 + shape.offset;
            f.author = shape.artists.empty() ? lamplighters + " - Topic" : shape.artists.front();
            if (!shape.artists.empty()) f.artists = shape.artists;
            if (verified && !shape.album.empty()) f.album = shape.album;
            // Only the unverified variant has views, spread by shape from 1000 for the first to
            // 1000 + 24 * 7919 = 191056 for the last.
            if (!verified) f.views = 1000 + static_cast<std::int64_t>(i) * 7919;
            pass.results.emplace_back(std::move(f));
        }
    }
    return pass;
}

void BM_OrderResults50Warm(benchmark::State& state) {
    const Pass pass = make_pass("");
    for (auto _ : state) {
        benchmark::DoNotOptimize(tunara::order_results(pass.results, pass.song));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pass.results.size()));
}

void BM_OrderResults50Cold(benchmark::State& state) {
    std::size_t round = 0;
    // Summed inside the loop because each pass is gone once its iteration ends.
    std::size_t scored = 0;
    for (auto _ : state) {
        // Building the strings of a pass is kept off the clock; the counter in the tag (k0, k1,
        // ...) is what makes each pass of a run new.
        state.PauseTiming();
        const Pass pass = make_pass("k" + std::to_string(round++));
        state.ResumeTiming();
        benchmark::DoNotOptimize(tunara::order_results(pass.results, pass.song));
        scored += pass.results.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(scored));
}

BENCHMARK(BM_OrderResults50Warm);
BENCHMARK(BM_OrderResults50Cold);

}  // namespace
