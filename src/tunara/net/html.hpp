#pragma once
// Lenient HTML parsing with CSS-style selection, for scraping pages. Broken
// markup is repaired the way browsers roughly do, and nothing is fetched or
// printed while parsing.
//
//   auto doc = tunara::HtmlDocument::parse(page);
//   for (const auto& p : doc.select("div.lyrics p")) lines.push_back(p.text());
//
// Supported selectors: tag, *, .class, #id, [attr], [attr=v], [attr^=v],
// [attr$=v], [attr*=v] (values quoted or not), compounds of these
// ("a.song[href^='/lyrics/']"), the descendant (blank) and child (">")
// combinators, and comma-separated groups. Anything else is an HtmlError.
// Tag and attribute names match case-insensitively, values exactly.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tunara/errors.hpp"

struct _xmlNode;  // libxml2's node; kept opaque here

namespace tunara {

TUNARA_DECLARE_ERROR(HtmlError);

namespace detail {
struct HtmlTree;
}

// One element of a parsed document. Copies are cheap; each keeps the whole
// document alive, so elements may outlive the HtmlDocument they came from.
// Reading one document from several threads at once is safe.
class HtmlElement {
public:
    // The lower-case tag name ("div").
    [[nodiscard]] std::string name() const;
    [[nodiscard]] std::optional<std::string> attr(std::string_view name) const;
    [[nodiscard]] bool has_attr(std::string_view name) const;
    // All text below the element, in document order, entities decoded;
    // the contents of script and style elements and comments are left out.
    [[nodiscard]] std::string text() const;
    // The same text without that of the descendants matching the selector
    // and everything below them: for pages that mix their content with
    // blocks meant to be skipped (credits, ads) inside one element.
    [[nodiscard]] std::string text_without(std::string_view css) const;

    // Matching descendants of this element (never the element itself), in
    // document order.
    [[nodiscard]] std::vector<HtmlElement> select(std::string_view css) const;
    [[nodiscard]] std::optional<HtmlElement> select_one(std::string_view css) const;

private:
    friend class HtmlDocument;
    HtmlElement(std::shared_ptr<const detail::HtmlTree> tree, _xmlNode* node)
        : tree_(std::move(tree)), node_(node) {}

    std::shared_ptr<const detail::HtmlTree> tree_;
    _xmlNode* node_;
};

class HtmlDocument {
public:
    // Parses UTF-8 HTML; never fails on bad markup (an empty text gives an
    // empty document).
    static HtmlDocument parse(std::string_view html);

    [[nodiscard]] std::vector<HtmlElement> select(std::string_view css) const;
    [[nodiscard]] std::optional<HtmlElement> select_one(std::string_view css) const;
    // The text of the whole document (see HtmlElement::text).
    [[nodiscard]] std::string text() const;

private:
    explicit HtmlDocument(std::shared_ptr<const detail::HtmlTree> tree) : tree_(std::move(tree)) {}

    std::shared_ptr<const detail::HtmlTree> tree_;
};

// The XPath 1.0 expression that a selector stands for, relative to the
// context node ("descendant::div[...]"). Throws HtmlError for selectors
// outside the supported forms.
std::string css_to_xpath(std::string_view css);

}  // namespace tunara
