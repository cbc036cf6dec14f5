// JSON from outside the program, refused when it nests too deep to walk.

#include "tunara/base/json_parse.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tunara {
namespace {

using json = nlohmann::json;
using nlohmann::ordered_json;

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonTooDeep, CountsOnlyBracketsOutsideStrings) {
    struct Case {
        const char* text;
        std::optional<std::size_t> offset;  // with a limit of 3
    };
    const Case cases[] = {
        {"[[[]]]", std::nullopt},
        {"[[[[]]]]", 3},
        {R"({"a": {"b": {"c": {}}}})", 18},
        {R"([{"a": [{}]}])", 8},
        // Siblings do not add up.
        {"[[[]], [[]], [[]]]", std::nullopt},
        {R"(["[[[[{{{{"])", std::nullopt},
        {R"(["\"[[[[", "]"])", std::nullopt},
        // An escaped backslash ends before the quote, which closes the string.
        {R"(["\\", [[[]]]])", 9},
        {R"({"k\"ey": [[[]]]})", 12},
        // Stray closing brackets do not pay for later opening ones.
        {"]]]][[[[", 7},
        {"", std::nullopt},
        {"\"[[[[", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json_too_deep_at(c.text, 3), c.offset);
    }
}

TEST(ParseOutsideJson, ReadsUpToTheLimitAndRefusesBeyondAsInvalidJson) {
    const std::string at_limit = nested(MAX_JSON_DEPTH);
    EXPECT_EQ(parse_outside_json(at_limit).dump().size(), at_limit.size());
    EXPECT_TRUE(parse_outside_json<json>(at_limit).is_array());
    EXPECT_TRUE(parse_outside_json_or_discarded<json>(at_limit).is_array());

    for (const std::string& deep :
         {nested(MAX_JSON_DEPTH + 1), nested(200000), R"({"name": )" + nested(100000) + "}"}) {
        SCOPED_TRACE(deep.size());
        EXPECT_THROW(parse_outside_json(deep), ordered_json::parse_error);
        EXPECT_THROW(parse_outside_json<json>(deep), json::parse_error);
        EXPECT_TRUE(parse_outside_json_or_discarded(deep).is_discarded());
        EXPECT_TRUE(parse_outside_json_or_discarded<json>(deep).is_discarded());
    }
    try {
        parse_outside_json("[" + nested(MAX_JSON_DEPTH) + "]");
        ADD_FAILURE() << "no error";
    } catch (const json::parse_error& error) {
        EXPECT_STREQ(error.what(),
                     "[json.exception.parse_error.101] parse error at byte 513: arrays and "
                     "objects nested more than 512 levels deep");
        EXPECT_EQ(error.byte, 513u);
    }
}

TEST(ParseOutsideJson, InvalidTextFailsAsTheReaderFailsIt) {
    EXPECT_THROW(parse_outside_json("[1,"), json::parse_error);
    EXPECT_TRUE(parse_outside_json_or_discarded("[1,").is_discarded());
    EXPECT_TRUE(parse_outside_json_or_discarded("").is_discarded());
    // Member order is the reader's own: ordered where asked for.
    EXPECT_EQ(parse_outside_json(R"({"b": 1, "a": 2})").begin().key(), "b");
    EXPECT_EQ(parse_outside_json<json>(R"({"b": 1, "a": 2})").begin().key(), "a");
}

}  // namespace
}  // namespace tunara
