#include "matching/matching_fixture.hpp"
#include "support/expect_error.hpp"
#include "tunara/matching/matching.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tunara {
namespace {

using namespace test;

struct Case {
    const char* what;
    Song song;
    Result::Fields result;
    std::optional<double> value;  // nullopt: rejected
};

std::string shown(const std::optional<double>& value) {
    if (!value) return "rejected";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *value);
    return text;
}

TEST(OrderResults, WorkedExamples) {
    const Song pl = paper_lanterns();
    const Song st = stay();
    const auto same = catalogue("Paper Lanterns", {"The Lamplighters"}, "Night Ferries", 200);
    const auto live = upload("The Lamplighters - Paper Lanterns (Live)", "The Lamplighters",
                             std::nullopt, 205);

    const Case cases[] = {
        // Name, artists and album agree; the average is above 85, so the
        // 1 s difference is not averaged in.
        {"verified same song", pl, with(same, [](auto& f) { f.duration = 201; }), 100.0},
        // First name match 56.00, second 92.54, two "live" entries cost 30:
        // name 62.54, artists 100, average 81.27, time 60.65 averaged in.
        {"live upload", pl, live, 70.96},
        {"live upload, explicit only known for the song", pl,
         with(live, [](auto& f) { f.explicit_ = std::nullopt; }), 70.96},
        {"live upload, explicit mismatch", pl, with(live, [](auto& f) { f.explicit_ = true; }),
         65.96},
        // An ISRC hit skips the time averaging and the explicit penalty.
        {"live upload found by ISRC", pl, with(live, [](auto& f) {
             f.isrc_search = true;
             f.explicit_ = true;
         }),
         81.27},
        // 82.35 minus 30 for "remix" twice is 52.35.
        {"remix", pl, with(same, [](auto& f) { f.name = "Paper Lanterns (Remix)"; }),
         std::nullopt},
        {"no common word", pl, with(same, [](auto& f) { f.name = "Ocean Drive"; }),
         std::nullopt},

        // Time rules (song 200 s).
        {"ISRC hit 15 s off (time 22.31)", pl, with(same, [](auto& f) {
             f.isrc_search = true;
             f.duration = 215;
         }),
         std::nullopt},
        // Artists 81.48, name 82.35 - 15 = 67.35: average 74.42 (an ISRC hit
        // skips the album rule). 8 s off (time 44.93) still rejects it; 4 s
        // off keeps the average as it is.
        {"ISRC hit 8 s off, average 74.42", pl, with(same, [](auto& f) {
             f.name = "Paper Lanterns (Cover)";
             f.artists = std::vector<std::string>{"Lamplighter"};
             f.isrc_search = true;
             f.duration = 208;
         }),
         std::nullopt},
        {"ISRC hit 4 s off, average 74.42", pl, with(same, [](auto& f) {
             f.name = "Paper Lanterns (Cover)";
             f.artists = std::vector<std::string>{"Lamplighter"};
             f.isrc_search = true;
             f.duration = 204;
         }),
         74.42},
        {"8 s off (time 44.93), average 100", pl, with(same, [](auto& f) {
             f.album = std::nullopt;
             f.duration = 208;
         }),
         100.0},
        // Album 41.67 pulls the average to 70.83, below 75.
        {"8 s off, other album", pl, with(same, [](auto& f) {
             f.album = "Quiet Roads";
             f.duration = 208;
         }),
         std::nullopt},
        {"4 s off, other album", pl, with(same, [](auto& f) {
             f.album = "Quiet Roads";
             f.duration = 204;
         }),
         68.93},

        // Album rules: exactly 80 moves halfway, above 80 changes nothing.
        {"album match 80", pl, with(same, [](auto& f) { f.album = "Night Ferrxy"; }), 90.0},
        {"album match 83.33", pl, with(same, [](auto& f) { f.album = "Night Ferry"; }), 100.0},
        {"album match 80, found by ISRC", pl, with(same, [](auto& f) {
             f.album = "Night Ferrxy";
             f.isrc_search = true;
         }),
         100.0},

        // Two artists, the second alphabetically first.
        {"both artists credited", st,
         catalogue("Stay", {"Velvet Orchard", "Amber Static"}, "Stay", 144), 100.0},
        // Main 50 (only the second artist is tested), other 0: 25; fixup 2
        // raises it to 61.11, still below 70.
        {"only the second artist credited", st, catalogue("Stay", {"Amber Static"}, "Stay", 144),
         std::nullopt},
        // Artists 0 until fixup 1's channel match gives 100; name 22.22 then 100.
        {"video credited to the main artist", st,
         upload("Velvet Orchard, Amber Static - STAY", "Velvet Orchard",
                std::vector<std::string>{"Velvet Orchard"}, 144),
         100.0},
        {"video without credits, both artists in its name", st,
         upload("Velvet Orchard, Amber Static - STAY", "Some Uploader", std::nullopt, 144), 100.0},

        {"song name without slug words", make_song("???", {"The Lamplighters"}, "", 200, "q1"),
         with(same, [](auto& f) { f.name = "???"; }), std::nullopt},
    };

    for (const auto& c : cases) {
        const Result result(c.result);
        const ResultScores scores = order_results({result}, c.song);
        const std::optional<double> value = scores.find(result);
        EXPECT_EQ(shown(value), shown(c.value)) << c.what;
    }
}

