/*
 * Checks HTML parsing and CSS selection on one deliberately messy page and on small snippets. A
 * document is parsed from text, selectors yield elements in document order, and elements can be
 * searched again or asked for attributes and text. Text is returned raw, without trimming and
 * without line breaks for <br>, so callers have to tidy it themselves. Only a subset of CSS is
 * understood, and a selector outside it raises an error with its position instead of quietly
 * matching nothing.
 */
#include "tunara/net/html.hpp"

#include "support/expect_error.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tunara {
namespace {

// Messy on purpose: unquoted attributes, unclosed elements, a script with
// markup in a string, entities, upper-case tags and stray closing tags.
constexpr const char* PAGE = R"html(<!DOCTYPE html>
<html><head><title>Song &amp; Lyrics</title>
<script>var s = "<div class='lyrics'>fake</div>";</script>
<style>.lyrics { color: red }</style></head>
<BODY>
<div class=lyrics id=main>Rock &amp; roll&nbsp;&#233;&#x263A; <b>bold</b><br>next<!-- note --></div>
<div class="Lyrics__Container-sc-1 x">First part</div>
<div class="SongLyrics__Container">not a container</div>
<DIV class='Lyrics__Container-sc-2'>Second <i>part</i></DIV>
<p class="mxm-lyrics__content other">line one
<p class="mxm-lyrics__content-extra">not this
<p class=" mxm-lyrics__content ">line two</p></span>
<a href="/lyrics/artist/song">Song A</a>
<a href='/lyrics/artist/other' title="it's &quot;x&quot;">Song B</a>
<a href="/album/x">Album</a>
<a name=anchor>no link</a>
<table><tr>
  <td><a>plain</a><a href=" /lyrics/1.html ">link 1</a><span> Title 1 </span><b> Artist 1 </b></td>
  <td><span>only span</span></td>
</tr></table>
<div>plain block</div>
<div class="">empty class</div>
<div id=x1>with id<div>nested plain block, longer</div></div>
<section><ul><li class="item first">one</li><li class=item>two</li></ul></section>
<my-widget data-kind="song-card">custom</my-widget>
</BODY></html>)html";

std::vector<std::string> texts(const std::vector<HtmlElement>& elements) {
    std::vector<std::string> out;
    for (const auto& element : elements) out.push_back(element.text());
    return out;
}

class HtmlSelectTest : public ::testing::Test {
protected:
    HtmlDocument doc = HtmlDocument::parse(PAGE);
};

// Results follow the page, not the order of the selector's parts, and an element matched by two
// parts appears once: "div.lyrics b, b" gives "bold" a single time. A class selector compares
// whole words, so "mxm-lyrics__content-extra" is no match, whereas [CLASS=item] compares the whole
// value and skips "item first". Tag and attribute names ignore case. The text "boldnext" shows
// that <br> and comments add nothing.
TEST_F(HtmlSelectTest, SelectorsMatchInDocumentOrder) {
    struct Case {
        std::string css;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"div.lyrics", {"Rock & roll\u00a0é☺ boldnext"}},
        {"div[class^=Lyrics__Container]", {"First part", "Second part"}},
        {"a[href^='/lyrics/']", {"Song A", "Song B"}},
        {"a[href^=\"/lyrics/\"]", {"Song A", "Song B"}},
        {"p.mxm-lyrics__content", {"line one\n", "line two"}},
        {"#main", {"Rock & roll\u00a0é☺ boldnext"}},
        {"div#x1 > div", {"nested plain block, longer"}},
        {"section li", {"one", "two"}},
        {"ul > li.item.first", {"one"}},
        {"section > li", {}},
        {"a[href$='.html ']", {"link 1"}},
        {"a[href*=artist]", {"Song A", "Song B"}},
        {"a[title=\"it's \\\"x\\\"\"]", {"Song B"}},
        {"a[name]", {"no link"}},
        {"a[href='/album/x']", {"Album"}},
        {"td span, td b", {" Title 1 ", " Artist 1 ", "only span"}},
        {"b, div.lyrics", {"Rock & roll\u00a0é☺ boldnext", "bold", " Artist 1 "}},
        {"div.lyrics b, b", {"bold", " Artist 1 "}},
        {"my-widget[data-kind^=song]", {"custom"}},
        {"SECTION > UL LI[CLASS=item]", {"two"}},
        {"*[name]", {"no link"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts(doc.select(c.css)), c.expected) << c.css;
    }
}

