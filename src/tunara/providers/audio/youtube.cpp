/*
 * Sends a single search request to YouTube's web endpoint and reads the videos out of the nested
 * JSON that comes back. YouTube::get_results builds the request and checks the status, then hands
 * the body to youtube_results, which needs no network. That function walks sections and items with
 * at, which yields a null pointer wherever the expected structure is missing, and the text helpers
 * accept that null. An unfamiliar layout therefore gives fewer or no results, while a bad status
 * or text that is not JSON throws YouTubeSearchError.
 */
#include "tunara/providers/audio/youtube.hpp"

#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/formatter/formatter.hpp"
#include "tunara/base/json_parse.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace tunara {

namespace {

using json = nlohmann::json;

// Sent both in the request body and in a header; one constant keeps the two equal.
constexpr std::string_view CLIENT_VERSION = "2.20260123.01.00";

// Follows the keys downwards and stops with null at the first step that is missing or not an
// object. The pointer leads into value, so value must outlive it and must not be a temporary.
const json* at(const json& value, std::initializer_list<std::string_view> path) {
    const json* node = &value;
    for (auto key : path) {
        if (!node->is_object()) return nullptr;
        auto it = node->find(std::string(key));
        if (it == node->end()) return nullptr;
        node = &*it;
    }
    return node;
}

// "runs" joined, or "simpleText".
std::string text_of(const json* value) {
    if (!value || !value->is_object()) return {};
    // simpleText wins when both forms are present. A run without text is skipped and the others
    // are still joined.
    if (auto it = value->find("simpleText"); it != value->end() && it->is_string()) {
        return it->get<std::string>();
    }
    std::string text;
    if (auto it = value->find("runs"); it != value->end() && it->is_array()) {
        for (const auto& run : *it) {
            if (run.is_object() && run.contains("text") && run["text"].is_string()) {
                text += run["text"].get<std::string>();
            }
        }
    }
    return text;
}

// Gives the first run alone, because a byline may be split into several runs and joining them
// would mix other text into the author's name. Without a usable first run it falls back to
// text_of, which also covers simpleText.
std::string first_run(const json* value) {
    if (!value) return {};
    const json* runs = at(*value, {"runs"});
    if (runs && runs->is_array() && !runs->empty()) {
        const json& run = runs->front();
        if (run.is_object() && run.contains("text") && run["text"].is_string()) {
            return run["text"].get<std::string>();
        }
    }
    return text_of(value);
}

// "11,461,849 views" -> 11461849; live counts ("1,234 watching") and texts
// without digits give 0, the count being unknown.
std::int64_t view_count_of(const json& video) {
    const json* views = at(video, {"viewCountText", "simpleText"});
    if (!views || !views->is_string()) return 0;
    std::int64_t count = 0;
    for (char c : views->get<std::string>()) {
        if (c >= '0' && c <= '9') {
            // Checked before the multiplication, since signed overflow is undefined. At the bound,
            // 922337203685477579, another digit gives at most 9223372036854775799, which still
            // fits in 64 bits; above it the count is reported as 0.
            if (count > (INT64_MAX - 9) / 10) return 0;
            count = count * 10 + (c - '0');
        }
    }
    return count;
}

}  // namespace

std::vector<Result> youtube_results(std::string_view answer_json, const std::string& search_term) {
    json answer = parse_outside_json_or_discarded<json>(answer_json);
    // Only text that fails to parse is an error. Valid JSON without the section list below returns
    // an empty list.
    if (answer.is_discarded()) throw YouTubeSearchError("YouTube answered with no JSON");
    std::vector<Result> results;
    // The pointers taken from here on lead into answer, which therefore has to stay alive and
    // unchanged until the loops are done.
    const json* sections = at(answer, {"contents", "twoColumnSearchResultsRenderer",
                                       "primaryContents", "sectionListRenderer", "contents"});
    if (!sections || !sections->is_array()) return results;
    for (const auto& section : *sections) {
        const json* items = at(section, {"itemSectionRenderer", "contents"});
        if (!items || !items->is_array()) continue;
        for (const auto& item : *items) {
            // The key itself marks a plain video; an item of another kind lacks it and is skipped.
            const json* video = at(item, {"videoRenderer"});
            if (!video) continue;
            const json* id = at(*video, {"videoId"});
            // Both the address and result_id are built from the identifier, so a video without one
            // is dropped and not returned half filled.
            if (!id || !id->is_string() || id->get<std::string>().empty()) continue;
            const std::string video_id = id->get<std::string>();

            Result::Fields fields;
            fields.source = "YouTube";
            fields.url = youtube_watch_url(video_id);
            fields.verified = false;
            fields.name = text_of(at(*video, {"title"}));
            const json* length = at(*video, {"lengthText", "simpleText"});
            fields.duration = length && length->is_string()
                                  ? parse_duration(length->get<std::string>())
                                  : 0.0;
            fields.author = first_run(at(*video, {"ownerText"}));
            // The second byline is consulted only when the first gives no text; if both are empty,
            // the author stays empty.
            if (fields.author.empty()) fields.author = first_run(at(*video, {"longBylineText"}));
            fields.result_id = video_id;
            fields.search_query = search_term;
            fields.views = view_count_of(*video);
            results.emplace_back(std::move(fields));
        }
    }
    return results;
}

std::vector<Result> YouTube::get_results(const std::string& search_term,
                                         const SearchOptions& /*options*/) {
    // Each inner list is a pair that begins with a string, so the library builds objects and not
    // arrays from the nested braces. Fixing the language and region keeps the texts that
    // youtube_results reads, such as lengths and view counts, independent of where the request
    // comes from.
    json body = {{"context",
                  {{"client",
                    {{"clientName", "WEB"},
                     {"clientVersion", CLIENT_VERSION},
                     {"hl", "en"},
                     {"gl", "US"}}}}},
                 {"query", search_term}};
    const std::string base = endpoint_url(Endpoint::youtube);
    HttpRequest request;
    request.method = "POST";
    request.url = base + "/youtubei/v1/search";
    request.params = {{"prettyPrint", "false"}};
    request.headers = {
        {"User-Agent",
         "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0"},
        {"X-YouTube-Client-Name", "1"},
        {"X-YouTube-Client-Version", std::string(CLIENT_VERSION)},
        {"Origin", base},
        {"Referer", base},
        {"Cookie", "SOCS=CAI"},
        {"Accept-Language", "en-US,en;q=0.9"},
    };
    request.timeout = std::chrono::seconds(20);
    // The body is serialized once the search term is in place; dump also escapes quotes and
    // backslashes in the term, so it needs no preparation.
    set_json_body(request, body.dump());
    HttpResponse response = http_request(request);
    // Checked before parsing, so that an error page is reported with its status and the search
    // term and not as an answer without JSON.
    if (response.status != 200) {
        throw YouTubeSearchError("YouTube search failed with status " +
                                 std::to_string(response.status) + " for " + search_term);
    }
    return youtube_results(response.body, search_term);
}

}  // namespace tunara
