#include "tunara/providers/audio/base.hpp"

#include "support/expect_error.hpp"
#include "tunara/matching/matching.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tunara {
namespace {

Result make(std::string url, bool verified = false, std::optional<std::int64_t> views = {},
            std::optional<bool> isrc = {}) {
    Result::Fields f;
    f.source = "Stub";
    f.url = std::move(url);
    f.verified = verified;
    f.name = "Paper Lanterns";
    f.duration = 200.0;
    f.author = "The Lamplighters";
    f.artists = std::vector<std::string>{"The Lamplighters"};
    f.result_id = f.url;
    f.views = views;
    f.isrc_search = isrc;
    return Result(std::move(f));
}

// A source whose answers and view counts the test sets.
class StubProvider : public AudioProvider {
public:
    std::map<std::string, std::vector<Result>> answers;  // by search term
    std::map<std::string, std::int64_t> views;
    std::vector<std::string> asked;
    bool isrc = true;
    std::vector<SearchOptions> passes{{}};

    std::vector<Result> get_results(const std::string& term, const SearchOptions&) override {
        asked.push_back(term);
        return answers[term];
    }
    std::vector<std::int64_t> get_views(const std::vector<std::string>& urls) override {
        std::vector<std::int64_t> out;
        for (const auto& u : urls) out.push_back(views.at(u));
        return out;
    }
    bool supports_isrc() const override { return isrc; }
    std::vector<SearchOptions> get_results_opts() const override { return passes; }
    std::string name() const override { return "Stub"; }
};

Song song_with_isrc() {
    Song s;
    s.name = "Paper Lanterns";
    s.artists = std::vector<std::string>{"The Lamplighters"};
    s.artist = "The Lamplighters";
    s.duration = 200;
    s.song_id = "id1";
    s.isrc = "USRC17607839";
    return s;
}

TEST(AudioProviderTest, IsrcPatternAcceptsOptionalHyphens) {
    EXPECT_TRUE(is_isrc("USRC17607839"));
    EXPECT_TRUE(is_isrc("US-RC1-76-07839"));
    EXPECT_FALSE(is_isrc("usrc17607839"));
    EXPECT_FALSE(is_isrc("the lamplighters - paper lanterns"));
}

TEST(AudioProviderTest, SingleVerifiedIsrcResultSkipsTextSearch) {
    StubProvider p;
    p.answers["USRC17607839"] = {make("https://a", true)};
    EXPECT_EQ(p.search(song_with_isrc()), "https://a");
    EXPECT_EQ(p.asked, std::vector<std::string>{"USRC17607839"});
}

TEST(AudioProviderTest, BaseClassHasNoSource) {
    AudioProvider base;
    EXPECT_EQ(base.name(), "AudioProvider");
    EXPECT_ERROR((void)base.get_results("x"), AudioProviderError,
                 "get_results is not implemented by AudioProvider");
}

TEST(AudioProviderTest, ViewCountsWeightCloseResults) {
    StubProvider p;
    ResultScores scores;
    scores.set(make("https://a", false, 100), 90.0);
    scores.set(make("https://b"), 88.0);
    scores.set(make("https://c", false, 300), 85.0);
    p.views["https://b"] = 500;
    auto [best, score] = p.get_best_result(scores);
    EXPECT_EQ(best.url(), "https://b");
    EXPECT_DOUBLE_EQ(score, 100.0);
}

TEST(AudioProviderTest, EqualOrZeroViewsKeepTopScore) {
    for (std::int64_t v : {0, 42}) {
        StubProvider p;
        ResultScores scores;
        scores.set(make("https://a"), 90.0);
        scores.set(make("https://b"), 88.0);
        p.views = {{"https://a", v}, {"https://b", v}};
        auto [best, score] = p.get_best_result(scores);
        EXPECT_EQ(best.url(), "https://a") << v;
        EXPECT_DOUBLE_EQ(score, 90.0);
    }
}

TEST(AudioProviderTest, FilteringOffOffersFirstResultPerPass) {
    StubProvider p;
    const_cast<AudioProviderArgs&>(p.args()).filter_results = false;
    p.isrc = false;
    p.answers["the lamplighters - paper lanterns"] = {make("https://first", true),
                                                      make("https://second", true)};
    EXPECT_EQ(p.search(song_with_isrc()), "https://first");
}

// Results as the two passes of a songs-then-videos source see them: the
// stub answers by search term, so the pass is told apart by a counter.
class TwoPassProvider : public StubProvider {
public:
    std::vector<std::vector<Result>> per_pass;
    std::size_t text_passes = 0;

