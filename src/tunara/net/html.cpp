/*
 * Parses HTML with libxml2 and finds elements by CSS selector. SelectorParser translates a
 * selector into an XPath 1.0 expression, evaluate() runs it from a context node and returns the
 * matching elements in document order, and append_text() gathers the readable text below a node.
 * Documents and elements hold a shared pointer to the same tree, so an element stays usable after
 * the HtmlDocument it came from is gone. Selectors outside the supported subset raise HtmlError
 * rather than match nothing.
 */
#include "tunara/net/html.hpp"
#include "tunara/base/text.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <unordered_set>

namespace tunara {
namespace detail {

// Sole owner of the libxml2 document. Copying is disabled because two owners would free the same
// tree twice.
struct HtmlTree {
    xmlDocPtr doc = nullptr;
    explicit HtmlTree(xmlDocPtr doc_) : doc(doc_) {}
    ~HtmlTree() { xmlFreeDoc(doc); }
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;
};

}  // namespace detail

namespace {

// ------------------------------------------------------------ selectors


bool is_name_char(char c) {
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters; accepting them lets class and id
    // names contain non-ASCII letters without decoding.
    auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || u >= 0x80;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// An XPath 1.0 string literal; the language has no escapes, so a text with
// both quote kinds is pieced together with concat().
std::string xpath_literal(std::string_view text) {
    if (text.find('\'') == std::string_view::npos) return "'" + std::string(text) + "'";
    if (text.find('"') == std::string_view::npos) return "\"" + std::string(text) + "\"";
    std::string out = "concat(";
    std::size_t start = 0;
    // For a'b"c the pieces are 'a', then "'", then 'b"c', giving concat('a',"'",'b"c'). A text
    // that gets here holds both quote kinds, so there are at least two arguments, as concat()
    // requires.
    while (start < text.size()) {
        auto quote = text.find('\'', start);
        if (quote == start) {
            out += "\"'\",";
            ++start;
            continue;
        }
        auto piece = text.substr(start, quote == std::string_view::npos ? quote : quote - start);
        out += "'" + std::string(piece) + "',";
        start += piece.size();
    }
    // Overwrites the comma left after the last piece.
    out.back() = ')';
    return out;
}

// A recursive descent parser with one method per grammar level: parse() for the comma list,
// selector() for a chain of steps, compound() for one step. "div > p, b" becomes
// "descendant::div/child::p | descendant::b". It keeps a view of the selector text, which must
// outlive the parser.
class SelectorParser {
public:
    explicit SelectorParser(std::string_view css) : css_(css) {}

    std::string parse() {
        std::string xpath;
        while (true) {
            skip_space();
            if (!xpath.empty()) xpath += " | ";
            xpath += selector();
            skip_space();
            if (at_end()) break;
            if (peek() != ',') fail("unexpected \"" + std::string(1, peek()) + "\"");
            // The loop then demands another selector, so a trailing comma is an error.
            ++pos_;
        }
        return xpath;
    }

private:
    std::string selector() {
        std::string path = "descendant::" + compound();
        while (true) {
            // A blank may be the descendant combinator or mere padding around ">" or ",". Those
            // two are therefore tested first, and the blank counts only when neither follows.
            bool blank = skip_space();
            if (at_end() || peek() == ',') break;
            if (peek() == '>') {
                ++pos_;
                skip_space();
                path += "/child::" + compound();
            } else if (blank) {
                path += "/descendant::" + compound();
            } else {
                fail("unexpected \"" + std::string(1, peek()) + "\"");
            }
        }
        return path;
    }

    // One step: an optional tag (or *) and any number of class, id and
    // attribute conditions, written without blanks between them.
    std::string compound() {
        std::string tag;
        std::string conditions;
        if (!at_end() && peek() == '*') {
            ++pos_;
            tag = "*";
        } else if (!at_end() && is_name_start(peek())) {
            // The HTML parser stores tag names in lower case and XPath compares names exactly, so
            // "DIV" has to become "div".
            tag = ascii_lower(tag_name());
        }
        while (!at_end()) {
            char c = peek();
            if (c == '.') {
                ++pos_;
                // Padding both sides with blanks compares whole words: class "a" is found in "x
                // a", since " x a " contains " a ", but not in "ab". normalize-space() turns tabs
                // and line breaks between classes into single blanks.
                conditions += "[contains(concat(' ', normalize-space(@class), ' '), " +
                              xpath_literal(" " + identifier() + " ") + ")]";
            } else if (c == '#') {
                ++pos_;
                conditions += "[@id = " + xpath_literal(identifier()) + "]";
            } else if (c == '[') {
                ++pos_;
                conditions += attribute();
            } else {
                break;
            }
        }
        // Reached for an empty selector, after a combinator with nothing behind it, or at a
        // character that cannot begin a step.
        if (tag.empty() && conditions.empty()) {
            fail(at_end() ? "a selector is missing at the end"
                          : "unexpected \"" + std::string(1, peek()) + "\"");
        }
        return (tag.empty() ? "*" : tag) + conditions;
    }

    std::string attribute() {
        skip_space();
        if (at_end() || !is_name_start(peek())) fail("an attribute name is expected");
        std::string attr = "@" + ascii_lower(tag_name());
        skip_space();
        if (at_end()) fail("\"]\" is missing");
        if (peek() == ']') {
            ++pos_;
            return "[" + attr + "]";
        }
        std::string op;
        if (peek() == '=') {
            // The single "=" is tested first; the other operators take two characters, and the
            // length of op then moves the position past either form.
            op = "=";
        } else if (pos_ + 1 < css_.size() && css_[pos_ + 1] == '=' &&
                   (peek() == '^' || peek() == '$' || peek() == '*')) {
            op = css_.substr(pos_, 2);
        } else {
            fail("unsupported attribute operator");
        }
        pos_ += op.size();
        skip_space();
        std::string value = attribute_value();
        skip_space();
        if (at_end() || peek() != ']') fail("\"]\" is missing");
        ++pos_;
        std::string literal = xpath_literal(value);
        // Comes before the test for an empty value, because an exact match with "" is meaningful:
        // it finds elements whose attribute is present but empty.
        if (op == "=") return "[" + attr + " = " + literal + "]";
        // An empty prefix, suffix or part matches nothing.
        if (value.empty()) return "[false()]";
        if (op == "^=") return "[starts-with(" + attr + ", " + literal + ")]";
        if (op == "*=") return "[contains(" + attr + ", " + literal + ")]";
        // XPath 1.0 has no ends-with(), so the tail is cut out and compared. For "abcd" and the
        // suffix "cd" it starts at 4 - 2 + 1 = 3 and yields "cd". A value shorter than the suffix
        // yields at most itself, which cannot be equal.
        return "[substring(" + attr + ", string-length(" + attr + ") - string-length(" + literal +
               ") + 1) = " + literal + "]";
    }

    std::string attribute_value() {
        if (at_end()) fail("an attribute value is expected");
        char quote = peek();
        // An unquoted value has to be an identifier, so one starting with a digit needs quotes.
        if (quote != '"' && quote != '\'') return identifier();
        ++pos_;
        std::string value;
        while (true) {
            if (at_end()) fail("unterminated string");
            char c = css_[pos_++];
            if (c == quote) break;
            // A backslash makes the next character literal, which lets a value contain its own
            // quote character.
            if (c == '\\') {
                if (at_end()) fail("unterminated string");
                c = css_[pos_++];
            }
            value += c;
        }
        return value;
    }

    std::string identifier() {
        if (at_end() || !is_name_char(peek()) || (peek() >= '0' && peek() <= '9')) {
            fail("a name is expected");
        }
        return name();
    }

    std::string name() {
        std::size_t start = pos_;
        while (!at_end() && is_name_char(peek())) ++pos_;
        return std::string(css_.substr(start, pos_ - start));
    }

    // Tag and attribute names: ASCII only, as XPath must accept them as names.
    std::string tag_name() {
        std::size_t start = pos_;
        while (!at_end() && is_name_char(peek()) && static_cast<unsigned char>(peek()) < 0x80) ++pos_;
        return std::string(css_.substr(start, pos_ - start));
    }

    static bool is_name_start(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    }

    // Reports whether it moved, which selector() needs to recognise the descendant combinator.
    bool skip_space() {
        std::size_t start = pos_;
        while (!at_end() && is_space(peek())) ++pos_;
        return pos_ != start;
    }

    [[nodiscard]] bool at_end() const { return pos_ >= css_.size(); }
    // Does no bounds check; callers test at_end() first.
    [[nodiscard]] char peek() const { return css_[pos_]; }

    [[noreturn]] void fail(const std::string& reason) const {
        throw HtmlError("Invalid or unsupported CSS selector \"" + std::string(css_) + "\": " +
                        reason + " at position " + std::to_string(pos_));
    }

    std::string_view css_;
    std::size_t pos_ = 0;
};

// ------------------------------------------------------------ tree access

void init_parser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void silent_errors(void*, const char*, ...) {}
void silent_structured_errors(void*, xmlErrorPtr) {}

// The parse options keep the parser quiet, but a few messages (encoding
// trouble, XPath errors) bypass them; the handlers are per thread.
void silence_library() {
    xmlSetGenericErrorFunc(nullptr, &silent_errors);
    xmlSetStructuredErrorFunc(nullptr, &silent_structured_errors);
}

std::vector<xmlNodePtr> evaluate(xmlDocPtr doc, xmlNodePtr context, std::string_view css) {
    // The translation comes first, so an unsupported selector throws with its position before any
    // libxml2 object is created.
    std::string xpath = css_to_xpath(css);
    silence_library();
    std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> ctx(xmlXPathNewContext(doc),
                                                                        xmlXPathFreeContext);
    if (!ctx) throw std::bad_alloc();
    // The expression is relative, so this node decides where the search starts. Its descendants
    // are searched, not the node itself.
    ctx->node = context;
    std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx.get()),
        xmlXPathFreeObject);
    if (!result) {
        throw HtmlError("Invalid or unsupported CSS selector \"" + std::string(css) + "\"");
    }
    // Freeing the result releases the node set but not the nodes, which belong to the document;
    // the pointers stay valid as long as the tree does.
    std::vector<xmlNodePtr> nodes;
    if (result->type == XPATH_NODESET && result->nodesetval != nullptr) {
        // Evaluation does not promise an order, and select_one() relies on the first entry being
        // the first in the document.
        xmlXPathNodeSetSort(result->nodesetval);
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            xmlNodePtr node = result->nodesetval->nodeTab[i];
            if (node != nullptr && node->type == XML_ELEMENT_NODE) nodes.push_back(node);
        }
    }
    return nodes;
}

