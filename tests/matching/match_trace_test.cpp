/*
 * Checks the explanation that matching writes to the log, not just the scores it returns. Each
 * test makes a capturing console, hands it to init_logging with a level, runs the matcher and then
 * reads the captured lines back. Lines start with the song id and the result id, which is how the
 * trace of one result is told from the next. Logging has to be set up before the matcher runs, and
 * it is shut down after each test.
 */
#include "matching/matching_fixture.hpp"
#include "support/temp_home.hpp"
#include "tunara/term/console.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/matching/matching.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace tunara {
namespace {

using namespace test;

using test::lines_of;

// GoogleTest calls TearDown even after a failed assertion, so a failing test does not leave its
// console attached to logging for the next one.
class MatchTraceTest : public ::testing::Test {
protected:
    void TearDown() override { shutdown_logging(); }
};

TEST_F(MatchTraceTest, ExplainsEveryStepOfOneResult) {
    const auto console = Console::capturing(false, 400);
    init_logging("MATCH", std::nullopt, console);

    // The explicit flag is set so that the trace also reaches the penalty step at the end.
    const Result result(with(upload("The Lamplighters - Paper Lanterns (Live)", "The Lamplighters",
                                    std::vector<std::string>{"The Lamplighters"}, 205),
                             [](auto& f) { f.explicit_ = true; }));
    const ResultScores scores = order_results({result}, paper_lanterns());
    EXPECT_EQ(scores.size(), 1u);

    // The numbers can be followed by hand. The slugs have 14 and 36 characters and share 14, so
    // 28/50 gives 56; the match strings have 36 and 31 and share 31, so 62/67 gives 92.54. Two
    // "live" entries cost 30, leaving 62.54. Averaged with artists 100 that is 81.27, then with
    // time 60.65 it is 70.96, and the explicit mismatch takes 5. Values are printed unrounded, so
    // even reordering the arithmetic can change the last digits.
    const std::vector<std::string> expected = {
        "[pl1|up] Calculating match value for https://www.youtube.com/watch?v=up - "
        "{'source': 'YouTube', 'url': 'https://www.youtube.com/watch?v=up', 'verified': False, "
        "'name': 'The Lamplighters - Paper Lanterns (Live)', 'duration': 205.0, "
        "'author': 'The Lamplighters', 'result_id': 'up', 'isrc_search': None, "
        "'search_query': None, 'artists': ['The Lamplighters'], 'views': None, "
        "'explicit': True, 'album': None, 'year': None, 'track_number': None, 'genre': None, "
        "'lyrics': None}",
        "[pl1|up] Song artists: ['the-lamplighters']",
        "[pl1|up] Result artists: ['the-lamplighters']",
        "[pl1|up] First main artist match: 100.0",
        "[pl1|up] Main artist match: 100.0",
        "[pl1|up] Other artists match: 0.0",
        "[pl1|up] Initial artists match: 100.0",
        "[pl1|up] First artists match: 100.0",
        "[pl1|up] Artists match after fixup1: 100.0",
        "[pl1|up] Artists match after fixup2: 100.0",
        "[pl1|up] Artists match after fixup3: 100.0",
        "[pl1|up] Final artists match: 100.0",
        "[pl1|up] MATCH STRINGS: the-paper-lanterns-lamplighters-live - "
        "the-paper-lanterns-lamplighters",
        "[pl1|up] SLUG MATCH STRINGS: paper-lanterns - paper-lanterns-lamplighters-live-the",
        "[pl1|up] First name match: 56.00000000000001",
        "[pl1|up] Second name match: 92.53731343283582",
        "[pl1|up] Initial name match: 92.53731343283582",
        "[pl1|up] Contains forbidden words: True, ['live', 'live']",
        "[pl1|up] Final name match: 62.537313432835816",
        "[pl1|up] Final album match: 0.0",
        "[pl1|up] Final time match: 60.653065971263345",
        "[pl1|up] Average match: 81.26865671641791",
        "[pl1|up] Average match /w time match: 70.96086134384063",
        "[pl1|up] Lowering average match due to explicit mismatch",
        "[pl1|up] Final average match: 65.96086134384063",
    };
    // Comparing whole lists makes an extra, missing or reordered line fail too.
    EXPECT_EQ(lines_of(console->captured()), expected);
}

TEST_F(MatchTraceTest, RejectionsAndWeakMainArtistPairsAreExplained) {
    const auto console = Console::capturing(false, 400);
    init_logging("MATCH", std::nullopt, console);

    const Result remix(
        catalogue("Paper Lanterns (Remix)", {"The Lamplighters"}, std::nullopt, 200));
    // Copies the remix but gives it its own id, since the id in the prefix is what separates the
    // two traces.
    const Result other(with(remix.fields(), [](auto& f) {
        f.name = "Ocean Drive";
        f.result_id = "o1";
    }));
    (void)order_results({remix, other}, paper_lanterns());
    const auto lines = lines_of(console->captured());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "[pl1|r-Pape] Contains forbidden words: True, ['remix', 'remix']"),
              lines.end());
    // The remix falls from 82.35 to 52.35 after two "remix" entries at 15 each, so it is dropped
    // below 60. Only two lines follow, because the other result is rejected at the common-word
    // check before any scoring.
    EXPECT_EQ(lines.end()[-3],
              "[pl1|r-Pape] Skipping result due to name match lower than 60%");
    EXPECT_EQ(lines.back(), "[pl1|o1] Skipping result due to no common words");

    // Each pair of the weak main-artist comparison is shown with its ratio.
    console->clear_captured();
    // The song's artists are credited in one order but traced in sorted order, so amber-static
    // comes first.
    const Song duo = make_song("Stay", {"Velvet Orchard", "Amber Static"}, "", 143, "st1");
    (void)calc_main_artist_match(
        duo, Result(catalogue("Stay", {"Zed", "Amber Static"}, std::nullopt, 143)));
    const auto pairs = lines_of(console->captured());
    // Has to stop the test on a mismatch, as the checks below index into the list.
    ASSERT_EQ(pairs.size(), 7u);
    EXPECT_EQ(pairs[0], "[st1|r-Stay] Song artists: ['amber-static', 'velvet-orchard']");
    EXPECT_EQ(pairs[1], "[st1|r-Stay] Result artists: ['zed', 'amber-static']");
    // The names have 12 and 3 characters and share one letter, so 2/15 gives 13.33.
    EXPECT_EQ(pairs[3], "[st1|r-Stay] Matched amber-static with zed: 13.33333333333333");
    EXPECT_EQ(pairs[4], "[st1|r-Stay] Matched amber-static with amber-static: 100.0");
}

// At DEBUG the trace is filtered out, and matching this upload must not log anything at a higher
// level either.
TEST_F(MatchTraceTest, NothingIsWrittenAboveTheMatchLevel) {
    const auto console = Console::capturing(false, 400);
    init_logging("DEBUG", std::nullopt, console);
    (void)order_results({Result(upload("Paper Lanterns", "x", std::nullopt, 200))},
                        paper_lanterns());
    EXPECT_EQ(console->captured(), "");
}

}  // namespace
}  // namespace tunara