TEST_F(HtmlSelectTest, ElementAccessors) {
    auto cells = doc.select("td");
    ASSERT_EQ(cells.size(), 2u);
    // The cell's first link has no href, so the selector has to pass over it to reach "link 1".
    // The spaces around the value stay, and callers must trim it before using it as a URL.
    auto link = cells[0].select_one("a[href]");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->name(), "a");
    EXPECT_EQ(link->attr("href"), " /lyrics/1.html ");
    EXPECT_EQ(link->attr("HREF"), " /lyrics/1.html ");
    EXPECT_TRUE(link->has_attr("href"));
    EXPECT_FALSE(link->has_attr("title"));
    // A missing attribute gives an empty optional, which keeps it apart from an attribute that is
    // present with an empty value.
    EXPECT_FALSE(link->attr("title"));
    EXPECT_EQ(cells[0].select_one("span")->text(), " Title 1 ");
    EXPECT_FALSE(cells[1].select_one("a[href]"));

    // Relative selection looks only below the element, never at it.
    auto outer = doc.select_one("#x1");
    ASSERT_TRUE(outer);
    EXPECT_EQ(texts(outer->select("div")), std::vector<std::string>{"nested plain block, longer"});
    EXPECT_TRUE(outer->select("#x1").empty());

    EXPECT_EQ(doc.select_one("title")->text(), "Song & Lyrics");
    EXPECT_FALSE(doc.select_one("article"));
}

// An empty class="" still counts as having the attribute, so that block is left out. The block
// nested in #x1 is included, because only its own attributes matter and not those of its parent.
TEST_F(HtmlSelectTest, PlainDivsAreThoseWithoutClassAndId) {
    std::vector<std::string> plain;
    for (const auto& div : doc.select("div")) {
        if (!div.has_attr("class") && !div.has_attr("id")) plain.push_back(div.text());
    }
    EXPECT_EQ(plain, (std::vector<std::string>{"plain block", "nested plain block, longer"}));
}

TEST_F(HtmlSelectTest, TextLeavesOutScriptsStylesAndComments) {
    std::string all = doc.text();
    EXPECT_THAT(all, ::testing::HasSubstr("Rock & roll"));
    // The words "fake", "color" and "note" must not appear in the visible text of PAGE, or these
    // checks would fail although scripts, styles and comments are left out properly.
    EXPECT_THAT(all, ::testing::Not(::testing::HasSubstr("fake")));
    EXPECT_THAT(all, ::testing::Not(::testing::HasSubstr("color")));
    EXPECT_THAT(all, ::testing::Not(::testing::HasSubstr("note")));
    // The script's "</div>" did not end anything early.
    EXPECT_EQ(doc.select("div.lyrics").size(), 1u);
}

// A newline in the source is kept but <br> yields nothing, so "b<br>c" becomes "bc". Code that
// needs the line breaks of lyrics has to put newlines in place of <br> before parsing.
TEST(HtmlDocument, LineBreaksReplacedBeforeParsingSurviveInText) {
    auto doc = HtmlDocument::parse("<div class=\"lyrics\">a\nb<br>c</div>");
    EXPECT_EQ(doc.select_one("div.lyrics")->text(), "a\nbc");
}

// A match disappears with everything below it: the "er" inside <b> goes along with its div. The
// text around it closes up without a space, which gives "firstno last". A selector that matches
// nothing leaves the same result as text().
TEST(HtmlDocument, TextWithoutLeavesOutMatchingSubtreesOnly) {
    auto doc = HtmlDocument::parse(
        "<div id=c><div skip=1>head <b>er</b></div>first<br>"
        "<a><span skip=1>kept?</span>no</a> <i>last</i><script>x</script></div>");
    auto container = doc.select_one("#c");
    ASSERT_TRUE(container);
    EXPECT_EQ(container->text_without("[skip]"), "firstno last");
    EXPECT_EQ(container->text_without("table"), container->text());
    // The element itself is never a match of its own selection.
    EXPECT_EQ(container->text_without("#c"), container->text());
}

