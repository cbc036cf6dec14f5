// Slug and ratio on the kind of titles matching compares, with the memo
// missing every time (cold: more distinct inputs than it holds, visited in a
// cycle) and hitting every time (warm: a handful of inputs).

#include "tunara/base/memo.hpp"
#include "tunara/formatter/formatter.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

const std::vector<std::string>& titles() {
    static const std::vector<std::string> list = [] {
        const char* artists[] = {"Beyoncé", "Sigur Rós", "The Weeknd", "Daft Punk", "Mötley Crüe",
                                 "Rosalía", "AC/DC", "Kendrick Lamar"};
        const char* songs[] = {"Déjà Vu (feat. Jay-Z)", "Hoppípolla - Live at Ásbyrgi",
                               "Blinding Lights [Official Video]", "Get Lucky &amp; Friends (Radio Edit)",
                               "Kickstart My Heart", "MALAMENTE (Cap.1: Augurio)",
                               "Highway to Hell - Remastered 2003", "HUMBLE."};
        std::vector<std::string> out;
        for (int round = 0; round < 8; ++round) {
            for (const char* artist : artists) {
                for (const char* song : songs) {
                    out.push_back(std::string(artist) + " - " + song + " " + std::to_string(round));
                }
            }
        }
        return out;  // 512 distinct titles
    }();
    return list;
}

const std::vector<std::string>& japanese_titles() {
    static const std::vector<std::string> list = [] {
        const char* songs[] = {"YOASOBI「夜に駆ける」Official Music Video", "米津玄師 - Lemon",
                               "あいみょん - マリーゴールド", "東京タワーで寿司を食べました"};
        std::vector<std::string> out;
        for (int round = 0; round < 64; ++round) {
            for (const char* song : songs) out.push_back(std::string(song) + " " + std::to_string(round));
        }
        return out;  // 256 distinct titles
    }();
    return list;
}

void run_slugify(benchmark::State& state, const std::vector<std::string>& inputs, std::size_t used) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tunara::slugify(inputs[i]));
        i = (i + 1) % used;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SlugifyCold(benchmark::State& state) { run_slugify(state, titles(), titles().size()); }
void BM_SlugifyColdJapanese(benchmark::State& state) {
    run_slugify(state, japanese_titles(), japanese_titles().size());
}
void BM_SlugifyWarm(benchmark::State& state) { run_slugify(state, titles(), 16); }

