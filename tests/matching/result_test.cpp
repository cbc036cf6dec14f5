/*
 * Checks that a Result works as a value: as a key in a hash set and in ResultScores, and as a JSON
 * object that reads back equal. Nearly every test starts from full_fields() and alters one thing,
 * so a failure points at a single field. Durations are tested apart because out-of-range values
 * are turned into 0.0 when the Result is built. The last test feeds damaged dictionaries to
 * from_dict and expects a ResultError for each.
 */
#include "matching/matching_fixture.hpp"
#include "support/expect_error.hpp"
#include "tunara/types/result.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <unordered_set>

namespace tunara {
namespace {

using namespace test;
using nlohmann::ordered_json;

// Sets optional fields on top of the catalogue entry, so that the tests can both change a value
// and take it away. Each call builds a fresh object, which makes two results from here equal by
// content and not by identity.
Result::Fields full_fields() {
    return with(catalogue("Paper Lanterns", {"The Lamplighters", "Guest"}, "Night Ferries", 201.5),
                [](auto& f) {
                    f.isrc_search = true;
                    f.search_query = "USAT21234567";
                    // Larger than 2^32 (4294967296), so a count cut to 32 bits would not survive
                    // the round trip.
                    f.views = 12345678901;
                    f.explicit_ = false;
                    f.year = 2001;
                    f.track_number = 3;
                    f.genre = "pop";
                    f.lyrics = "la la";
                });
}

TEST(Result, EqualityAndHashCoverEveryField) {
    const Result a(full_fields());
    const Result same(full_fields());
    EXPECT_EQ(a, same);
    // Equal results must hash alike, or the set and the score lookup below would treat them as two
    // keys.
    EXPECT_EQ(std::hash<Result>{}(a), std::hash<Result>{}(same));

    // Each change of a single field makes another key.
    const std::vector<Result> others = {
        Result(with(full_fields(), [](auto& f) { f.search_query = "other"; })),
        Result(with(full_fields(), [](auto& f) { f.search_query = std::nullopt; })),
        Result(with(full_fields(), [](auto& f) {
            // The same two names in the other order: the order of artists is part of the key.
            f.artists = std::vector<std::string>{"Guest", "The Lamplighters"};
        })),
        Result(with(full_fields(), [](auto& f) { f.artists = std::nullopt; })),
        Result(with(full_fields(), [](auto& f) { f.duration = 201.0; })),
        Result(with(full_fields(), [](auto& f) { f.verified = false; })),
        Result(with(full_fields(), [](auto& f) { f.lyrics = std::nullopt; })),
        Result(with(full_fields(), [](auto& f) { f.explicit_ = std::nullopt; })),
    };
    std::unordered_set<Result> keys = {a, same};
    for (const auto& other : others) {
        EXPECT_NE(other, a);
        keys.insert(other);
    }
    // Eight variants and one entry shared by a and same give 9. The loop compares each variant
    // with a only; this count also fails if two variants equal each other.
    EXPECT_EQ(keys.size(), others.size() + 1);

    ResultScores scores;
    scores.set(a, 50.0);
    scores.set(others[0], 60.0);
    scores.set(same, 70.0);  // the same key: new score, old place
    ASSERT_EQ(scores.size(), 2u);
    EXPECT_EQ(scores.items()[0], std::make_pair(a, 70.0));
    // This variant differs from the stored keys only in search_query, and a key that was not set
    // yields no score instead of a default one.
    EXPECT_EQ(scores.find(others[1]), std::nullopt);
}

TEST(Result, ADurationNoRecordingHasIsUnknown) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // 86401 is one second more than a day, the longest duration kept. The negative, infinite and
    // NaN values must end up as 0.0 too.
    for (const double seconds : {-3.0, 86401.0, 1e300, inf, -inf, std::nan("")}) {
        SCOPED_TRACE(seconds);
        const Result result(with(full_fields(), [&](auto& f) { f.duration = seconds; }));
        EXPECT_EQ(result.duration(), 0.0);
        // NaN is unequal to itself, so a stored NaN would make a result that no lookup could find
        // again.
        EXPECT_EQ(result, result);
        EXPECT_EQ(result, Result(with(full_fields(), [](auto& f) { f.duration = 0.0; })));
    }
    // Both ends of the range, 0 and 86400, belong to it, and values within it are kept exactly,
    // fractions included.
    for (const double seconds : {0.0, 0.5, 201.5, 86400.0}) {
        EXPECT_EQ(Result(with(full_fields(), [&](auto& f) { f.duration = seconds; })).duration(),
                  seconds);
    }
}

TEST(Result, DictionaryRoundTrip) {
    const Result full(full_fields());
    const ordered_json dict = full.json();
    std::vector<std::string> keys;
    // ordered_json iterates in insertion order, so comparing the vectors checks the order of the
    // keys as well as their names.
    for (auto it = dict.begin(); it != dict.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "source", "url", "verified", "name", "duration", "author", "result_id",
                        "isrc_search", "search_query", "artists", "views", "explicit", "album",
                        "year", "track_number", "genre", "lyrics"}));
    EXPECT_EQ(Result::from_dict(dict), full);
    EXPECT_EQ(Result::from_data_dump(dict.dump()), full);

    // Absent values are written as null and read back as absent.
    const Result sparse(upload("Paper Lanterns", "Channel", std::nullopt, 200));
    EXPECT_TRUE(sparse.json()["artists"].is_null());
    EXPECT_EQ(Result::from_dict(sparse.json()), sparse);
    // Fixes the exact text: empty fields stay in the output as null, and the duration given as 200
    // is written as 200.0.
    EXPECT_EQ(sparse.json().dump(),
              R"({"source":"YouTube","url":"https://www.youtube.com/watch?v=up","verified":false,)"
              R"("name":"Paper Lanterns","duration":200.0,"author":"Channel","result_id":"up",)"
              R"("isrc_search":null,"search_query":null,"artists":null,"views":null,)"
              R"("explicit":null,"album":null,"year":null,"track_number":null,"genre":null,)"
              R"("lyrics":null})");
}