// append_text() asks this about child elements, not about the node it starts from, so text()
// called on a script element itself still returns the script.
bool is_hidden_text_holder(const xmlNode* node) {
    static constexpr std::string_view HIDDEN[] = {"script", "style", "template"};
    std::string_view name(reinterpret_cast<const char*>(node->name));
    return std::find(std::begin(HIDDEN), std::end(HIDDEN), name) != std::end(HIDDEN);
}

// `skipped` holds elements whose text is left out with everything below them.
void append_text(const xmlNode* node, std::string& out,
                 const std::unordered_set<const xmlNode*>& skipped = {}) {
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        switch (child->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (child->content != nullptr) out += reinterpret_cast<const char*>(child->content);
                break;
            case XML_ELEMENT_NODE:
                if (!is_hidden_text_holder(child) && !skipped.contains(child)) {
                    append_text(child, out, skipped);
                }
                break;
            // Comments and processing instructions add no text.
            default:
                break;
        }
    }
}

}  // namespace

std::string css_to_xpath(std::string_view css) { return SelectorParser(css).parse(); }

// ------------------------------------------------------------ HtmlDocument

HtmlDocument HtmlDocument::parse(std::string_view html) {
    init_parser();
    // htmlReadMemory() takes the length as an int, so a larger size would not survive the cast
    // below.
    if (html.size() > static_cast<std::size_t>(INT_MAX)) throw HtmlError("HTML document too large");
    silence_library();
    xmlDocPtr doc = nullptr;
    if (!html.empty()) {
        // The named encoding means callers pass UTF-8, whatever the page declares about itself.
        // Broken markup is repaired as far as possible, and the parser may not fetch anything from
        // the network.
        doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                             HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                 HTML_PARSE_NONET);
    }
    // Empty input, or input that yields no tree, becomes an empty document. The other methods can
    // thus rely on a non-null doc, and selections on it simply find nothing.
    if (doc == nullptr) doc = htmlNewDocNoDtD(nullptr, nullptr);
    if (doc == nullptr) throw std::bad_alloc();
    return HtmlDocument(std::make_shared<const detail::HtmlTree>(doc));
}

