/*
 * Searches Bandcamp for tracks and turns the hits into provider results. get_results runs the
 * search, fetches the details of the hits one after another and fills a Result from each. Requests
 * go through get_body, while the functions in detail work on answer text alone and send nothing.
 * They share read_answer, which rejects an answer that is no object or that reports an error;
 * beyond that, missing track details become empty or zero values.
 */
#include "tunara/providers/audio/bandcamp.hpp"
#include "tunara/providers/audio/detail/source_answers.hpp"

#include "tunara/base/json_access.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/config/config.hpp"
#include "tunara/log/logging.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>

namespace tunara {
namespace {

using json = nlohmann::json;

// Given to each request separately. One get_results call sends the search, then one or two
// requests per hit, so its total wait can be much longer than this.
constexpr std::chrono::seconds BANDCAMP_TIMEOUT{10};

Logger& log() { return get_logger("tunara.providers.audio.bandcamp"); }

// The URL is built first because the proxy is chosen by it. Any status but 200 is a failure, other
// 2xx codes included; what only names the request in the message.
std::string get_body(const std::string& path, HttpFields params, std::string_view what) {
    const std::string url = endpoint_url(Endpoint::bandcamp, path);
    HttpResponse response = http_request({.url = url,
                                          .params = std::move(params),
                                          .timeout = BANDCAMP_TIMEOUT,
                                          .proxy = GlobalConfig::proxy_for(url)});
    if (response.status != 200) {
        throw AudioProviderError("Bandcamp answered " + std::to_string(response.status) + " to the " +
                                 std::string(what) + " request: " + response.body);
    }
    // body is a member of a local object, not a local itself, so without std::move it would be
    // copied.
    return std::move(response.body);
}

// Every answer is read as JSON whatever its content type says, and some
// failures come as 200 with an "error" flag instead of an error status.
json read_answer(std::string_view answer, std::string_view what) {
    // Text that does not parse raises no exception here; it gives a value that is no object, so
    // the test below catches it too.
    json body = parse_outside_json_or_discarded<json>(answer);
    if (!body.is_object()) {
        throw AudioProviderError("Bandcamp's " + std::string(what) + " answer is not a JSON object");
    }
    // Only a boolean true counts as a refusal. The type is tested before get<bool>, which throws
    // on anything but a boolean.
    if (auto error = body.find("error"); error != body.end() && error->is_boolean() && error->get<bool>()) {
        const auto message = body.value("error_message", std::string("no message"));
        throw AudioProviderError("Bandcamp refused the " + std::string(what) + " request: " + message);
    }
    return body;
}

// Missing, null and wrongly typed values all give nullopt, so one odd field does not cost the rest
// of the answer. Whole numbers still convert to double: 215 reads as 215.0.
template <class T>
std::optional<T> opt(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    try {
        return found->get<T>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Identifiers beyond the range of T are no identifiers: they give no value,
// as do missing and non-numeric ones.
template <std::integral T>
std::optional<T> whole(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    return json_integer<T>(*found);
}

}  // namespace

std::vector<std::pair<std::int64_t, std::int64_t>> bandcamp_search(std::string_view text) {
    return detail::bandcamp_search_hits(
        get_body("/api/fuzzysearch/2/app_autocomplete",
                 {{"q", std::string(text)}, {"param_with_locations", "true"}}, "search"));
}

std::vector<std::pair<std::int64_t, std::int64_t>> detail::bandcamp_search_hits(
    std::string_view answer) {
    const json body = read_answer(answer, "search");
    std::vector<std::pair<std::int64_t, std::int64_t>> hits;
    // An answer missing one of the keys read here counts as one without
    // hits; an answer of another shape is a failure.
    const auto results = body.find("results");
    if (results == body.end()) return hits;
    if (!results->is_array()) {
        throw AudioProviderError("Bandcamp's search answer holds no list of results");
    }
    for (const auto& entry : *results) {
        if (!entry.is_object()) {
            throw AudioProviderError("Bandcamp's search answer holds a result that is no object");
        }
        const auto type = entry.find("type");
        // Returning here also drops the hits gathered so far, unlike an entry of another type,
        // which is merely passed over.
        if (type == entry.end()) return {};
        // Tracks are the only hits kept; "t" is also the tralbum_type sent when the details are
        // requested. A type that is not a string compares unequal and is skipped without an
        // exception.
        if (*type != "t") continue;
        const auto band_id = entry.find("band_id");
        const auto track_id = entry.find("id");
        if (band_id == entry.end() || track_id == entry.end() || !band_id->is_number() ||
            !track_id->is_number()) {
            return {};
        }
        // No track can be asked for by an identifier too large to hold; the
        // other hits stay.
        const auto band = json_integer<std::int64_t>(*band_id);
        const auto track = json_integer<std::int64_t>(*track_id);
        // The band comes first and the track second, the order in which get_results unpacks the
        // pair and get_bandcamp_track takes its arguments. Both are std::int64_t, so the compiler
        // would not notice a swap.
        if (band && track) hits.emplace_back(*band, *track);
    }
    return hits;
}

// Sends one request for the details and a second only when they say that the track has lyrics. An
// exception from either request leaves the function, so a failed lyrics request also loses the
// details already read.
BandCampTrack get_bandcamp_track(std::int64_t artist_id, std::int64_t track_id) {
    BandCampTrack track = detail::bandcamp_track_details(
        get_body("/api/mobile/25/tralbum_details",
                 {{"band_id", std::to_string(artist_id)},
                  {"tralbum_id", std::to_string(track_id)},
                  {"tralbum_type", "t"}},
                 "track details"));
    if (track.has_lyrics.value_or(false)) {
        // The identifier from the details answer is used both to ask for the lyrics and to look
        // them up in the reply, so the two cannot disagree.
        track.lyrics = detail::bandcamp_track_lyrics(
            get_body("/api/mobile/25/tralbum_lyrics",
                     {{"tralbum_id", std::to_string(track.track_id)}, {"tralbum_type", "t"}},
                     "lyrics"),
            track.track_id);
    }
    return track;
}

// Identifiers and numbers that are missing or unusable become 0 and plain texts become empty,
// while optional fields stay without a value. A caller cannot tell a missing number from a real 0.
BandCampTrack detail::bandcamp_track_details(std::string_view answer) {
    const json details = read_answer(answer, "track details");
    BandCampTrack track;
    track.track_id = whole<std::int64_t>(details, "id").value_or(0);
    track.track_title = opt<std::string>(details, "title").value_or("");
    // Only the first element of tracks is read. The tests run from left to right, so [0] is
    // reached only on a non-empty array; indexing a const array out of range is undefined.
    if (auto tracks = details.find("tracks");
        tracks != details.end() && tracks->is_array() && !tracks->empty() && (*tracks)[0].is_object()) {
        const json& first = (*tracks)[0];
        track.track_number = whole<int>(first, "track_num").value_or(0);
        track.track_duration_seconds = opt<double>(first, "duration").value_or(0.0);
        track.track_streamable = opt<bool>(first, "is_streamable");
        track.has_lyrics = opt<bool>(first, "has_lyrics");
    }
    track.is_price_set = opt<bool>(details, "is_set_price");
    // The price object is present even when the answer names neither currency nor amount; then
    // both of its members are empty.
    track.price = BandCampPrice{opt<std::string>(details, "currency"), opt<double>(details, "price")};
    track.require_email = opt<bool>(details, "require_email");
    track.is_purchasable = opt<bool>(details, "is_purchasable");
    track.is_free = opt<bool>(details, "free_download");
    track.is_preorder = opt<bool>(details, "is_preorder");
    if (auto tags = details.find("tags"); tags != details.end() && tags->is_array()) {
        for (const auto& tag : *tags) {
            // Tags that are no objects or have no text as name are skipped, and the others keep
            // their order.
            if (tag.is_object()) {
                if (auto name = opt<std::string>(tag, "name")) track.tags.push_back(*name);
            }
        }
    }
    track.track_url = opt<std::string>(details, "bandcamp_url").value_or("");
    track.art_id = whole<std::int64_t>(details, "art_id").value_or(0);
    // The image address is derived from art_id, which has to be set first: 123 gives the path
    // "/img/a123_0.jpg".
    track.art_url =
        endpoint_url(Endpoint::bandcamp_images, "/img/a" + std::to_string(track.art_id) + "_0.jpg");
    if (auto band = details.find("band"); band != details.end() && band->is_object()) {
        track.artist_id = whole<std::int64_t>(*band, "band_id").value_or(0);
        track.artist_title = opt<std::string>(*band, "name").value_or("");
    }
    track.album_id = whole<std::int64_t>(details, "album_id").value_or(0);
    track.album_title = opt<std::string>(details, "album_title");
    track.label_id = whole<std::int64_t>(details, "label_id").value_or(0);
    track.label_title = opt<std::string>(details, "label");
    track.about = opt<std::string>(details, "about");
    track.credits = opt<std::string>(details, "credits");
    track.date_released_unix = whole<std::int64_t>(details, "release_date").value_or(0);
    return track;
}

std::optional<std::string> detail::bandcamp_track_lyrics(std::string_view answer,
                                                         std::int64_t track_id) {
    const json body = read_answer(answer, "lyrics");
    // The map may lack the track or hold null for it: then there are
    // simply no lyrics, which is no reason to lose the track.
    if (auto lyrics = body.find("lyrics"); lyrics != body.end() && lyrics->is_object()) {
        // The lyrics map is keyed by the track identifier as decimal text, so track 42 is looked
        // up under "42". The temporary string lives until opt returns, which keeps the pointer
        // from c_str() valid for the call.
        return opt<std::string>(*lyrics, std::to_string(track_id).c_str());
    }
    return std::nullopt;
}

BandCamp::BandCamp(AudioProviderArgs args) : AudioProvider(std::move(args)) {}

std::vector<Result> BandCamp::get_results(const std::string& search_term, const SearchOptions&) {
    std::vector<std::pair<std::int64_t, std::int64_t>> hits;
    try {
        hits = bandcamp_search(search_term);
    } catch (const std::exception&) {
        // The search is one of several sources; an outage here must not
        // fail the song.
        log().exception(std::current_exception(), "Failed to get results from BandCamp");
        return {};
    }
    std::vector<Result> results;
    for (const auto& [artist_id, track_id] : hits) {
        // Results keep the order of the search hits. The handler above covers the search alone, so
        // an exception from this call goes on to the caller of get_results.
        const BandCampTrack track = get_bandcamp_track(artist_id, track_id);
        std::vector<std::string> artists;
        // Splits the artist title at ", ". For "A, B" the first pass finds the comma at 1, stores
        // "A" and moves start to 3; the second finds none, and substr cuts the oversized count at
        // the end of the text, giving "B". A title without the separator gives one artist, and an
        // empty title gives one empty name.
        for (std::size_t start = 0;;) {
            const auto comma = track.artist_title.find(", ", start);
            artists.push_back(track.artist_title.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 2;
        }
        Result::Fields fields;
        fields.source = "bandcamp";
        fields.url = track.track_url;
        fields.verified = false;
        fields.name = track.track_title;
        fields.duration = track.track_duration_seconds;
        fields.author = track.artist_title;
        // The track's URL serves as its identifier as well, so both fields hold the same text.
        fields.result_id = track.track_url;
        fields.search_query = search_term;
        fields.artists = std::move(artists);
        fields.album = track.album_title;
        results.emplace_back(std::move(fields));
    }
    return results;
}

}  // namespace tunara
