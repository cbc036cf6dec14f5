/*
 * Turns the JSON of a Piped instance into search results and into an information record for the
 * media-extraction handler. A search runs from get_results through the session to
 * piped_search_results. The url of a result can later be handed to get_download_metadata or
 * get_views, which both fetch the streams answer through streams_answer. The parsing functions
 * take the answer as text and do no network access. A bad status or an answer of the wrong overall
 * shape raises AudioProviderError, while a malformed entry inside a good answer is skipped or
 * given empty values.
 */
#include "tunara/providers/audio/piped.hpp"

#include "tunara/base/json_access.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/config/config.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace tunara {
namespace {

using json = nlohmann::json;

constexpr std::chrono::seconds SEARCH_TIMEOUT{20};
constexpr std::chrono::seconds STREAMS_TIMEOUT{10};

// Starts from the shared audio options and replaces the format alone, since the selector has to
// fit the ext values that piped_info_record writes.
MediaExtractorOptions piped_handler_options(const AudioProviderArgs& args) {
    MediaExtractorOptions options = audio_handler_options(args);
    options.format = piped_format_selector(args.output_format);
    return options;
}

// A missing key and a value that is not a string both give an empty string, so callers can read
// optional fields without a check of their own.
std::string text_of(const json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

// Works on a full link as well as on a bare path: "/watch?v=abc" gives "abc". Without the marker
// the result is empty, not an error.
std::string piped_video_id(std::string_view url) {
    const auto at = url.find("?v=");
    return at == std::string_view::npos ? std::string() : std::string(url.substr(at + 3));
}

std::vector<Result> piped_search_results(std::string_view body, const std::string& search_term,
                                         const std::string& filter) {
    const json answer = parse_outside_json_or_discarded<json>(body);
    // Text that is not JSON comes back as a discarded value, which is not an object, so this one
    // check covers broken JSON as well as a wrong shape. It has to come before the loop, which
    // relies on items being an array.
    if (!answer.is_object() || !answer.contains("items") || !answer["items"].is_array()) {
        throw AudioProviderError("Failed to get results for " + search_term +
                                 " from Piped: the answer has no items");
    }
    const bool songs = filter == "music_songs";
    const bool isrc = is_isrc(search_term);
    const std::string host = endpoint_url(Endpoint::piped);
    std::vector<Result> results;
    for (const auto& item : answer["items"]) {
        // A mixed answer may hold entries of other types; they are dropped without an error.
        if (!item.is_object() || text_of(item, "type") != "stream") continue;
        const std::string path = text_of(item, "url");
        const std::string uploader = text_of(item, "uploaderName");
        Result::Fields fields;
        fields.source = "piped";
        // The item's url is a path on the instance, so the host goes in front of it. The
        // identifier below is cut from the same path.
        fields.url = host + path;
        fields.verified = songs;
        fields.name = text_of(item, "title");
        const auto duration = item.find("duration");
        // A missing or non-numeric duration becomes 0.0, which therefore means unknown here.
        fields.duration = duration != item.end() && duration->is_number() ? duration->get<double>() : 0.0;
        fields.author = uploader;
        fields.result_id = piped_video_id(path);
        fields.isrc_search = isrc;
        fields.search_query = search_term;
        // The uploader counts as the artist just for the songs filter. For other filters artists
        // stays unset and the uploader appears as author alone.
        if (songs) fields.artists = std::vector<std::string>{uploader};
        results.emplace_back(std::move(fields));
    }
    return results;
}

std::string piped_info_record(std::string_view streams_body, std::string_view video_id,
                              std::string_view url) {
    const json answer = parse_outside_json_or_discarded<json>(streams_body);
    if (!answer.is_object()) {
        throw AudioProviderError("Failed to get metadata for " + std::string(url) +
                                 " from Piped: the answer is not a JSON object");
    }
    // Made an array explicitly, because a default json value is null: an answer without streams
    // must still give "formats": [] in the record.
    json formats = json::array();
    if (auto streams = answer.find("audioStreams"); streams != answer.end() && streams->is_array()) {
        for (const auto& stream : *streams) {
            if (!stream.is_object()) continue;
            const std::string quality = text_of(stream, "quality");
            // The nested braces become a JSON object because each inner pair begins with a string.
            // The bitrate is the text before the first space, so "128 kbps" gives "128"; without a
            // space the whole text is kept. A missing contentLength is written as null, so the key
            // is present either way.
            json format = {
                {"url", text_of(stream, "url")},
                {"ext", text_of(stream, "codec") == "opus" ? "webm" : "m4a"},
                {"abr", quality.substr(0, quality.find(' '))},
                {"filesize", stream.value("contentLength", json())},
            };
            formats.push_back(std::move(format));
        }
    }
    const json record = {
        {"title", text_of(answer, "title")},
        {"id", std::string(video_id)},
        {"view_count", answer.value("views", json())},
        {"extractor", "Generic"},
        {"webpage_url", std::string(url)},
        {"formats", std::move(formats)},
    };
    return record.dump();
}

// The ext names here must stay in step with piped_info_record, which labels opus streams webm and
// the others m4a. The "/best" part is the fallback when no format has the wanted ext.
std::string piped_format_selector(std::string_view output_format) {
    if (output_format == "m4a") return "best[ext=m4a]/best";
    if (output_format == "opus") return "best[ext=webm]/best";
    return "best";
}

// args is read twice in this call, so it is passed as it is and not moved: the order in which
// arguments are evaluated is unspecified, and the options could otherwise be built from an emptied
// object.
Piped::Piped(AudioProviderArgs args) : AudioProvider(args, piped_handler_options(args)) {}

std::vector<Result> Piped::get_results(const std::string& search_term, const SearchOptions& options) {
    // The filter after defaulting goes both into the request and to piped_search_results, so the
    // verified flag matches the search that was really sent.
    const std::string filter = options.filter.value_or("music_videos");
    HttpFields params = {{"q", search_term}, {"filter", filter}};
    // An unset option is left out of the query, which differs from sending "false".
    if (options.ignore_spelling) params.emplace_back("ignore_spelling", *options.ignore_spelling ? "true" : "false");
    if (options.limit) params.emplace_back("limit", std::to_string(*options.limit));
    // The search goes straight to the instance; only the metadata request
    // uses the configured proxy.
    const HttpResponse response = session_.request({.url = endpoint_url(Endpoint::piped, "/search"),
                                                    .params = std::move(params),
                                                    .headers = {{"accept", "*/*"}},
                                                    .timeout = SEARCH_TIMEOUT});
    if (response.status != 200) {
        throw AudioProviderError("Failed to get results for " + search_term + " from Piped: " +
                                 response.body);
    }
    return piped_search_results(response.body, search_term, filter);
}

// Shared by the metadata and the view count requests. The full address is built first because the
// proxy is chosen by it.
std::string Piped::streams_answer(const std::string& url) const {
    const std::string streams_url = endpoint_url(Endpoint::piped, "/streams/" + piped_video_id(url));
    const HttpResponse response = http_request({.url = streams_url,
                                                .timeout = STREAMS_TIMEOUT,
                                                .proxy = GlobalConfig::proxy_for(streams_url)});
    if (response.status != 200) {
        throw AudioProviderError("Failed to get metadata for " + url + " from Piped: " + response.body);
    }
    return response.body;
}

MediaInfo Piped::get_download_metadata(const std::string& url, bool download) {
    const std::string record = piped_info_record(streams_answer(url), piped_video_id(url), url);
    return audio_handler().process_info(record, download);
}

std::int64_t Piped::get_views(const std::string& url) {
    const json answer = parse_outside_json_or_discarded<json>(streams_answer(url));
    // json_count is reached only for an object that has the key; a different shape, like an
    // unreadable count, leaves views empty and ends in the error below.
    const auto views = answer.is_object() && answer.contains("views")
                           ? json_count(answer["views"])
                           : std::nullopt;
    if (!views) throw AudioProviderError("No view count found for " + url + " on Piped");
    return *views;
}

// One request per address, one after the other, with counts in the order of urls. The first
// failure propagates and the counts gathered so far are lost.
std::vector<std::int64_t> Piped::get_views(const std::vector<std::string>& urls) {
    std::vector<std::int64_t> views;
    views.reserve(urls.size());
    for (const auto& url : urls) views.push_back(get_views(url));
    return views;
}

}  // namespace tunara
