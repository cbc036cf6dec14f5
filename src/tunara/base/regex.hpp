#pragma once
// Compiled regular expressions with Unicode-aware classes (\w, \d and case
// folding follow Unicode) and lookbehind, on UTF-8 text. A pattern is compiled
// once (JIT where available) and may then be used from any number of threads.
// Malformed UTF-8 in a subject never matches a character and is no error.
//
//   static const tunara::Regex year(R"((?<year>\d{4})-\d{2})");
//   if (auto m = year.search(text)) use(m->group("year"));
//   std::string slug = tunara::Regex("[^a-z]+").replace(text, "-");
//
// Offsets are byte offsets into the subject.

#include "tunara/errors.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// A pattern that does not compile, or a match that the engine gives up on.
TUNARA_DECLARE_ERROR(RegexError);

struct RegexOptions {
    bool caseless = false;
    bool multiline = false;  // ^ and $ also match at line breaks
    bool dotall = false;     // . also matches line breaks
};

namespace detail {
struct RegexCode;
}

// One match: the whole match (group 0) and the capture groups, copied out of
// the subject, so a match may outlive it.
class RegexMatch {
public:
    // Number of capture groups of the pattern (group 0 not counted).
    [[nodiscard]] std::size_t group_count() const { return spans_.size() - 1; }
    // Whether the group took part in the match.
    [[nodiscard]] bool matched(std::size_t group) const;
    // The group's text; empty when it did not take part. Out-of-range
    // numbers and unknown names are a RegexError.
    [[nodiscard]] std::string group(std::size_t group = 0) const;
    [[nodiscard]] std::string group(std::string_view name) const;
    [[nodiscard]] std::optional<std::string> optional_group(std::string_view name) const;
    // Byte offsets of the group in the subject; npos when it did not take part.
    [[nodiscard]] std::size_t start(std::size_t group = 0) const;
    [[nodiscard]] std::size_t end(std::size_t group = 0) const;

private:
    friend class Regex;
    RegexMatch() = default;
    [[nodiscard]] std::size_t index_of(std::string_view name) const;

    std::shared_ptr<const detail::RegexCode> code_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;
    std::vector<std::optional<std::string>> texts_;
};

class Regex {
public:
    // Throws RegexError with the engine's message and the offset of the fault.
    explicit Regex(std::string_view pattern, RegexOptions options = {});

    [[nodiscard]] const std::string& pattern() const;
    [[nodiscard]] std::size_t group_count() const;

    // First match anywhere at or after the byte offset `from`.
    [[nodiscard]] std::optional<RegexMatch> search(std::string_view subject,
                                                   std::size_t from = 0) const;
    // A match that starts at the beginning of the subject.
    [[nodiscard]] std::optional<RegexMatch> match(std::string_view subject) const;
    // A match that spans the whole subject.
    [[nodiscard]] std::optional<RegexMatch> fullmatch(std::string_view subject) const;
    // Whether the pattern occurs anywhere (cheaper than search).
    [[nodiscard]] bool contains(std::string_view subject) const;

    // Every non-overlapping match, left to right. An empty match is allowed
    // right after a non-empty one, never twice at the same place.
    [[nodiscard]] std::vector<RegexMatch> finditer(std::string_view subject) const;
    // The whole-match texts of finditer.
    [[nodiscard]] std::vector<std::string> findall(std::string_view subject) const;

    // Every match (at most `count` of them when count > 0) replaced by the
    // literal text, or by what the function makes of the match.
    [[nodiscard]] std::string replace(std::string_view subject, std::string_view replacement,
                                      std::size_t count = 0) const;
    [[nodiscard]] std::string replace(
        std::string_view subject, const std::function<std::string(const RegexMatch&)>& replacement,
        std::size_t count = 0) const;

    // The text with every character that has a meaning in patterns escaped.
    [[nodiscard]] static std::string escape(std::string_view text);

private:
    // Calls visit for each match of finditer (up to count when count > 0).
    void scan(std::string_view subject, std::size_t count,
              const std::function<void(RegexMatch&&)>& visit) const;
    // One attempt at `from` with the engine's flags, in the given match data
    // (a fresh one when null).
    [[nodiscard]] std::optional<RegexMatch> first(std::string_view subject, std::size_t from,
                                                  std::uint32_t flags,
                                                  void* match_data = nullptr) const;

    std::shared_ptr<const detail::RegexCode> code_;
};

}  // namespace tunara
