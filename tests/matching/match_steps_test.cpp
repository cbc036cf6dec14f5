#include "matching/matching_fixture.hpp"
#include "tunara/matching/matching.hpp"

#include <gtest/gtest.h>

namespace tunara {
namespace {

using namespace test;
using Texts = std::vector<std::string>;

TEST(BasedSort, LinesUpCommonEntriesAndReordersBothListsInPlace) {
    Texts a = {"c", "a", "x", "b"};
    Texts b = {"b", "z", "a", "b"};
    const auto [first, second] = based_sort(a, b);
    // "b" takes its last position in the sorted b (2), "a" 0; entries
    // missing from b follow in ascending order.
    EXPECT_EQ(first, (Texts{"b", "a", "c", "x"}));
    EXPECT_EQ(second, (Texts{"z", "b", "b", "a"}));
    // Callers see a sorted ascending (not in the returned order) and b descending.
    EXPECT_EQ(a, (Texts{"a", "b", "c", "x"}));
    EXPECT_EQ(b, second);

    Texts words = {"b", "c", "a"};
    EXPECT_EQ(sort_string(words, "-"), "a-b-c");
    EXPECT_EQ(words, (Texts{"a", "b", "c"}));
}

TEST(MatchStrings, FillAndCleanStrings) {
    const Texts artists = {"The Lamplighters", "Night Owl"};
    // Only what the other side mentions and this side lacks is added.
    EXPECT_EQ(fill_string(artists, "paper-lanterns", "the-lamplighters-paper-lanterns"),
              "paper-lanterns-thelamplighters");
    EXPECT_EQ(fill_string(artists, "the-lamp-lighters-x", "the-lamplighters-night-owl"),
              "the-lamp-lighters-x-nightowl");

    const Texts credits = {"Velvet Orchard", "Amber Static", "Stay"};
    EXPECT_EQ(create_clean_string(credits, "stay", true), "amberstatic-velvetorchard");
    EXPECT_EQ(create_clean_string(credits, "stay"), "velvetorchard-amberstatic");
    EXPECT_EQ(create_clean_string(credits, "velvet orchard", false, " "), "amberstatic stay");
}

TEST(WordChecks, CommonAndForbiddenWords) {
    const Song pl = paper_lanterns();
    const auto named = [](const char* name) {
        return Result(catalogue(name, {"The Lamplighters"}, std::nullopt, 200));
    };
    EXPECT_TRUE(check_common_word(pl, named("Lanternsong")));  // a substring is enough
    EXPECT_FALSE(check_common_word(pl, named("Ocean Drive")));
    EXPECT_FALSE(check_common_word(pl, named("")));

    // Entries count with their repeats, and "remastered" also holds "remaster".
    EXPECT_EQ(check_forbidden_words(pl, named("Paper Lanterns (Remastered) [Live Remix]")),
              std::make_pair(true, Texts{"remix", "remastered", "remaster", "live", "live",
                                         "remix"}));
    // Words the song's own name has do not count.
    const Song live_song = make_song("Live Forever", {"X"}, "", 200, "lf");
    EXPECT_EQ(check_forbidden_words(live_song, named("Live Forever (Remix)")),
              std::make_pair(true, Texts{"remix", "remix"}));
    EXPECT_EQ(check_forbidden_words(pl, named("Paper Lanterns")),
              std::make_pair(false, Texts{}));
}

TEST(ArtistScores, MainAndOtherArtists) {
    const Song st = stay();
    const auto credited = [](Texts artists) {
        return Result(catalogue("Stay", std::move(artists), std::nullopt, 143));
    };
    // One credited artist against several: only the song's featured artists
    // are looked for, word order aside.
    EXPECT_DOUBLE_EQ(calc_main_artist_match(st, credited({"Amber Static"})), 50.0);
    EXPECT_DOUBLE_EQ(calc_main_artist_match(st, credited({"Static Amber"})), 50.0);
    EXPECT_DOUBLE_EQ(calc_main_artist_match(st, credited({"Velvet Orchard"})), 0.0);
    EXPECT_DOUBLE_EQ(calc_main_artist_match(st, Result(upload("Stay", "c", std::nullopt, 1))),
                     0.0);

    // A weak main-artist match tries the alphabetically first two song
    // artists, not the first two credited ones.
    const Song trio = make_song("Stay", {"Velvet Orchard", "Xylo Band", "Amber Static"}, "", 143,
                                "t3");
    EXPECT_DOUBLE_EQ(calc_main_artist_match(trio, credited({"Amber Static", "Zeta"})), 100.0);

    // Other artists pair up by position; a missing partner scores 0.
    const Song bands = make_song("Stay", {"A Band", "B Band", "C Band"}, "", 143, "b3");
    EXPECT_DOUBLE_EQ(calc_artists_match(bands, credited({"A Band", "B Band"})), 50.0);
    EXPECT_DOUBLE_EQ(calc_artists_match(bands, credited({"A Band", "B Band", "C Band"})), 100.0);
    EXPECT_DOUBLE_EQ(calc_artists_match(paper_lanterns(), credited({"The Lamplighters"})), 0.0);
}

TEST(ArtistScores, Fixups) {
    const Song pl = paper_lanterns();
    const Song st = stay();

    // Fixup 1 leaves verified results and scores above 50 alone.
    const Result video(upload("Paper Lanterns", "The Lamplighters",
                              Texts{"The Lamplighters"}, 200));
    EXPECT_DOUBLE_EQ(artists_match_fixup1(pl, video, 10), 100.0);
    EXPECT_DOUBLE_EQ(artists_match_fixup1(pl, video, 51), 51.0);
    const Result verified(catalogue("Paper Lanterns (The Lamplighters)", {"Someone"},
                                    std::nullopt, 200));
    EXPECT_DOUBLE_EQ(artists_match_fixup1(pl, verified, 10), 10.0);

    // Fixup 2: +5 for each song artist the match text names, the main one
    // skipped when the score already counts it as found.
    EXPECT_DOUBLE_EQ(artists_match_fixup2(pl, verified, 50), 55.0);
    EXPECT_DOUBLE_EQ(artists_match_fixup2(pl, verified, 55), 55.0);
    const Result both_named(catalogue("Stay (Velvet Orchard & Amber Static)", {"Velvet Orchard"},
                                      std::nullopt, 143));
    EXPECT_DOUBLE_EQ(artists_match_fixup2(st, both_named, 62), 72.0);
    EXPECT_DOUBLE_EQ(artists_match_fixup2(st, video, 10), 10.0);  // unverified

    // Fixup 3: a title reading "main artist - name" averages in.
    const Result titled(catalogue("Velvet Orchard - Stay", {"Amber Static"}, std::nullopt, 143));
    EXPECT_DOUBLE_EQ(artists_match_fixup3(st, titled, 60), 80.0);
    EXPECT_DOUBLE_EQ(artists_match_fixup3(pl, titled, 60), 60.0);  // one song artist
}

}  // namespace
}  // namespace tunara
