/*
 * Wraps PCRE2 for UTF-8 text. A Regex compiles its pattern once into a RegexCode, which it shares
 * with the matches it produces. search, match and fullmatch go through first, which runs one
 * attempt and copies the captures out; finditer, findall and replace are built on scan, which
 * calls first repeatedly and decides where to resume. Engine failures other than "no match"
 * surface as RegexError.
 */
#include "tunara/base/regex.hpp"

// Must come before pcre2.h, which uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

namespace tunara {

namespace detail {
// Owns the compiled pattern and is held through shared_ptr, so it is freed when the last Regex or
// RegexMatch using it goes. Copying is deleted because two owners would free the same code twice.
struct RegexCode {
    std::string pattern;
    pcre2_code* code = nullptr;
    std::size_t groups = 0;

    RegexCode() = default;
    RegexCode(const RegexCode&) = delete;
    RegexCode& operator=(const RegexCode&) = delete;
    ~RegexCode() { pcre2_code_free(code); }
};
}  // namespace detail

namespace {

std::string error_text(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    return n < 0 ? "error " + std::to_string(code) : reinterpret_cast<const char*>(buffer);
}

using MatchData = std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)>;

// Sized from the pattern, so the offset vector has a pair for each capture group and the whole
// match.
MatchData new_match_data(const pcre2_code* code) {
    return MatchData(pcre2_match_data_create_from_pattern(code, nullptr), pcre2_match_data_free);
}

// One attempt; true on a match, false on none, RegexError on engine failure.
bool attempt(const pcre2_code* code, std::string_view subject, std::size_t from,
             std::uint32_t flags, pcre2_match_data* data) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               from, flags, data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) {
        return false;
    }
    // Negative codes besides NOMATCH are real failures, such as hitting the engine's match limit,
    // and must not pass for "no match".
    if (rc < 0) {
        throw RegexError("Regular expression failed: " + error_text(rc));
    }
    return true;
}

// The offset just past the (possibly malformed) character at `at`.
std::size_t next_character(std::string_view subject, std::size_t at) {
    ++at;
    // Bytes of the form 10xxxxxx continue a character: from offset 0 of "é" (C3 A9) this yields 2.
    // The caller ensures that `at` lies inside the subject.
    while (at < subject.size() && (static_cast<unsigned char>(subject[at]) & 0xC0) == 0x80) {
        ++at;
    }
    return at;
}

}  // namespace

bool RegexMatch::matched(std::size_t group) const {
    if (group >= spans_.size()) {
        throw RegexError("No such group: " + std::to_string(group));
    }
    return texts_[group].has_value();
}

std::string RegexMatch::group(std::size_t group) const {
    // matched() also does the range check, so it has to run before texts_ is indexed.
    return matched(group) ? *texts_[group] : std::string();
}

std::size_t RegexMatch::index_of(std::string_view name) const {
    // The engine wants a NUL-terminated name, which a string_view does not guarantee.
    const std::string key(name);
    const int number =
        pcre2_substring_number_from_name(code_->code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
    if (number < 0) {
        throw RegexError("No such group: " + key);
    }
    return static_cast<std::size_t>(number);
}

std::string RegexMatch::group(std::string_view name) const { return group(index_of(name)); }

std::optional<std::string> RegexMatch::optional_group(std::string_view name) const {
    // Keeps a group that took no part (nullopt) apart from one that matched empty text, which
    // group() does not.
    return texts_[index_of(name)];
}

std::size_t RegexMatch::start(std::size_t group) const {
    return matched(group) ? spans_[group].first : std::string::npos;
}

std::size_t RegexMatch::end(std::size_t group) const {
    return matched(group) ? spans_[group].second : std::string::npos;
}

Regex::Regex(std::string_view pattern, RegexOptions options) {
    auto code = std::make_shared<detail::RegexCode>();
    code->pattern = std::string(pattern);
    // MATCH_INVALID_UTF lets a subject with malformed bytes be searched instead of being refused
    // with an error.
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    if (options.dotall) flags |= PCRE2_DOTALL;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(code->pattern.data()),
                               code->pattern.size(), flags, &error, &offset, nullptr);
    if (code->code == nullptr) {
        throw RegexError("Invalid regular expression '" + code->pattern + "' at offset " +
                         std::to_string(offset) + ": " + error_text(error));
    }
    // Without JIT support the interpreter runs the same pattern, only slower.
    pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE);
    // The engine writes a 32-bit count here, so it cannot go straight into the size_t member.
    std::uint32_t groups = 0;
    pcre2_pattern_info(code->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    code->groups = groups;
    code_ = std::move(code);
}

const std::string& Regex::pattern() const { return code_->pattern; }

std::size_t Regex::group_count() const { return code_->groups; }