TEST(OrderResults, KeepsInputOrderAndReplacesRepeatedResultsInPlace) {
    const Song pl = paper_lanterns();
    const Result a(catalogue("Paper Lanterns", {"The Lamplighters"}, "Night Ferries", 200));
    const Result b(upload("The Lamplighters - Paper Lanterns (Live)", "The Lamplighters",
                          std::nullopt, 205));
    const Result rejected(catalogue("Ocean Drive", {"The Lamplighters"}, std::nullopt, 200));

    const ResultScores scores = order_results({b, rejected, a, b}, pl);
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_EQ(scores.items()[0].first, b);
    EXPECT_EQ(scores.items()[1].first, a);

    ResultScores merged = scores;
    merged.set(a, 1.0);
    merged.set(b, 2.0);
    EXPECT_EQ(merged.items()[0], std::make_pair(b, 2.0));
    EXPECT_EQ(merged.items()[1], std::make_pair(a, 1.0));
}

TEST(OrderResults, SongWithoutArtistsOrDurationCannotBeMatched) {
    const Result result(catalogue("Paper Lanterns", {"The Lamplighters"}, std::nullopt, 200));
    Song no_artists = paper_lanterns();
    no_artists.artists = std::vector<std::string>{};
    EXPECT_ERROR((void)order_results({result}, no_artists), MatchingError,
                 "Cannot match results for a song without artists: The Lamplighters - Paper Lanterns");
    Song no_duration = paper_lanterns();
    no_duration.duration = std::nullopt;
    EXPECT_ERROR((void)order_results({result}, no_duration), MatchingError,
                 "Cannot match results for a song without duration: The Lamplighters - Paper Lanterns");
    // Nothing to score: nothing is asked of the song.
    EXPECT_TRUE(order_results({}, no_artists).empty());
}

TEST(OrderResults, SearchQueryTemplateShapesTheReferenceTitle) {
    // The template's title carries the album; the plain title would not
    // mention it and the upload would lose the second name match.
    const Song pl = paper_lanterns();
    const Result result(upload("Night Ferries - Paper Lanterns", "Channel",
                               std::vector<std::string>{"The Lamplighters"}, 200));
    const auto plain = create_match_strings(pl, result);
    const auto templated = create_match_strings(pl, result, std::string("{album} - {title}"));
    // The artist that the reference title names is added to the result's side.
    EXPECT_EQ(plain, std::make_pair(std::string("paper-lanterns-ferries-night-thelamplighters"),
                                    std::string("the-paper-lanterns-lamplighters")));
    EXPECT_EQ(templated, std::make_pair(std::string("paper-night-lanterns-ferries"),
                                        std::string("paper-night-lanterns-ferries")));
    EXPECT_DOUBLE_EQ(calc_name_match(pl, result, std::string("{album} - {title}")), 100.0);
}

TEST(GetBestMatches, KeepsResultsWithinTheThresholdOfTheBest) {
    auto make = [](const char* id) {
        return Result(with(catalogue("Song", {"A"}, std::nullopt, 1),
                           [id](auto& f) { f.result_id = id; }));
    };
    ResultScores scores;
    scores.set(make("a"), 85.0);
    scores.set(make("b"), 90.0);
    scores.set(make("c"), 81.9);
    scores.set(make("d"), 85.0);
    scores.set(make("e"), 82.0);

    const auto best = get_best_matches(scores, 8);
    std::vector<std::string> ids;
    for (const auto& [result, score] : best) ids.push_back(result.result_id());
    // Equal scores keep the map's order; 82.0 is exactly 8 below the best.
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "d", "e"}));
    EXPECT_TRUE(get_best_matches(ResultScores{}, 8).empty());
}

}  // namespace
}  // namespace tunara
