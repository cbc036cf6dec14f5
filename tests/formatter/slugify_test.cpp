#include "tunara/utils/formatter/formatter.hpp"

#include <gtest/gtest.h>

namespace tunara {
namespace {

TEST(Slugify, LowerCaseAsciiWordsJoinedByHyphens) {
    const std::pair<std::string, std::string> cases[] = {
        {"Hello World", "hello-world"},
        {"Beyoncé – Déjà Vu", "beyonce-deja-vu"},
        {"Sigur Rós - Hoppípolla", "sigur-ros-hoppipolla"},
        {"Straße", "strasse"},
        {"Привет мир", "privet-mir"},
        {"AC/DC: Live!!! @ $5", "ac-dc-live!!!-@-$5"},
        {"--Leading and trailing--", "leading-and-trailing"},
        {"a -- b _ c", "a-b-c"},
        {"Song (feat. Other) [Remix]", "song-feat-other-remix"},
        {"Love™", "lovetm"},
        {"🎵 Music 🎵", "music"},
        {"", ""},
        {"?!", "!"},
    };
    for (const auto& [text, slug] : cases) {
        EXPECT_EQ(slugify(text), slug) << text;
    }
}

TEST(Slugify, DecodesHtmlCharacterReferences) {
    const std::pair<std::string, std::string> cases[] = {
        {"Rock &amp; Roll", "rock-roll"},
        {"caf&eacute; &#233;t&#xE9;", "cafe-ete"},
        {"Don&#39;t Stop", "don-t-stop"},
        {"AT&T &nosuch; &", "at-t-nosuch"},
        {"&#26481;&#20140;", "toukyou"},  // a reference to Japanese is read as Japanese
    };
    for (const auto& [text, slug] : cases) {
        EXPECT_EQ(slugify(text), slug) << text;
    }
}

TEST(Slugify, ReadsJapaneseAsHepburnWithHyphensBetweenWords) {
    const std::pair<std::string, std::string> cases[] = {
        {"東京タワーで寿司を食べました", "toukyou-tawaa-de-sushi-wo-tabe-mashita"},
        {"あいみょん - マリーゴールド", "aimyon-mariigoorudo"},
        {"ひらがな カタカナ ﾊﾝｶｸ", "hiragana-katakana-hankaku"},
        {"ＡＢＣ１２３", "abc123"},
        {"初音ミク", "hatsu-oto-miku"},
        // Latin text next to a Japanese word joins it, as in the title.
        {"ミクfeat. Rin", "mikufeat-rin"},
        {"Beyoncé 東京", "beyonce-toukyou"},
    };
    for (const auto& [text, slug] : cases) {
        EXPECT_EQ(slugify(text), slug) << text;
    }
}

TEST(Slugify, EveryInputGivesAWellFormedSlug) {
    const Regex well_formed("^([a-z0-9!@$]+(-[a-z0-9!@$]+)*)?$");
    const std::string samples[] = {
        "北京话 test",       // 话 has no Japanese reading
        "한국어 노래",
        "😀東京😀",
        "\xff\xfe broken bytes",
        "ヿ〆〇",
        "Ærøskøbing — ½ mile",
        "x\u0301\u0302y",
        "  \t\n ",
    };
    for (const auto& text : samples) {
        EXPECT_TRUE(well_formed.contains(slugify(text))) << text << " -> " << slugify(text);
    }
}

TEST(Slugify, RepeatedCallsGiveTheSameSlug) {
    // More distinct texts than the memo holds, twice over, so that some
    // answers come from the memo and some are computed again after eviction.
    std::vector<std::string> first;
    for (int i = 0; i < 300; ++i) {
        first.push_back(slugify("Track Nº " + std::to_string(i) + " – 東京"));
    }
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(slugify("Track Nº " + std::to_string(i) + " – 東京"), first[i]);
    }
    EXPECT_EQ(first[7], "track-no-7-toukyou");
}

}  // namespace
}  // namespace tunara
