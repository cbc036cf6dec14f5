/*
 * Picks one recording for a song and hands out its metadata and view count. The search tries the
 * song's ISRC first where the provider supports it, then runs the text query through one pass per
 * entry of get_results_opts, scoring the hits and settling close scores by views. Concrete
 * providers plug in through virtual calls, so the same sequence serves each source. The media
 * extractor built during construction answers the metadata and view lookups, and failures there
 * surface as AudioProviderError, while a search without hits gives nullopt.
 */
#include "tunara/providers/audio/base.hpp"

#include "tunara/config/config.hpp"
#include "tunara/formatter/formatter.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/matching/matching.hpp"
#include "tunara/base/regex.hpp"
#include "tunara/base/text.hpp"

#include <algorithm>
#include <exception>
#include <limits>

namespace tunara {

namespace {

// The logger is looked up on first use and then kept; initialising a local static is thread-safe,
// which the worker threads sharing a provider rely on.
Logger& log() {
    static Logger& logger = get_logger("tunara.providers.audio.base");
    return logger;
}

// The song's id as log lines show it.
std::string log_id(const Song& song) { return song.song_id.value_or("None"); }

// The scores sorted highest first; the sort is stable, so equal scores keep
// the scoring's (the source's) order.
std::vector<std::pair<Result, double>> sorted_by_score(const ResultScores& scores) {
    // Copies the pairs, so the returned list stays usable after a temporary ResultScores, such as
    // the one search passes in, is gone.
    std::vector<std::pair<Result, double>> sorted(scores.begin(), scores.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return sorted;
}


// Keeps the remaining results in their order; callers move their list in and take the shortened
// one back.
std::vector<Result> only_verified_results(std::vector<Result> results) {
    std::erase_if(results, [](const Result& r) { return !r.verified(); });
    return results;
}

}  // namespace

bool is_isrc(std::string_view term) {
    // Compiled once, on the first call. The pattern is anchored at both ends, so search only
    // succeeds on the term as a whole: "US-ABC-24-12345" matches, the same text inside a longer
    // query does not.
    static const Regex pattern(ISRC_REGEX);
    return pattern.search(term).has_value();
}

std::string to_string(const SearchOptions& options) {
    std::vector<std::string> parts;
    if (options.filter) parts.push_back("'filter': '" + *options.filter + "'");
    // Tests whether the option is present, not its value: an explicit false is still printed, as
    // 'ignore_spelling': False.
    if (options.ignore_spelling) {
        parts.push_back(std::string("'ignore_spelling': ") +
                        (*options.ignore_spelling ? "True" : "False"));
    }
    if (options.limit) parts.push_back("'limit': " + std::to_string(*options.limit));
    std::string text = "{";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += ", ";
        text += parts[i];
    }
    return text + "}";
}

MediaExtractorOptions audio_handler_options(const AudioProviderArgs& args) {
    MediaExtractorOptions options;
    options.format = format_selector(args.output_format);
    options.output_template = output_template_in(get_temp_path());
    options.quiet = true;
    options.no_warnings = true;
    options.encoding = "UTF-8";
    if (args.cookie_file) options.cookie_file = std::filesystem::path(*args.cookie_file);
    options.retries = 5;
    options.extraction_args = args.extraction_args;
    return options;
}

// The arguments are passed on as a copy, not moved: the order in which the two arguments are
// evaluated is not fixed, and audio_handler_options must still find them intact.
AudioProvider::AudioProvider(AudioProviderArgs args)
    : AudioProvider(args, audio_handler_options(args)) {}

AudioProvider::AudioProvider(AudioProviderArgs args, MediaExtractorOptions handler_options)
    : args_(std::move(args)),
      audio_handler_(std::make_unique<MediaExtractor>(std::move(handler_options))) {
    // A refused argument would otherwise fail every song of the run, each
    // with a message about that song; it stops the run here instead.
    audio_handler_->check_arguments();
}

AudioProvider::~AudioProvider() = default;

std::string AudioProvider::name() const { return "AudioProvider"; }

std::vector<Result> AudioProvider::get_results(const std::string& /*search_term*/,
                                               const SearchOptions& /*options*/) {
    // name() is virtual, so the message names the concrete provider that lacks its own
    // get_results.
    throw AudioProviderError("get_results is not implemented by " + name());
}

std::int64_t AudioProvider::get_views(const std::string& url) {
    // Goes through the virtual get_download_metadata, so a provider that overrides it has its own
    // record read here. A count of 0 is a valid answer; only an absent one throws.
    MediaInfo info = get_download_metadata(url);
    if (!info.view_count) throw AudioProviderError("No view count found for the provided url " + url);
    return *info.view_count;
}

std::vector<std::int64_t> AudioProvider::get_views(const std::vector<std::string>& urls) {
    std::vector<std::int64_t> views;
    if (urls.empty()) return views;
    // One child process for all of them: each start of the extractor costs
    // far more than the lookups themselves.
    auto counts = audio_handler_->view_counts(urls);
    views.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        // An answer shorter than the list is treated like a missing count. One missing count fails
        // the whole call, so a returned list always matches urls index by index.
        if (i >= counts.size() || !counts[i]) {
            throw AudioProviderError("No view count found for the provided url " + urls[i]);
        }
        views.push_back(*counts[i]);
    }
    return views;
}

