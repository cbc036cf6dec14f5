/*
 * Searches SoundCloud through the web app's API and turns playable tracks into results.
 * SoundCloud::get_results runs two searches on its client, filters the items and asks for an album
 * per kept track. Those client calls go through get, which adds the client_id and renews it once
 * when it is refused. The identifier is found by reading the web app's scripts and is then cached
 * in the client under a mutex. Answers are parsed here with tolerant helpers, so a missing field
 * leaves a default, while a failed request or an answer that is not an object throws
 * AudioProviderError.
 */
#include "tunara/providers/audio/soundcloud.hpp"

#include "tunara/net/endpoints.hpp"
#include "tunara/net/html.hpp"
#include "tunara/net/http.hpp"
#include "tunara/net/url.hpp"
#include "tunara/base/json_access.hpp"
#include "tunara/base/regex.hpp"
#include "tunara/base/json_parse.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace tunara {
namespace {

using json = nlohmann::json;

constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (X11; Linux x86_64; rv:141.0) Gecko/20100101 Firefox/141.0";
// Applies to a single request. One search may make several: the start page, scripts, result pages
// and a repeat after a renewal.
constexpr std::chrono::seconds SOUNDCLOUD_TIMEOUT{20};
// The client_id sits near the start of the script that holds it.
constexpr std::string_view SCRIPT_RANGE = "bytes=0-50000";

std::string text_of(const json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Returns a reference, so a missing key needs an object that outlives the call: the static null.
// The reference to a found value is valid only as long as the object passed in.
const json& member(const json& object, const char* key) {
    static const json none;
    auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// Absent and zero stay distinct, which lets item_from fall back to another key only when there is
// no number.
std::optional<double> number_of(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// Broken JSON arrives as a discarded value and fails the same object check. Callers can use find
// on the returned body without testing its type again.
json parse_answer(const HttpResponse& response, std::string_view what) {
    json body = parse_outside_json_or_discarded<json>(response.body);
    if (!body.is_object()) {
        throw AudioProviderError("SoundCloud's " + std::string(what) + " answer is not a JSON object");
    }
    return body;
}

// No item for an entry without an id that can be held: any id in range
// would name another track.
std::optional<SoundCloudItem> item_from(const json& entry) {
    const auto id = json_integer<std::int64_t>(member(entry, "id"));
    if (!id) return std::nullopt;
    SoundCloudItem item;
    item.kind = text_of(entry, "kind");
    item.id = *id;
    item.title = text_of(entry, "title");
    item.permalink_url = text_of(entry, "permalink_url");
    if (auto user = entry.find("user"); user != entry.end() && user->is_object()) {
        item.username = text_of(*user, "username");
        // The type is tested first, because get<bool> throws on a value that is not a boolean.
        // Anything but a true boolean counts as not verified.
        item.user_verified = user->value("verified", json()).is_boolean() && (*user)["verified"].get<bool>();
    }
    item.full_duration = number_of(entry, "full_duration");
    // duration stands in only when full_duration is missing or not a number. Both are taken as
    // milliseconds, since get_results divides the value by 1000 whichever key it came from.
    if (!item.full_duration) item.full_duration = number_of(entry, "duration");
    item.playback_count = json_count(member(entry, "playback_count"));
    if (auto media = entry.find("media"); media != entry.end() && media->is_object()) {
        if (auto codes = media->find("transcodings");
            codes != media->end() && codes->is_array() && !codes->empty() && (*codes)[0].is_object()) {
            item.first_transcoding_url = text_of((*codes)[0], "url");
        }
    }
    return item;
}

}  // namespace

SoundCloudClient::SoundCloudClient() { session_.set_header("User-Agent", std::string(USER_AGENT)); }

// Runs while client_id holds the mutex, so it must not call client_id or get: std::mutex is not
// recursive.
std::string SoundCloudClient::discover_client_id() const {
    const HttpResponse page = session_.request({.url = endpoint_url(Endpoint::soundcloud),
                                                .timeout = SOUNDCLOUD_TIMEOUT});
    if (!page.ok()) {
        throw AudioProviderError("SoundCloud's start page answered " + std::to_string(page.status));
    }
    std::vector<std::string> scripts;
    for (const auto& script : HtmlDocument::parse(page.body).select("script[src]")) {
        std::string src = script.attr("src").value_or("");
        // A src can be protocol-relative ("//host/a.js"), a full address or a path on the site.
        // The first gets a scheme, the last is joined to the site's address, and one that still
        // does not parse is passed over.
        if (src.rfind("//", 0) == 0) {
            src = "https:" + src;
        } else if (!parse_url(src)) {
            src = join_url(endpoint_url(Endpoint::soundcloud), src);
        }
        const auto parts = parse_url(src);
        if (!parts) continue;
        const std::string& path = parts->path;
        // The size test guards the subtraction below it, which would wrap around for a path
        // shorter than the ".js" ending.
        if (path.find("/assets/") != std::string::npos && path.size() > 3 &&
            path.compare(path.size() - 3, 3, ".js") == 0) {
            scripts.push_back(src);
        }
    }
    static const Regex client_id_pattern(R"re(client_id:"([^"]+)")re");
    // The web app defines the identifier in one of its last scripts.
    for (auto script = scripts.rbegin(); script != scripts.rend(); ++script) {
        const HttpResponse code = session_.request(
            {.url = *script, .headers = {{"Range", std::string(SCRIPT_RANGE)}}, .timeout = SOUNDCLOUD_TIMEOUT});
        // A partial answer has status 206, not 200, so ok() is asked here. A script that fails to
        // load is no error as long as another one holds the identifier.
        if (!code.ok()) continue;
        if (auto match = client_id_pattern.search(code.body)) return match->group(1);
    }
    throw AudioProviderError("Could not find a SoundCloud client_id in the web app's scripts");
}

// The lock is held during discovery, so threads that arrive meanwhile wait and then use the stored
// value. The identifier is returned by value because another thread may replace the stored one
// after the lock is released. If discovery throws, the old value stays.
std::string SoundCloudClient::client_id(bool renew) const {
    std::lock_guard lock(mutex_);
    if (renew || !client_id_) client_id_ = discover_client_id();
    return *client_id_;
}

std::string SoundCloudClient::get(const std::string& url, const HttpFields& params,
                                  std::string_view what) const {
    std::string id = client_id();
    for (int attempt = 0;; ++attempt) {
        // Rebuilt from params on each attempt, so that the repeat carries the new client_id alone
        // and not the refused one beside it.
        HttpFields all = params;
        all.emplace_back("client_id", id);
        const HttpResponse response =
            session_.request({.url = url, .params = all, .timeout = SOUNDCLOUD_TIMEOUT});
        // The identifier rotates with the web app's releases.
        if ((response.status == 401 || response.status == 403) && attempt == 0) {
            const std::string renewed = client_id(true);
            id = renewed;
            continue;
        }
        if (response.status != 200) {
            throw AudioProviderError("SoundCloud answered " + std::to_string(response.status) +
                                     " to the " + std::string(what) + " request: " + response.body);
        }
        return response.body;
    }
}

std::vector<SoundCloudItem> SoundCloudClient::search(std::string_view query, std::size_t limit) const {
    std::vector<SoundCloudItem> items;
    std::string url = endpoint_url(Endpoint::soundcloud_api, "/search");
    HttpFields params = {{"q", std::string(query)},
                         {"limit", std::to_string(limit)},
                         {"offset", "0"}};
    // Counts usable items, not entries: with a limit of 20 and a first page of 20 entries, one of
    // them without an id, 19 items are held and the next page is fetched for the last one. A limit
    // of 0 sends no request.
    while (items.size() < limit) {
        // get returns the body of a 200 answer alone, so it is wrapped in a response again to suit
        // parse_answer.
        const json page = parse_answer(HttpResponse{.body = get(url, params, "search")}, "search");
        const auto collection = page.find("collection");
        if (collection == page.end() || !collection->is_array() || collection->empty()) break;
        for (const auto& entry : *collection) {
            if (items.size() == limit) break;
            if (!entry.is_object()) continue;
            if (auto item = item_from(entry)) items.push_back(std::move(*item));
        }
        // Later pages come as links that carry every parameter but the client_id.
        const std::string next = text_of(page, "next_href");
        if (next.empty()) break;
        url = next;
        // The link already holds the query, so sending the old parameters again would repeat them,
        // including the offset of 0. get still adds the client_id.
        params.clear();
    }
    return items;
}

// No album, or a first album without a text title, gives an empty optional; a failed request
// throws.
std::optional<std::string> SoundCloudClient::first_album_title(std::int64_t track_id) const {
    const std::string url =
        endpoint_url(Endpoint::soundcloud_api, "/tracks/" + std::to_string(track_id) + "/albums");
    const json answer = parse_answer(HttpResponse{.body = get(url, {}, "track albums")}, "track albums");
    const auto collection = answer.find("collection");
    if (collection == answer.end() || !collection->is_array() || collection->empty() ||
        !(*collection)[0].is_object()) {
        return std::nullopt;
    }
    auto title = (*collection)[0].find("title");
    if (title == (*collection)[0].end() || !title->is_string()) return std::nullopt;
    return title->get<std::string>();
}

std::string soundcloud_second_term(std::string_view term) {
    // The lazy group ends at the first hyphen that has text before it, and the second branch runs
    // to the last closing parenthesis. "artist - title (live)" becomes " title ", with the spaces
    // kept. A term with neither part is unchanged.
    static const Regex prefix_or_parenthesis(R"(^(.+?)-|(\(\w+[\s\S]*\)))");
    return prefix_or_parenthesis.replace(term, "");
}

SoundCloud::SoundCloud(AudioProviderArgs args) : AudioProvider(std::move(args)) {}

std::vector<Result> SoundCloud::get_results(const std::string& search_term, const SearchOptions&) {
    const SoundCloudClient& client = client_;
    std::vector<SoundCloudItem> items = client.search(search_term, SOUNDCLOUD_SEARCH_ITEMS);
    // A second search without the artist prefix and the bracketed tail
    // finds uploads titled by the song alone; duplicates stay in.
    const std::vector<SoundCloudItem> more =
        client.search(soundcloud_second_term(search_term), SOUNDCLOUD_SEARCH_ITEMS);
    items.insert(items.end(), more.begin(), more.end());

    std::vector<Result> results;
    for (const auto& item : items) {
        if (item.kind != "track") continue;
        // Preview-only tracks give 30 seconds of the song, and tracks
        // without any transcoding (blocked in this region) give nothing.
        if (!item.first_transcoding_url ||
            item.first_transcoding_url->find("/preview/") != std::string::npos) {
            continue;
        }
        Result::Fields fields;
        fields.source = "soundcloud";
        fields.url = item.permalink_url;
        fields.verified = item.user_verified;
        fields.name = item.title;
        // Milliseconds to seconds: 215000 becomes 215.0, and an unknown length becomes 0.
        fields.duration = item.full_duration.value_or(0.0) / 1000.0;
        fields.author = item.username;
        fields.result_id = std::to_string(item.id);
        fields.isrc_search = false;
        fields.search_query = search_term;
        fields.views = item.playback_count;
        fields.explicit_ = false;
        // Costs one more request per track, so it comes after the filters above, and skipped items
        // cause none.
        fields.album = client.first_album_title(item.id);
        results.emplace_back(std::move(fields));
    }
    return results;
}

}  // namespace tunara
