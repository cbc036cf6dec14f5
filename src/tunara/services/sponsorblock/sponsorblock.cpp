/*
 * Asks the SponsorBlock service which parts of a video to skip and turns its JSON answer into
 * segments sorted by start. get_sponsor_segments makes the one request and hands the parsed answer
 * to sponsor_segments_of, which reads it entry by entry and drops the entries it cannot use.
 * Trouble with the request or the answer is logged at debug level and ends as an empty list, so a
 * caller cannot tell it from a video without segments.
 */
#include "tunara/services/sponsorblock/sponsorblock.hpp"
#include "tunara/services/sponsorblock/detail/sponsor_answer.hpp"

#include "tunara/base/json_access.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/config/config.hpp"
#include "tunara/log/logging.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

namespace tunara {
namespace {

Logger& logger() { return get_logger("tunara.utils.sponsorblock"); }

// The service answers quickly or not at all; a song must not wait long for
// an optional extra.
constexpr std::chrono::seconds REQUEST_TIMEOUT{10};

// The lists travel as JSON text inside a query parameter: the items sponsor and intro become
// ["sponsor","intro"].
std::string json_array_text(const std::vector<std::string>& items) {
    return nlohmann::json(items).dump();
}

// A segment entry of the answer; nothing for entries of another action type
// or without a usable range.
std::optional<SponsorSegment> read_segment(const nlohmann::ordered_json& entry) {
    // Older answers carry no action type; every segment was a skip then.
    const auto& action = json_member(entry, "actionType");
    if (!action.is_null() && (!action.is_string() || action.get<std::string>() != "skip")) {
        return std::nullopt;
    }
    const auto& range = json_member(entry, "segment");
    if (!range.is_array() || range.size() != 2 || !range[0].is_number() || !range[1].is_number()) {
        return std::nullopt;
    }
    SponsorSegment segment;
    segment.start = range[0].get<double>();
    segment.end = range[1].get<double>();
    // Infinity could pass the order test, and every comparison with NaN is false, so finiteness is
    // tested first. [12.5, 30] is kept; [30, 30] is dropped because it covers no time.
    if (!std::isfinite(segment.start) || !std::isfinite(segment.end) || segment.end <= segment.start) {
        return std::nullopt;
    }
    const auto& category = json_member(entry, "category");
    if (category.is_string()) segment.category = category.get<std::string>();
    return segment;
}

}  // namespace

std::vector<SponsorSegment> get_sponsor_segments(const std::string& video_id,
                                                 const std::vector<std::string>& categories) {
    if (video_id.empty() || categories.empty()) return {};
    const std::string url = endpoint_url(Endpoint::sponsorblock, "/api/skipSegments");
    nlohmann::ordered_json answer;
    try {
        HttpRequest request{.url = url,
                            .params = {{"videoID", video_id},
                                       {"categories", json_array_text(categories)},
                                       {"actionTypes", json_array_text({"skip"})}},
                            .timeout = REQUEST_TIMEOUT,
                            .proxy = GlobalConfig::proxy_for(url)};
        const HttpResponse response = http_request(request);
        // 404 is the service's ordinary "nothing known" answer, so it is taken out before ok()
        // would report it as trouble.
        if (response.status == 404) {
            logger().debug("No sponsor segments for %s", video_id);
            return {};
        }
        if (!response.ok()) {
            logger().debug("The sponsor segment service answered %d for %s; going on without cutting",
                           response.status, video_id);
            return {};
        }
        // Parsing stays inside the try, so that an exception from a malformed body also ends as an
        // empty list.
        answer = parse_outside_json<nlohmann::ordered_json>(response.body);
    } catch (const std::exception& e) {
        logger().debug("Could not get the sponsor segments of %s: %s", video_id, e.what());
        return {};
    }
    return detail::sponsor_segments_of(answer, video_id);
}

std::vector<SponsorSegment> detail::sponsor_segments_of(const nlohmann::ordered_json& answer,
                                                        const std::string& video_id) {
    if (!answer.is_array()) {
        logger().debug("The sponsor segments of %s came in an unknown form; going on without cutting",
                       video_id);
        return {};
    }
    std::vector<SponsorSegment> segments;
    for (const auto& entry : answer) {
        // An unusable entry costs only itself; the rest of the answer still counts.
        if (auto segment = read_segment(entry)) segments.push_back(std::move(*segment));
    }
    // The stable sort keeps the service's order for equal starts. Overlapping segments stay
    // separate entries.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const SponsorSegment& a, const SponsorSegment& b) { return a.start < b.start; });
    return segments;
}

}  // namespace tunara