std::optional<std::string> AudioProvider::search(const Song& song, bool only_verified) {
    const std::string id = log_id(song);
    // A template decides two things: it supplies the query text, and it turns the ISRC lookup off.
    const bool has_template = args_.search_query && !args_.search_query->empty();

    std::string query;
    if (has_template) {
        query = create_search_query(song, *args_.search_query, {.short_ = true});
    } else {
        query = create_song_title(song.name.value_or(""),
                                  song.artists.value_or(std::vector<std::string>{}));
        query = unicode_lower(query);
    }
    log().debug("[%s] Searching for %s", id, query);

    std::vector<std::string> isrc_urls;
    if (song.isrc && supports_isrc() && !has_template) {
        auto isrc_results = get_results(*song.isrc);
        if (only_verified) {
            isrc_results = only_verified_results(std::move(isrc_results));
            log().debug("[%s] Filtered to %s verified ISRC results", id, isrc_results.size());
        }
        // Remembered after the verified filter, so that the text passes below can recognise a
        // recording the ISRC lookup also found.
        for (const auto& r : isrc_results) isrc_urls.push_back(r.url());
        log().debug("[%s] Found %s results for ISRC %s", id, isrc_results.size(), *song.isrc);

        // A single verified ISRC hit is accepted without being scored.
        if (isrc_results.size() == 1 && isrc_results.front().verified()) {
            log().debug("[%s] Returning only ISRC result %s", id, isrc_results.front().url());
            return isrc_results.front().url();
        }
        if (!isrc_results.empty()) {
            auto sorted = sorted_by_score(order_results(isrc_results, song));
            log().debug("[%s] Filtered to %s ISRC results", id, sorted.size());
            // Exactly 80.0 is not enough here, unlike in the text passes below; such a hit falls
            // through to them.
            if (!sorted.empty() && sorted.front().second > 80.0) {
                log().debug("[%s] Best ISRC result is %s with score %s", id,
                            sorted.front().first.url(), sorted.front().second);
                return sorted.front().first.url();
            }
        }
    }

    ResultScores collected;
    for (const auto& options : get_results_opts()) {
        auto results = get_results(query, options);
        if (only_verified) results = only_verified_results(std::move(results));
        log().debug("[%s] Found %s results for search query %s with options %s", id,
                    results.size(), query, to_string(options));

        for (const auto& r : results) {
            // Found by both ISRC and text, the recording is taken at once, without a score; with
            // several such hits the first in the source's order wins.
            if (std::find(isrc_urls.begin(), isrc_urls.end(), r.url()) != isrc_urls.end()) {
                log().debug("[%s] Best ISRC result is %s", id, r.url());
                return r.url();
            }
        }

        log().debug("[%s] Have to filter results: %s", id, args_.filter_results);
        ResultScores scores;
        if (args_.filter_results) {
            scores = order_results(results, song, args_.search_query);
        } else if (!results.empty()) {
            // With filtering off only the first hit competes, with a full score, so the source's
            // own ranking decides.
            scores.set(results.front(), 100.0);
        }
        log().debug("[%s] Filtered to %s results", id, scores.size());

        // get_best_result throws on an empty map, so a pass without scores must be skipped.
        if (scores.empty()) continue;
        auto [best, score] = get_best_result(scores);
        log().debug("[%s] Best result is %s with score %s", id, best.url(), score);
        // Ends the search early. An unverified best hit, however high its score, is only
        // collected, which gives later passes the chance to find a verified one.
        if (score >= 80.0 && best.verified()) {
            log().debug("[%s] Returning verified best result %s with score %s", id, best.url(),
                        score);
            return best.url();
        }
        collected.merge(scores);
    }

    if (collected.empty()) {
        log().debug("[%s] No results found", id);
        return std::nullopt;
    }
    // Chooses anew over the hits of all passes: the view weighting depends on which results are
    // compared, so the winner can differ from that of a single pass.
    auto [best, score] = get_best_result(collected);
    log().debug("[%s] Returning best result %s with score %s", id, best.url(), score);
    return best.url();
}

