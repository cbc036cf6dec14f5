/*
 * Reads the text in one left-to-right pass, with i moving past each piece as it is consumed.
 * Blanks end a word; the backslash, quote and plain branches all add to the same word, so adjacent
 * pieces such as a'b c'"d" join into one. An unclosed quote throws ShellSplitError, and the words
 * gathered so far are lost with it.
 */
#include "tunara/base/shell_split.hpp"

namespace tunara {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::vector<std::string> shell_split(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    // A word can exist and be empty (''), so presence is tracked apart from content.
    bool in_word = false;
    std::size_t i = 0;
    const auto finish_word = [&] {
        if (in_word) {
            // A moved-from string holds an unspecified value, so it is cleared before the next
            // word starts.
            words.push_back(std::move(word));
            word.clear();
            in_word = false;
        }
    };
    while (i < text.size()) {
        const char c = text[i];
        if (is_blank(c)) {
            finish_word();
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= text.size()) {
                // Nothing left to escape: the backslash stands for itself.
                word.push_back('\\');
                in_word = true;
                ++i;
            } else if (text[i + 1] == '\n') {
                // Both characters vanish and in_word stays as it was, so a joined line between
                // blanks makes no empty word.
                i += 2;
            } else {
                word.push_back(text[i + 1]);
                in_word = true;
                i += 2;
            }
        } else if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string_view::npos) {
                throw ShellSplitError("unbalanced quote");
            }
            word.append(text.substr(i + 1, close - i - 1));
            in_word = true;
            i = close + 1;
        } else if (c == '"') {
            // Set before any content is read, so that "" yields an empty word.
            in_word = true;
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char d = text[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < text.size()) {
                    const char next = text[i + 1];
                    if (next == '\n') {
                        i += 2;
                        continue;
                    }
                    if (next == '$' || next == '`' || next == '"' || next == '\\') {
                        word.push_back(next);
                        i += 2;
                        continue;
                    }
                }
                // A backslash before any other character lands here and is kept: "a\d" gives the
                // three characters a\d.
                word.push_back(d);
                ++i;
            }
            if (!closed) {
                throw ShellSplitError("unbalanced quote");
            }
        } else {
            word.push_back(c);
            in_word = true;
            ++i;
        }
    }
    // The text may end without a blank, which leaves the last word pending.
    finish_word();
    return words;
}

}  // namespace tunara