std::optional<RegexMatch> Regex::first(std::string_view subject, std::size_t from,
                                       std::uint32_t flags, void* match_data) const {
    // An offset equal to the size is allowed, since an empty match or "$" can still succeed at the
    // end.
    if (from > subject.size()) {
        return std::nullopt;
    }
    MatchData own(nullptr, pcre2_match_data_free);
    auto* data = static_cast<pcre2_match_data*>(match_data);
    if (data == nullptr) {
        own = new_match_data(code_->code);
        data = own.get();
    }
    if (!attempt(code_->code, subject, from, flags, data)) {
        return std::nullopt;
    }
    RegexMatch match;
    // Lets the match look up group names even after the Regex is destroyed.
    match.code_ = code_;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    // Group g has its offsets at 2g and 2g + 1. For "(a)|(b)" on "b", group 1 is unset and group 2
    // is 0..1; unset groups still get an entry, so indexes equal group numbers.
    for (std::size_t g = 0; g <= code_->groups; ++g) {
        const PCRE2_SIZE s = ovector[2 * g];
        const PCRE2_SIZE e = ovector[2 * g + 1];
        if (s == PCRE2_UNSET) {
            match.spans_.emplace_back(std::string::npos, std::string::npos);
            match.texts_.emplace_back(std::nullopt);
        } else {
            match.spans_.emplace_back(s, e);
            // \K can put the start after the end; such a group reads as empty.
            match.texts_.emplace_back(std::string(subject.substr(s, e > s ? e - s : 0)));
        }
    }
    return match;
}

std::optional<RegexMatch> Regex::search(std::string_view subject, std::size_t from) const {
    // The whole subject is passed along with the offset rather than a substring, so lookbehind
    // sees the text before `from` and "^" does not match there merely because the search starts
    // there.
    return first(subject, from, 0);
}

std::optional<RegexMatch> Regex::match(std::string_view subject) const {
    return first(subject, 0, PCRE2_ANCHORED);
}

std::optional<RegexMatch> Regex::fullmatch(std::string_view subject) const {
    // Requiring the end inside the engine makes it try other alternatives: "a|ab" on "ab" succeeds
    // through the second, where checking the end of an ordinary match would find only "a".
    return first(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

bool Regex::contains(std::string_view subject) const {
    // Skips building a RegexMatch, so no group text is copied.
    MatchData data = new_match_data(code_->code);
    return attempt(code_->code, subject, 0, 0, data.get());
}

// After an empty match the next attempt is anchored at the same place and must be non-empty; if it
// fails, the scan steps one character and searches normally. "a*" on "ba" thus gives "" at 0, "a"
// at 1..2 and "" at 2, then stops. One block of match data serves all attempts, as first copies
// the results out of it.
void Regex::scan(std::string_view subject, std::size_t count,
                 const std::function<void(RegexMatch&&)>& visit) const {
    std::size_t from = 0;
    std::uint32_t flags = 0;
    std::size_t found = 0;
    MatchData data = new_match_data(code_->code);
    while (from <= subject.size() && (count == 0 || found < count)) {
        auto match = first(subject, from, flags, data.get());
        if (!match) {
            if (flags == 0 || from >= subject.size()) {
                break;
            }
            // No non-empty match where the last empty one was: move on by
            // one character and search normally from there.
            from = next_character(subject, from);
            flags = 0;
            continue;
        }
        // Read before visit, which may move the match's contents away.
        const std::size_t s = match->spans_[0].first;
        const std::size_t e = std::max(match->spans_[0].second, s);
        ++found;
        visit(std::move(*match));
        from = e;
        flags = (e == s) ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
    }
}

std::vector<RegexMatch> Regex::finditer(std::string_view subject) const {
    std::vector<RegexMatch> matches;
    scan(subject, 0, [&](RegexMatch&& m) { matches.push_back(std::move(m)); });
    return matches;
}

std::vector<std::string> Regex::findall(std::string_view subject) const {
    std::vector<std::string> texts;
    scan(subject, 0, [&](RegexMatch&& m) { texts.push_back(m.group(0)); });
    return texts;
}

std::string Regex::replace(std::string_view subject, std::string_view replacement,
                           std::size_t count) const {
    // The replacement is inserted verbatim; "$1" or "\1" in it has no special meaning.
    return replace(
        subject, [replacement](const RegexMatch&) { return std::string(replacement); }, count);
}

std::string Regex::replace(std::string_view subject,
                           const std::function<std::string(const RegexMatch&)>& replacement,
                           std::size_t count) const {
    std::string out;
    out.reserve(subject.size());
    // End of the part of the subject already dealt with. Replacing "[^a-z]+" by "-" in "ab12c"
    // appends "ab" and "-", sets this to 4, and the tail "c" follows after the scan. Without a
    // match the tail is the whole subject.
    std::size_t copied = 0;
    scan(subject, count, [&](RegexMatch&& m) {
        const std::size_t s = m.spans_[0].first;
        const std::size_t e = std::max(m.spans_[0].second, s);
        out.append(subject.substr(copied, s - copied));
        out += replacement(m);
        copied = e;
    });
    out.append(subject.substr(copied));
    return out;
}

std::string Regex::escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Letters and digits must stay bare, because a backslash would give some of them a meaning
        // ("d" would become "\d"). Bytes from 0x80 up belong to multi-byte characters, which a
        // backslash in between would split. "a.b" becomes "a\.b".
        const bool plain = u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '_';
        if (!plain) {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace tunara