TEST(Result, FromDictRefusesWhatIsNoResult) {
    const ordered_json dict = Result(full_fields()).json();
    // Works on a copy, so each case below starts from a valid dictionary and has just one defect.
    auto changed = [&dict](auto change) {
        ordered_json copy = dict;
        change(copy);
        return copy;
    };
    // The message quotes the offending value as JSON, which is why the text "200" keeps its
    // quotation marks there.
    const std::pair<ordered_json, std::string> bad[] = {
        {changed([](ordered_json& d) { d["color"] = "red"; }), "Unknown result field: color"},
        {changed([](ordered_json& d) { d.erase("url"); }), "Missing result field: url"},
        {changed([](ordered_json& d) { d["verified"] = nullptr; }),
         "Result field verified has a value of the wrong type: null"},
        {changed([](ordered_json& d) { d["duration"] = "200"; }),
         R"(Result field duration has a value of the wrong type: "200")"},
        {changed([](ordered_json& d) { d["artists"] = ordered_json::array({"a", 1}); }),
         R"(Result field artists has a value of the wrong type: ["a",1])"},
        {changed([](ordered_json& d) { d["year"] = 2001.5; }),
         "Result field year has a value of the wrong type: 2001.5"},
        {ordered_json::array(), "A result must be a JSON object, got array"},
    };
    for (const auto& [value, message] : bad) {
        SCOPED_TRACE(value.dump());
        EXPECT_ERROR((void)Result::from_dict(value), ResultError, message);
    }
    // The rest of the message is the JSON reader's own.
    EXPECT_THROW((void)Result::from_data_dump("{not json"), ResultError);

    // Optional keys may be left out; a whole-number duration is fine.
    const ordered_json minimal = {{"source", "bandcamp"}, {"url", "u"},   {"verified", false},
                                  {"name", "n"},          {"duration", 61}, {"author", "a"},
                                  {"result_id", "u"}};
    const Result read = Result::from_dict(minimal);
    EXPECT_EQ(read.duration(), 61.0);
    EXPECT_FALSE(read.artists().has_value());
}

}  // namespace
}  // namespace tunara