// The document is moved and its new owner is then destroyed too, so the elements must themselves
// keep alive the tree they point into. Code may therefore return elements from a function whose
// document is local.
TEST(HtmlDocument, ElementsOutliveTheirDocument) {
    std::vector<HtmlElement> kept;
    {
        auto doc = HtmlDocument::parse("<p>one</p><p>two</p>");
        kept = doc.select("p");
        auto moved = std::move(doc);
    }
    EXPECT_EQ(texts(kept), (std::vector<std::string>{"one", "two"}));
}

// Empty and cut-off input is parsed instead of refused. For invalid UTF-8 only the text before the
// bad bytes is fixed; what becomes of those bytes is left open. Escaped markup comes back as plain
// characters and does not create elements.
TEST(HtmlDocument, OddInputsGiveUsableDocuments) {
    EXPECT_TRUE(HtmlDocument::parse("").select("div").empty());
    EXPECT_EQ(HtmlDocument::parse("").text(), "");
    auto truncated = HtmlDocument::parse("<div class=a>caf\xC3\xA9 \xFF\xFE broken <span>x");
    auto div = truncated.select_one("div.a");
    ASSERT_TRUE(div);
    EXPECT_THAT(div->text(), ::testing::StartsWith("caf\xC3\xA9"));
    EXPECT_EQ(HtmlDocument::parse("just text &lt;b&gt;").text(), "just text <b>");
}

// Positions are byte offsets from 0, and an error at the end gives the selector's length: "div >"
// reports 5. Blanks are skipped before the fault is reported, so "a[href=x y]" points at the "y"
// at 9. An unquoted value must be a name, hence "/album/x" is refused here although the quoted
// form works in SelectorsMatchInDocumentOrder.
TEST(HtmlSelector, UnsupportedSelectorsAreRefused) {
    auto doc = HtmlDocument::parse("<a href=x>x</a>");
    // The selector and why it is refused.
    const std::pair<std::string, std::string> cases[] = {
        {"", "a selector is missing at the end at position 0"},
        {"  ", "a selector is missing at the end at position 2"},
        {"a:hover", "unexpected \":\" at position 1"},
        {"div >", "a selector is missing at the end at position 5"},
        {"> a", "unexpected \">\" at position 0"},
        {"a,", "a selector is missing at the end at position 2"},
        {",a", "unexpected \",\" at position 0"},
        {"[href", "\"]\" is missing at position 5"},
        {"a[href~=x]", "unsupported attribute operator at position 6"},
        {"a[href|=x]", "unsupported attribute operator at position 6"},
        {"div + p", "unexpected \"+\" at position 4"},
        {"div ~ p", "unexpected \"~\" at position 4"},
        {"a::before", "unexpected \":\" at position 1"},
        {".1abc", "a name is expected at position 1"},
        {"a[href^=]", "a name is expected at position 8"},
        {"a[href='x]", "unterminated string at position 10"},
        {"a[]", "an attribute name is expected at position 2"},
        {"a[=x]", "an attribute name is expected at position 2"},
        {"a[href=x y]", "\"]\" is missing at position 9"},
        {"a]", "unexpected \"]\" at position 1"},
        {"é", "unexpected \"\xC3\" at position 0"},  // names only the first byte of the letter
        {"a[href=/album/x]", "a name is expected at position 7"},
    };
    for (const auto& [css, reason] : cases) {
        // Adds the selector to a failure report, since the cases share one assertion and could not
        // be told apart by line.
        SCOPED_TRACE(css);
        EXPECT_ERROR((void)doc.select(css), HtmlError,
                     "Invalid or unsupported CSS selector \"" + css + "\": " + reason);
    }
}

// Every string starts with, ends with and contains the empty string, so a plain comparison would
// select every link. An empty prefix, suffix or substring must match nothing instead. Only "=" may
// be used with an empty value, and it then finds just those attributes that are really empty.
TEST(HtmlSelector, EmptyAffixMatchesNothing) {
    auto doc = HtmlDocument::parse("<a href=x>x</a>");
    EXPECT_TRUE(doc.select("a[href^='']").empty());
    EXPECT_TRUE(doc.select("a[href$=\"\"]").empty());
    EXPECT_TRUE(doc.select("a[href*='']").empty());
    EXPECT_TRUE(doc.select("a[href='']").empty());
    EXPECT_EQ(HtmlDocument::parse("<a href=''>x</a>").select("a[href='']").size(), 1u);
}

}  // namespace
}  // namespace tunara