std::vector<HtmlElement> HtmlDocument::select(std::string_view css) const {
    std::vector<HtmlElement> out;
    // libxml2 documents begin with the same fields as nodes, which allows the cast. Starting at
    // the document rather than its root element lets a selector such as "html" match the root too.
    for (xmlNodePtr node : evaluate(tree_->doc, reinterpret_cast<xmlNodePtr>(tree_->doc), css)) {
        out.push_back(HtmlElement(tree_, node));
    }
    return out;
}

std::optional<HtmlElement> HtmlDocument::select_one(std::string_view css) const {
    auto all = select(css);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::string HtmlDocument::text() const {
    std::string out;
    append_text(reinterpret_cast<const xmlNode*>(tree_->doc), out);
    return out;
}

// ------------------------------------------------------------ HtmlElement

std::string HtmlElement::name() const {
    return node_->name != nullptr ? reinterpret_cast<const char*>(node_->name) : "";
}

std::optional<std::string> HtmlElement::attr(std::string_view name) const {
    const std::string key = ascii_lower(name);
    // xmlGetProp() returns a fresh copy that has to be released with xmlFree(). Null means the
    // attribute is absent; an attribute with an empty value gives an empty string.
    xmlChar* value = xmlGetProp(node_, reinterpret_cast<const xmlChar*>(key.c_str()));
    if (value == nullptr) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

bool HtmlElement::has_attr(std::string_view name) const {
    const std::string key = ascii_lower(name);
    return xmlHasProp(node_, reinterpret_cast<const xmlChar*>(key.c_str())) != nullptr;
}

std::string HtmlElement::text() const {
    std::string out;
    append_text(node_, out);
    return out;
}

std::string HtmlElement::text_without(std::string_view css) const {
    const auto matches = evaluate(tree_->doc, node_, css);
    // The set makes the lookup for each child element quick. The element itself is not among the
    // matches, so at worst its child elements are left out and its own direct text remains.
    const std::unordered_set<const xmlNode*> skipped(matches.begin(), matches.end());
    std::string out;
    append_text(node_, out, skipped);
    return out;
}

std::vector<HtmlElement> HtmlElement::select(std::string_view css) const {
    std::vector<HtmlElement> out;
    // Each result takes a share in the tree, which keeps its node pointer valid. Since the search
    // runs below this element, "div p" called on a div needs a further div inside it.
    for (xmlNodePtr node : evaluate(tree_->doc, node_, css)) out.push_back(HtmlElement(tree_, node));
    return out;
}

std::optional<HtmlElement> HtmlElement::select_one(std::string_view css) const {
    auto all = select(css);
    if (all.empty()) return std::nullopt;
    return all.front();
}

}  // namespace tunara
