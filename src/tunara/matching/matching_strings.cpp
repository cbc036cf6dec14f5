// Part of the matching unit (matching.hpp).
// The text side of matching: lining up common words, adding artist names one
// side mentions, and the word tests on result names.

#include "tunara/formatter/formatter.hpp"
#include "tunara/matching/matching.hpp"
#include "tunara/matching/detail/matching_detail.hpp"

#include <algorithm>

namespace tunara {

using namespace matching_detail;

// The caller's list stays sorted afterwards. std::string compares by byte, which for UTF-8 text is
// code point order.
std::string sort_string(std::vector<std::string>& strings, std::string_view join_str) {
    std::sort(strings.begin(), strings.end());
    return join(strings, join_str);
}

// For {b, a, d} and {a, c, b} the sorted second list is a, b, c, so b has position 1, a has 0 and
// d has -1. The returned lists are b, a, d and c, b, a.
std::pair<std::vector<std::string>, std::vector<std::string>> based_sort(
    std::vector<std::string>& strings1, std::vector<std::string>& strings2) {
    std::sort(strings1.begin(), strings1.end());
    std::sort(strings2.begin(), strings2.end());

    // The position of an entry in the sorted strings2, the last one for a
    // repeated entry, -1 when it is missing; found by binary search, since
    // these lists are a handful of words.
    std::vector<std::pair<long, std::size_t>> keyed;  // position, index in strings1
    keyed.reserve(strings1.size());
    for (std::size_t i = 0; i < strings1.size(); ++i) {
        // upper_bound stops one past the last equal entry: in a, b, b, c the word b gives index 3,
        // hence position 2. The test against begin() keeps after - 1 inside the list when strings2
        // is empty or starts above the entry.
        const auto after = std::upper_bound(strings2.begin(), strings2.end(), strings1[i]);
        const bool found = after != strings2.begin() && *(after - 1) == strings1[i];
        keyed.emplace_back(found ? static_cast<long>(after - strings2.begin()) - 1 : -1L, i);
    }
    // Highest position first; equal positions (the entries missing from
    // strings2 above all) keep their ascending order.
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // The index breaks ties, so the order is fully determined even though std::sort is not
        // stable.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> ordered;
    ordered.reserve(strings1.size());
    for (const auto& entry : keyed) ordered.push_back(strings1[entry.second]);

    // Reversing has to wait until the positions are known, since the binary search needs ascending
    // order.
    std::reverse(strings2.begin(), strings2.end());
    return {std::move(ordered), strings2};
}

std::string fill_string(const std::vector<std::string>& strings, std::string_view main_string,
                        std::string_view string_to_check) {
    std::string final_string(main_string);
    std::string test_string(main_string);
    // Two forms are kept: final_string with its hyphens for the caller, test_string without them
    // for the substring tests.
    std::erase(test_string, '-');
    std::string other_test_string(string_to_check);
    std::erase(other_test_string, '-');
    for (const auto& text : strings) {
        const std::string compact_text = compact(text);
        // A text with an empty compact form is never added, because the empty string is found in
        // test_string too.
        if (other_test_string.find(compact_text) != std::string::npos &&
            test_string.find(compact_text) == std::string::npos) {
            final_string += '-';
            final_string += compact_text;
            // Added names count as present from now on. After "annlee" was added, a later "ann" is
            // skipped, while in the opposite order both are added.
            test_string += compact_text;
        }
    }
    return final_string;
}

// Checks each word on its own, so the order matters only for the joined text. With "ann-lee" and
// "bo" against "bo-song" only "annlee" is left; if the string contains them all, the result is
// empty.
std::string create_clean_string(const std::vector<std::string>& words_, std::string_view string,
                                bool sort, std::string_view join_str) {
    const std::string compact_string = compact(string);
    std::vector<std::string> kept;
    for (const auto& word : words_) {
        std::string compact_word = compact(word);
        if (compact_string.find(compact_word) == std::string::npos) {
            kept.push_back(std::move(compact_word));
        }
    }
    return sort ? sort_string(kept, join_str) : join(kept, join_str);
}

bool check_common_word(const Song& song, const Result& result) {
    const std::string result_name = compact(result.name());
    for (const auto& word : words(song.name.value_or(""))) {
        // An empty name splits into one empty word, and find would report that in any text, so
        // without the first test a nameless song would match everything.
        if (!word.empty() && result_name.find(word) != std::string::npos) return true;
    }
    return false;
}

// Compact names let a word match even when the title splits it with a hyphen. One word in a title
// can hit several entries: "remastered" also contains "remaster", so it is reported as both.
std::pair<bool, std::vector<std::string>> check_forbidden_words(const Song& song,
                                                                const Result& result) {
    const std::string song_name = compact(song.name.value_or(""));
    const std::string result_name = compact(result.name());
    std::vector<std::string> found;
    for (const std::string_view word : FORBIDDEN_WORDS) {
        if (result_name.find(word) != std::string::npos &&
            song_name.find(word) == std::string::npos) {
            found.emplace_back(word);
        }
    }
    // The flag is computed before the pair's constructor empties the list.
    return {!found.empty(), std::move(found)};
}

// For a song "hello" by "ann" and a verified result "ann-hello", the second text grows from
// "hello" to "hello-ann", and after the sorting both sides read "hello-ann". An absent or empty
// search query falls back to the title built from the song's name and artists.
std::pair<std::string, std::string> create_match_strings(
    const Song& song, const Result& result, const std::optional<std::string>& search_query) {
    const auto& artists = song_artists(song);
    const std::string song_name = song.name.value_or("");
    const std::string song_title =
        search_query && !search_query->empty()
            ? slug(create_search_query(song, *search_query, {.short_ = true}))
            : slug(create_song_title(song_name, artists));

    std::string text1 = slug(result.name());
    std::string text2 = result.verified() ? slug(song_name) : song_title;
    text1 = fill_string(artists, text1, text2);
    // This call sees text1 already extended. The names text1 gained were found in text2, so they
    // are not added back.
    text2 = fill_string(artists, text2, text1);

    std::vector<std::string> words1 = split_hyphens(text1);
    std::vector<std::string> words2 = split_hyphens(text2);
    // words2 comes back in descending order and words1 follows it, with the words only the result
    // has at the end.
    auto [ordered1, ordered2] = based_sort(words1, words2);
    return {join(ordered1, "-"), join(ordered2, "-")};
}

}  // namespace tunara