std::pair<Result, double> AudioProvider::get_best_result(const ResultScores& results) {
    auto best = get_best_matches(results, 8.0);
    if (best.empty()) throw AudioProviderError("No results to choose from");
    if (best.size() == 1) return best.front();
    if (best.front().second > 80.0 && best.front().first.isrc_search().value_or(false)) {
        return best.front();
    }

    // Counts the results carry themselves are used as they are; the rest are
    // looked up together.
    std::vector<std::int64_t> views(best.size(), 0);
    std::vector<std::string> missing_urls;
    std::vector<std::size_t> missing_at;
    for (std::size_t i = 0; i < best.size(); ++i) {
        const auto& own = best[i].first.views();
        // A count of 0 is treated as unknown and looked up like an absent one.
        if (own && *own != 0) {
            views[i] = *own;
        } else {
            missing_urls.push_back(best[i].first.url());
            // Runs parallel to missing_urls, so each fetched count finds its way back to its
            // result's slot in views.
            missing_at.push_back(i);
        }
    }
    if (!missing_urls.empty()) {
        auto fetched = get_views(missing_urls);
        for (std::size_t k = 0; k < missing_at.size() && k < fetched.size(); ++k) {
            views[missing_at[k]] = fetched[k];
        }
    }

    const auto [low_it, high_it] = std::minmax_element(views.begin(), views.end());
    const double lowest = static_cast<double>(*low_it);
    const double highest = static_cast<double>(*high_it);
    // Equal counts cannot favour anyone and would make the division below 0 by 0; the first result
    // then keeps its plain score.
    if (highest == 0.0 || highest == lowest) return best.front();

    std::size_t chosen = 0;
    double chosen_score = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < best.size(); ++i) {
        // Views add up to 15 points, spread linearly between the lowest and highest count. Scores
        // 90, 86 and 84 with 1000, 5000 and 3000 views become 90, 101 (capped to 100) and 91.5, so
        // the second result wins.
        double weighted = best[i].second +
                          (static_cast<double>(views[i]) - lowest) / (highest - lowest) * 15.0;
        weighted = std::min(weighted, 100.0);
        // The strict comparison leaves ties, including those made by the cap, to the earlier
        // result.
        if (weighted > chosen_score) {
            chosen = i;
            chosen_score = weighted;
        }
    }
    return {best[chosen].first, chosen_score};
}

MediaInfo AudioProvider::get_download_metadata(const std::string& url, bool download) {
    try {
        return audio_handler_->extract_info(url, download);
    } catch (const AudioProviderError& error) {
        // The extractor words its failures for the user already ("yt-dlp
        // download error - <url>: ..." or "No metadata found ...").
        log().debug("%s", error.what());
        throw;
    } catch (const std::exception& error) {
        log().debug("%s", error.what());
        // Keeps the original exception nested inside the new one, so callers handle a single error
        // type without losing the cause.
        std::throw_with_nested(AudioProviderError(std::string(MEDIA_EXTRACTOR_NAME) +
                                                  " download error - " + url));
    }
}

}  // namespace tunara
