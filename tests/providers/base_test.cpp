#include "tunara/providers/audio/base.hpp"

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
    EXPECT_THROW((void)base.get_results("x"), AudioProviderError);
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

TEST(AudioProviderTest, NoResultsGiveNothing) {
    StubProvider p;
    EXPECT_EQ(p.search(song_with_isrc()), std::nullopt);
}

}  // namespace
}  // namespace tunara