    TwoPassProvider() {
        passes = {SearchOptions{.filter = "songs"}, SearchOptions{.filter = "videos"}};
    }
    std::vector<Result> get_results(const std::string& term, const SearchOptions& options) override {
        if (!options.filter) return StubProvider::get_results(term, options);
        asked.push_back(term + " [" + *options.filter + "]");
        return text_passes < per_pass.size() ? per_pass[text_passes++] : std::vector<Result>{};
    }
};

// A verified result whose album scores 20 and whose length matches: the
// average (100 + 20) / 2 = 60 is then averaged with the time score 100,
// giving exactly 80.
Result verified_scoring_80() {
    Result::Fields f = make("https://eighty", true).fields();
    f.album = "abcde";
    return Result(std::move(f));
}

Song song_for_passes() {
    Song s = song_with_isrc();
    s.isrc.reset();
    s.album_name = "afghi";
    return s;
}

TEST(AudioProviderTest, VerifiedResultScoringExactly80EndsTheSearch) {
    const Song song = song_for_passes();
    const auto scores = order_results({verified_scoring_80()}, song);
    ASSERT_EQ(scores.size(), 1u);
    ASSERT_EQ(scores.begin()->second, 80.0);

    TwoPassProvider p;
    p.per_pass = {{verified_scoring_80()}, {make("https://video")}};
    EXPECT_EQ(p.search(song), "https://eighty");
    EXPECT_EQ(p.asked, std::vector<std::string>{"the lamplighters - paper lanterns [songs]"});
}

TEST(AudioProviderTest, UnverifiedTopResultLetsTheNextPassRun) {
    TwoPassProvider p;
    // Unverified and scoring 100 in the first pass; the second pass offers
    // a verified result that scores 80 and so ends the search.
    p.per_pass = {{make("https://upload")}, {verified_scoring_80()}};
    EXPECT_EQ(p.search(song_for_passes()), "https://eighty");
    EXPECT_EQ(p.asked.size(), 2u);

    // When no pass ends it, the best of everything collected wins.
    TwoPassProvider q;
    q.per_pass = {{make("https://upload")}, {}};
    EXPECT_EQ(q.search(song_for_passes()), "https://upload");
    EXPECT_EQ(q.asked.size(), 2u);
}

TEST(AudioProviderTest, IsrcResultSeenAgainInATextPassIsReturnedAtOnce) {
    TwoPassProvider p;
    // Two ISRC hits whose names share no word with the song: scoring rejects
    // both, so the ISRC pass cannot decide and only remembers their links.
    auto renamed = [](std::string url) {
        Result::Fields f = make(std::move(url), false, {}, true).fields();
        f.name = "Harbour Lights";
        return Result(std::move(f));
    };
    p.answers["USRC17607839"] = {renamed("https://isrc-a"), renamed("https://isrc-b")};
    // The first text pass has a perfect verified match before the ISRC link:
    // the ISRC link still wins, before any scoring of the pass.
    p.per_pass = {{make("https://perfect", true), make("https://isrc-b")}};
    EXPECT_EQ(p.search(song_with_isrc()), "https://isrc-b");
    EXPECT_EQ(p.asked, (std::vector<std::string>{"USRC17607839",
                                                 "the lamplighters - paper lanterns [songs]"}));
}

TEST(AudioProviderTest, SearchQueryTemplateSkipsIsrcAndKeepsCase) {
    StubProvider p;
    const_cast<AudioProviderArgs&>(p.args()).search_query = "{artist} - {title} official";
    p.answers["USRC17607839"] = {make("https://isrc", true)};
    EXPECT_EQ(p.search(song_with_isrc()), std::nullopt);
    EXPECT_EQ(p.asked, std::vector<std::string>{"The Lamplighters - Paper Lanterns official"});
}

TEST(AudioProviderTest, NoResultsGiveNothing) {
    StubProvider p;
    EXPECT_EQ(p.search(song_with_isrc()), std::nullopt);
}

}  // namespace
}  // namespace tunara
