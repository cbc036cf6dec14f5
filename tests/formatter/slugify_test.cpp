#include "tunara/formatter/formatter.hpp"
#include "tunara/base/detail/slugify_detail.hpp"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace tunara {
namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

const Cases PLAIN_CASES = {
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

const Cases REFERENCE_CASES = {
        {"Rock &amp; Roll", "rock-roll"},
        {"caf&eacute; &#233;t&#xE9;", "cafe-ete"},
        {"Don&#39;t Stop", "don-t-stop"},
        {"AT&T &nosuch; &", "at-t-nosuch"},
        {"&#26481;&#20140;", "toukyou"},  // a reference to Japanese is read as Japanese
};

const Cases JAPANESE_CASES = {
        {"東京タワーで寿司を食べました", "toukyou-tawaa-de-sushi-wo-tabe-mashita"},
        {"あいみょん - マリーゴールド", "aimyon-mariigoorudo"},
        {"ひらがな カタカナ ﾊﾝｶｸ", "hiragana-katakana-hankaku"},
        {"ＡＢＣ１２３", "abc123"},
        {"初音ミク", "hatsu-oto-miku"},
        // Latin text next to a Japanese word joins it, as in the title.
        {"ミクfeat. Rin", "mikufeat-rin"},
        {"Beyoncé 東京", "beyonce-toukyou"},
};

// ASCII texts around the edges of the slug alphabet and of character
// references; the ASCII road must agree with the general one on each.
const Cases TRICKY_ASCII_CASES = {
    {"Rock &amp; Roll &AMP; Blues", "rock-roll-amp-blues"},
    {"&lt;3 &gt; &quot;Quoted&quot; &apos;x&apos;", "3-quoted-x"},
    {"&#36;&#x40;&#33; money", "$@!-money"},
    {"&#39;&#039;&#x27;", ""},
    {"&amp", "amp"},                  // no semicolon: no reference
    {"&#;&#x;&;& ;", "x"},
    {"&#65&#66;", "ab"},              // a numeric reference without its semicolon counts
    {"&#128512; smile", "smile"},     // decodes to an emoji
    {"&#0; &#xD800; zero", "zero"},   // decodes to the replacement character
    {"&#150; dash", "dash"},          // windows-1252 en dash
    {"&eacute;t&eacute;", "ete"},
    {"\"Double\" 'single' `back`", "double-single-back"},
    {"Don't Stop Me Now", "don-t-stop-me-now"},
    {"C'est la vie, n'est-ce pas?", "c-est-la-vie-n-est-ce-pas"},
    {"Track 01 - 3:45 (2024) #1", "track-01-3-45-2024-1"},
    {"!@$ kept, %^&*()_+=~ gone", "!@$-kept-gone"},
    {"$uicideboy$ @ 100%", "$uicideboy$-@-100"},
    {"-", ""},
    {"---a---b---", "a-b"},
    {"_a_b_", "a-b"},
    {"  leading and trailing  ", "leading-and-trailing"},
    {"\t\ntabs\r\nand\vlines\f", "tabs-and-lines"},
    {std::string("nul\0byte", 8), "nul-byte"},
    {"\x01\x1f\x7f controls", "controls"},
    {"ALL CAPS MiXeD cAsE", "all-caps-mixed-case"},
    {"a.b,c;d:e/f\\g|h", "a-b-c-d-e-f-g-h"},
    {"[brackets] {braces} <angles>", "brackets-braces-angles"},
    {"0", "0"},
    {"", ""},
};

TEST(Slugify, LowerCaseAsciiWordsJoinedByHyphens) {
    for (const auto& [text, slug] : PLAIN_CASES) {
        EXPECT_EQ(slugify(text), slug) << text;
    }
}

TEST(Slugify, DecodesHtmlCharacterReferences) {
    for (const auto& [text, slug] : REFERENCE_CASES) {
        EXPECT_EQ(slugify(text), slug) << text;
    }
}

TEST(Slugify, ReadsJapaneseAsHepburnWithHyphensBetweenWords) {
    for (const auto& [text, slug] : JAPANESE_CASES) {
        EXPECT_EQ(slugify(text), slug) << text;
    }
}

TEST(Slugify, AsciiRoadAgreesWithTheGeneralRoad) {
    for (const Cases* cases : {&PLAIN_CASES, &REFERENCE_CASES, &JAPANESE_CASES, &TRICKY_ASCII_CASES}) {
        for (const auto& [text, slug] : *cases) {
            EXPECT_EQ(formatter_detail::general_slug(text), slug) << text;
            if (const auto fast = formatter_detail::ascii_slug(text)) {
                EXPECT_EQ(*fast, slug) << text;
            }
            EXPECT_EQ(slugify(text), slug) << text;
        }
    }
}

TEST(Slugify, AsciiRoadTakesAsciiTextsOnly) {
    const std::pair<std::string, bool> cases[] = {
        {"Paper Lanterns (Live)", true},
        {"Rock &amp; Roll", true},
        {"", true},
        {"caf&eacute;", false},  // the reference stands for a Latin letter
        {"&#26481;", false},
        {"Beyoncé", false},
        {"東京", false},
        {"\xff broken", false},
    };
    for (const auto& [text, ascii] : cases) {
        EXPECT_EQ(formatter_detail::ascii_slug(text).has_value(), ascii) << text;
    }
}

TEST(Slugify, AsciiRoadAgreesWithTheGeneralRoadOnRandomTexts) {
    // Pieces that combine into references, near-references and every kind
    // of separator.
    const std::vector<std::string> pieces = {
        "&", "#", "x", ";", "amp", "lt", "quot", "39", "x41", "6", "A", "z", "Q",
        "-", "--", " ", "!", "@", "$", "%", "'", "\"", "_", ".", "\t", "(", ")", "9"};
    std::mt19937 random(20240);
    int ascii_road = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t count = random() % 12;
        for (std::size_t i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        // Long numeric references decode to other scripts and leave the road.
        if (const auto fast = formatter_detail::ascii_slug(text)) {
            ++ascii_road;
            ASSERT_EQ(*fast, formatter_detail::general_slug(text)) << text;
        }
    }
    EXPECT_GT(ascii_road, 2500);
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
