/*
 * Imitates the segment lookup of SponsorBlock. A request goes through answer(), which checks the
 * parameters, then looks for a fixed answer for the video, and otherwise filters the stored
 * segments by category and action type. Tests add segments and answers while the server thread may
 * be reading them, so both maps are guarded by mutex_.
 */
#include "support/fake_sponsorblock.hpp"

#include "tunara/net/endpoints.hpp"

#include <algorithm>

namespace tunara::test {
namespace {

// A JSON array of texts, or nothing.
std::optional<std::vector<std::string>> text_array(const std::string& text) {
    // With exceptions turned off, malformed text yields a discarded value, which is no array and
    // so ends as nullopt. "[]" is valid and gives an empty list, which matches no segment.
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> items;
    for (const auto& item : value) {
        if (!item.is_string()) return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

// A text member, or the fallback when the object lacks it or holds something else.
std::string text_member(const nlohmann::ordered_json& object, const char* key, std::string fallback) {
    // Segments are stored as given and may be no object at all, so the kind is checked before
    // find().
    if (!object.is_object()) return fallback;
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

FakeSponsorBlock::FakeSponsorBlock() {
    route("GET", "/api/skipSegments", [this](const FakeRequest& request) { return answer(request); });
    previous_base_ = endpoint_url(Endpoint::sponsorblock);
    set_endpoint_url(Endpoint::sponsorblock, base_url());
}

FakeSponsorBlock::~FakeSponsorBlock() {
    stop();
    set_endpoint_url(Endpoint::sponsorblock, previous_base_);
}

nlohmann::ordered_json FakeSponsorBlock::segment_json(std::string_view category, double start, double end,
                                                      std::string_view action_type) {
    // The JSON library turns a braced list into an object when its items are all pairs starting
    // with a string, and into an array otherwise: start 1.0 and end 3.0 become "segment": [1.0,
    // 3.0]. The UUID is the same for every segment built here.
    return {{"category", category},
            {"actionType", action_type},
            {"segment", {start, end}},
            {"UUID", std::string(64, 'a') + "7"},
            {"locked", 0},
            {"votes", 3},
            {"videoDuration", 0},
            {"userID", std::string(64, 'b')},
            {"description", ""}};
}

void FakeSponsorBlock::add_segment(const std::string& video_id, std::string_view category, double start,
                                   double end, std::string_view action_type) {
    // Takes no lock here, since add_segment_json locks the non-recursive mutex itself.
    add_segment_json(video_id, segment_json(category, start, end, action_type));
}

void FakeSponsorBlock::add_segment_json(const std::string& video_id, nlohmann::ordered_json segment) {
    std::lock_guard lock(mutex_);
    segments_[video_id].push_back(std::move(segment));
}

void FakeSponsorBlock::set_answer(const std::string& video_id, FakeResponse response) {
    std::lock_guard lock(mutex_);
    answers_[video_id] = std::move(response);
}

FakeResponse FakeSponsorBlock::answer(const FakeRequest& request) {
    const auto video_id = request.param("videoID");
    if (!video_id) return FakeResponse::text("videoID not specified", 400);
    // The default applies only when the parameter is absent; a present but empty value fails to
    // parse and gives 400.
    const auto categories = text_array(request.param("categories").value_or(R"(["sponsor"])"));
    if (!categories) return FakeResponse::text("Categories parameter does not match format requirements.", 400);
    const auto action_types = text_array(request.param("actionTypes").value_or(R"(["skip"])"));
    if (!action_types) return FakeResponse::text("actionTypes parameter does not match format requirements.", 400);

    std::lock_guard lock(mutex_);
    // A fixed answer wins over stored segments, but only for requests whose parameters passed the
    // checks above.
    if (auto fixed = answers_.find(*video_id); fixed != answers_.end()) return fixed->second;
    nlohmann::ordered_json found = nlohmann::ordered_json::array();
    if (auto known = segments_.find(*video_id); known != segments_.end()) {
        for (const auto& segment : known->second) {
            const auto category = text_member(segment, "category", "");
            // A segment without a text actionType counts as "skip", while one without a text
            // category gets "" and matches only if the request lists an empty category.
            const auto action = text_member(segment, "actionType", "skip");
            if (contains(*categories, category) && contains(*action_types, action)) found.push_back(segment);
        }
    }
    // No match is answered with 404 and not with an empty array, whether the video is unknown or
    // its segments were all filtered out.
    if (found.empty()) return FakeResponse::text("Not Found", 404);
    return FakeResponse::json(found);
}

}  // namespace tunara::test