void run_ratio(benchmark::State& state, std::size_t used) {
    const auto& inputs = titles();
    std::size_t i = 0;
    for (auto _ : state) {
        // A song title against a result name of another round: similar, not equal.
        benchmark::DoNotOptimize(tunara::ratio(inputs[i], inputs[(i + 64) % inputs.size()]));
        i = (i + 1) % used;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RatioCold(benchmark::State& state) { run_ratio(state, titles().size()); }
void BM_RatioWarm(benchmark::State& state) { run_ratio(state, 16); }

// Texts longer than one 64-bit word, as in lyrics comparison.
void BM_RatioColdLong(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < 256; ++i) {
        std::string text;
        for (int k = 0; k < state.range(0) / 16; ++k) text += "la la love song ";
        text += std::to_string(i);
        texts.push_back(std::move(text));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tunara::ratio(texts[i], texts[(i + 1) % texts.size()]));
        i = (i + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// Long texts that differ all along, so that the whole of both sides goes
// through the recurrence: lines of lyrics drawn from one vocabulary, in
// ASCII or in Japanese. Each pair is asked for once per cycle of `pairs`
// (cold: more pairs than any memo of 128 entries holds; warm: 16).
std::vector<std::string> lyric_texts(std::size_t count, std::size_t length, bool japanese) {
    const std::vector<std::string> ascii = {"love", "night", "the",  "song", "we",   "dance",
                                            "in",   "light", "you",  "me",   "rain", "heart",
                                            "fire", "slow",  "stay", "home"};
    const std::vector<std::string> kana = {"夜", "に", "駆", "け", "る", "君", "の", "声", "東",
                                           "京", "タ", "ワ", "ー", "で", "寿", "司", "を", "食"};
    const auto& words = japanese ? kana : ascii;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525U + 1013904223U;
        return seed >> 8;
    };
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        std::size_t characters = 0;
        while (characters < length) {
            const std::string& word = words[next() % words.size()];
            text += word;
            characters += japanese ? 1 : word.size();
            if (!japanese && characters < length) {
                text += ' ';
                ++characters;
            }
        }
        out.push_back(std::move(text));
    }
    return out;
}

void run_ratio_long_distinct(benchmark::State& state, std::size_t pairs, bool japanese) {
    const auto texts = lyric_texts(pairs + 1, static_cast<std::size_t>(state.range(0)), japanese);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tunara::ratio(texts[i], texts[i + 1]));
        if (++i == pairs) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RatioColdLongDistinct(benchmark::State& state) {
    run_ratio_long_distinct(state, 256, false);
}
void BM_RatioWarmLongDistinct(benchmark::State& state) {
    run_ratio_long_distinct(state, 16, false);
}
void BM_RatioColdLongDistinctJapanese(benchmark::State& state) {
    run_ratio_long_distinct(state, 256, true);
}

void BM_RatioWordsCold(benchmark::State& state) {
    std::vector<std::vector<std::string>> words;
    for (const auto& title : titles()) {
        words.emplace_back();
        std::string word;
        for (const char c : title + " ") {
            if (c == ' ') {
                if (!word.empty()) words.back().push_back(word);
                word.clear();
            } else {
                word.push_back(c);
            }
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tunara::ratio(words[i], words[(i + 64) % words.size()]));
        i = (i + 1) % words.size();
    }
    state.SetItemsProcessed(state.iterations());
}

// ASCII titles of exactly 40 characters, the common case of a song title
// against a result name: 36 characters of artist and song, a blank and a
// three-digit round.
const std::vector<std::string>& ascii_titles_40() {
    static const std::vector<std::string> list = [] {
        const char* artists[] = {"The Lamplighters", "Kendrick Lamar", "Daft Punk", "Velvet Orchard",
                                 "Amber Static", "Mira Vance", "Lofi Tides", "Cover Kids"};
        const char* songs[] = {"Paper Lanterns (Live)", "HUMBLE. [Official Video]", "Get Lucky (Radio Edit)",
                               "Night Ferries - Remastered", "Stay (feat. Someone)", "Slow Waves & Friends",
                               "Harbour Hall Session", "Glow - Lyric Video"};
        std::vector<std::string> out;
        for (int round = 100; round < 108; ++round) {
            for (const char* artist : artists) {
                for (const char* song : songs) {
                    std::string title = std::string(artist) + " - " + song;
                    title.resize(36, '.');
                    out.push_back(title + " " + std::to_string(round));
                }
            }
        }
        return out;  // 512 distinct titles
    }();
    return list;
}

// The same artist, another song of another round: a shared start, then
// different words, as a song title against a wrong result.
std::vector<std::pair<std::string_view, std::string_view>> title_40_pairs(std::size_t count) {
    const auto& inputs = ascii_titles_40();
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    for (std::size_t i = 0; i < count; ++i) pairs.emplace_back(inputs[i], inputs[(i + 65) % inputs.size()]);
    return pairs;
}

void run_ratio_40(benchmark::State& state, std::size_t used) {
    const auto pairs = title_40_pairs(used);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tunara::ratio(pairs[i].first, pairs[i].second));
        if (++i == pairs.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// Never the same pair within the memo's reach: every call computes.
void BM_RatioAsciiTitle40Cold(benchmark::State& state) { run_ratio_40(state, ascii_titles_40().size()); }
// Sixteen pairs in turn: every call could be answered by a memo.
void BM_RatioAsciiTitle40Warm(benchmark::State& state) { run_ratio_40(state, 16); }

// What a hit of a memo keyed by a pair of 40-character texts costs (hash,
// lock, recency update): the bar a cold ratio is measured against.
void BM_MemoHitTitle40Pair(benchmark::State& state) {
    using Pair = std::pair<std::string, std::string>;
    struct PairHash {
        std::size_t operator()(const Pair& pair) const noexcept {
            const std::size_t h1 = std::hash<std::string_view>{}(pair.first);
            return h1 ^ (std::hash<std::string_view>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (h1 << 6));
        }
    };
    tunara::LruMemo<Pair, double, PairHash> memo;
    std::vector<Pair> keys;
    for (const auto& [first, second] : title_40_pairs(16)) keys.emplace_back(first, second);
    for (const auto& key : keys) memo.insert(key, 1.0);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(memo.get_or_compute(keys[i], [] { return 0.0; }));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SlugifyColdAsciiTitle40(benchmark::State& state) {
    run_slugify(state, ascii_titles_40(), ascii_titles_40().size());
}

}  // namespace

BENCHMARK(BM_RatioAsciiTitle40Cold);
BENCHMARK(BM_RatioAsciiTitle40Warm);
BENCHMARK(BM_MemoHitTitle40Pair);
BENCHMARK(BM_SlugifyColdAsciiTitle40);
BENCHMARK(BM_SlugifyCold);
BENCHMARK(BM_SlugifyColdJapanese);
BENCHMARK(BM_SlugifyWarm);
BENCHMARK(BM_RatioCold);
BENCHMARK(BM_RatioWarm);
BENCHMARK(BM_RatioColdLong)->Arg(256)->Arg(2048);
BENCHMARK(BM_RatioColdLongDistinct)->Arg(96)->Arg(256)->Arg(2048);
BENCHMARK(BM_RatioWarmLongDistinct)->Arg(96)->Arg(256)->Arg(2048);
BENCHMARK(BM_RatioColdLongDistinctJapanese)->Arg(96)->Arg(256)->Arg(2048);
BENCHMARK(BM_RatioWordsCold);
