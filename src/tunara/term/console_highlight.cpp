// Part of the console unit (console.hpp).
// The automatic highlighter and keyword highlighting of log lines.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "tunara/term/console.hpp"

namespace tunara {
namespace {

// One compiled pattern, shared read-only by all threads.
class Pattern {
public:
    explicit Pattern(const std::string& source) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.c_str()), source.size(),
                              PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset,
                              nullptr);
        if (code_ == nullptr) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(error, message, sizeof message);
            throw std::logic_error("bad highlight pattern: " +
                                   std::string(reinterpret_cast<char*>(message)));
        }
        pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    }
    ~Pattern() { pcre2_code_free(code_); }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    // Styles every match: group 0 (the whole match) and each other group
    // that took part with its own style, where one is given. Matches that
    // overlap a span from index `guard_from` on are left alone.
    void apply(Text& text, const std::vector<std::string>& group_styles,
               std::size_t guard_from) const {
        std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> data(
            pcre2_match_data_create_from_pattern(code_, nullptr), pcre2_match_data_free);
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.plain.data());
        const std::size_t length = text.plain.size();
        std::size_t start = 0;
        while (start <= length) {
            const int rc = pcre2_match(code_, subject, length, start, 0, data.get(), nullptr);
            if (rc <= 0) {
                break;
            }
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
            const bool blocked = std::any_of(
                text.spans.begin() + static_cast<std::ptrdiff_t>(guard_from), text.spans.end(),
                [&](const Span& span) { return span.start < ovector[1] && ovector[0] < span.end; });
            for (std::size_t g = 0; !blocked && g < group_styles.size() && static_cast<int>(g) < rc; ++g) {
                if (!group_styles[g].empty() && ovector[2 * g] != PCRE2_UNSET) {
                    text.stylize(group_styles[g], ovector[2 * g], ovector[2 * g + 1]);
                }
            }
            if (ovector[1] == ovector[0]) {
                // Step over one whole character after an empty match.
                std::size_t next = ovector[1] + 1;
                while (next < length && (text.plain[next] & 0xC0) == 0x80) {
                    ++next;
                }
                start = next;
            } else {
                start = ovector[1];
            }
        }
    }

private:
    pcre2_code* code_ = nullptr;
};

struct Rule {
    Pattern pattern;
    std::vector<std::string> styles;  // by group; index 0 is the whole match
};

const std::vector<std::unique_ptr<Rule>>& auto_rules() {
    static const auto rules = [] {
        std::vector<std::unique_ptr<Rule>> out;
        auto add = [&out](const char* source, std::vector<std::string> styles) {
            out.push_back(std::unique_ptr<Rule>(new Rule{Pattern(source), std::move(styles)}));
        };
        // Earlier rules take precedence: a number inside a link, a path or a
        // quoted string keeps the colour of what it is part of.
        add(R"re(\b(?:https?|ftp|file|wss?)://[-0-9a-zA-Z$_+!`(),.?/;:&=%#~@\[\]]*[-0-9a-zA-Z$_+`/&=%#~@])re",
            {"highlight.url"});
        add(R"re((?<![\\\w])(?:'[^'\n]*'|"[^"\n]*"))re", {"highlight.string"});
        add(R"re((?<![\w/\\])((?:~|\.{1,2})?(?:/[-\w.+@]+)*/)([-\w.+@]*))re",
            {"", "highlight.path", "highlight.filename"});
        add(R"re(\bTrue\b)re", {"highlight.true"});
        add(R"re(\bFalse\b)re", {"highlight.false"});
        add(R"re(\bNone\b)re", {"highlight.none"});
        add(R"re((?<![\w.])(?:-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?|0x[0-9a-fA-F]+)(?![\w.]*\w))re",
            {"highlight.number"});
        return out;
    }();
    return rules;
}

std::string escape_regex(std::string_view word) {
    std::string out;
    for (char c : word) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

}  // namespace

void highlight_auto(Text& text) {
    const std::size_t guard_from = text.spans.size();
    for (const auto& rule : auto_rules()) {
        rule->pattern.apply(text, rule->styles, guard_from);
    }
}

void highlight_words(Text& text, const std::vector<std::string>& words, std::string_view style) {
    if (words.empty()) {
        return;
    }
    std::string source = "\\b(?:";
    for (std::size_t i = 0; i < words.size(); ++i) {
        source += (i ? "|" : "") + escape_regex(words[i]);
    }
    source += ")\\b";
    // Compiled once per word list: every log line asks for the same one.
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Pattern>, std::less<>> cache;
    std::shared_ptr<const Pattern> pattern;
    {
        std::lock_guard lock(mutex);
        auto& slot = cache[source];
        if (!slot) {
            slot = std::make_shared<const Pattern>(source);
        }
        pattern = slot;
    }
    pattern->apply(text, {std::string(style)}, text.spans.size());
}

const std::vector<std::string>& DEFAULT_KEYWORDS() {
    static const std::vector<std::string> words = {"GET",    "POST",    "HEAD",  "PUT",
                                                   "DELETE", "OPTIONS", "TRACE", "PATCH"};
    return words;
}

}  // namespace tunara
