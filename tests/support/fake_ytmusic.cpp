/*
 * Answers a client's YouTube Music web requests over HTTP from stored JSON documents. The
 * constructor redirects the youtube_music endpoint to this server, loads fixture answers through
 * the public setters and registers the routes; the destructor undoes the redirection. An API
 * request passes through the same steps in order: it is counted and may meet an injected failure,
 * its body is checked for the web app's context, and then the stored answer is looked up. Handlers
 * and test-facing methods share one State under one mutex. The static builders at the end produce
 * rows and pages that tests can store as answers.
 */
#include "support/fake_ytmusic.hpp"
#include "support/fixtures.hpp"

#include "tunara/net/endpoints.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace tunara::test {
namespace {

using json = nlohmann::ordered_json;

// The spaces belong to the run's text; song_row puts this between the artists, the album and the
// duration.
constexpr std::string_view DOT = " \u2022 ";

// Builds the JSON error object with the code repeated inside the body, so the HTTP status and the
// "code" field always agree.
FakeResponse service_error(int status, const std::string& message, const std::string& reason) {
    json body = {{"error", {{"code", status}, {"message", message}, {"errors", json::array()}, {"status", reason}}}};
    return FakeResponse::json(body.dump(), status);
}

FakeResponse invalid_argument() {
    return service_error(400, "Request contains an invalid argument.", "INVALID_ARGUMENT");
}

FakeResponse not_found() {
    return service_error(404, "Requested entity was not found.", "NOT_FOUND");
}

// The filter and exact-spelling switch of the web app's search options.
struct Filter {
    // The key that set_search_answer stores answers under: "songs", "videos" or "" for an
    // unfiltered search.
    std::string name;
    bool ignore_spelling = false;
};

// Matches the whole params string against a fixed table, percent signs included, without decoding
// it. A missing value means an unfiltered search, while an unknown one gives nullopt, which
// search() turns into a 400. A client that starts sending a new params string therefore needs an
// entry here first.
std::optional<Filter> filter_of(const std::optional<std::string>& params) {
    static const std::map<std::string, Filter> known = {
        {"EgWKAQIIAUICCAFqDBAOEAoQAxAEEAkQBQ%3D%3D", {"songs", true}},
        {"EgWKAQIQAUICCAFqDBAOEAoQAxAEEAkQBQ%3D%3D", {"videos", true}},
        {"EgWKAQIIAWoMEA4QChADEAQQCRAF", {"songs", false}},
        {"EgWKAQIQAWoMEA4QChADEAQQCRAF", {"videos", false}},
        {"EhGKAQ4IARABGAEgASgAOAFAAUICCAE%3D", {"", true}},
    };
    if (!params) return Filter{"", false};
    auto found = known.find(*params);
    if (found == known.end()) return std::nullopt;
    return found->second;
}

// A fresh document on each call, because search_page modifies its copy. The message section is
// element 0 of the inner "contents", and search_page relies on that path being there.
json no_results() {
    return json::parse(R"({"responseContext": {},
        "contents": {"tabbedSearchResultsRenderer": {"tabs": [{"tabRenderer": {"title": "YT Music",
            "content": {"sectionListRenderer": {"contents": [
                {"itemSectionRenderer": {"contents": [
                    {"messageRenderer": {"text": {"runs": [{"text": "No results found"}]}}}]}}]}}}}]}}})");
}

// The list page of an album: its initial data sits in a script as a string
// literal whose quotes and brackets are written as \xNN escapes.
std::string list_page(const std::string& list_id, const std::string& browse_id) {
    auto escaped = [](const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '{' || c == '}' || c == '[' || c == ']') {
                // Room for a backslash, an x, two hex digits and the terminating zero, so a quote
                // becomes \x22 and an opening brace \x7b.
                char buffer[5];
                // The cast keeps a negative char from being widened into more than two hex digits.
                std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
                out += buffer;
            } else {
                out += c;
            }
        }
        return out;
    };
    // The page names the list with the same "VL" prefix that browse() expects in front of a
    // playlist ID.
    json params = {{"browseId", "VL" + list_id}};
    std::string data;
    // Without a browse ID the page stays well formed but has empty contents, so a client finds no
    // album behind the list.
    if (!browse_id.empty()) {
        data = json{{"contents", {{"albumRef", {{"browseEndpoint", {{"browseId", browse_id}}}}}}}}.dump();
    } else {
        data = json{{"contents", json::object()}}.dump();
    }
    return "<!DOCTYPE html><html><head><title>YouTube Music</title></head><body>\n"
           "<script nonce=\"fake\">try {const initialData = [];initialData.push({path: '\\/browse', "
           "params: JSON.parse('" + escaped(params.dump()) + "'), data: '" + escaped(data) +
           "'});ytcfg.set({'YTMUSIC_INITIAL_DATA': initialData});} catch (e) {}</script>\n</body></html>\n";
}

json run(std::string_view text) { return json{{"text", text}}; }

// A run that links to a browse page; the page type is how a reader can tell an artist link from an
// album link.
json linked_run(std::string_view text, const std::string& id, std::string_view page_type) {
    return json{{"text", text},
                {"navigationEndpoint",
                 {{"browseEndpoint",
                   {{"browseId", id},
                    {"browseEndpointContextSupportedConfigs",
                     {{"browseEndpointContextMusicConfig", {{"pageType", page_type}}}}}}}}}};
}

json flex_column(json runs) {
    return json{{"musicResponsiveListItemFlexColumnRenderer", {{"text", {{"runs", std::move(runs)}}}}}};
}

// Derives a repeatable ID from a name by replacing every byte that is not alphanumeric: prefix
// "UC" and "Paper Lanterns" give "UCPaper_Lanterns". Names that differ only in such bytes, like "A
// B" and "A-B", share an ID. Each byte of a multi-byte character is handled separately.
std::string slug_id(std::string_view prefix, std::string_view text) {
    std::string id(prefix);
    // std::isalnum is undefined for negative values, hence the cast.
    for (char c : text) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return id;
}

}  // namespace

struct FakeYTMusic::State {
    // Guards the fields below. It is not recursive, so arrive() and api_body() lock and release it
    // by themselves, and the request methods take it only after both have returned.
    mutable std::mutex mutex;
    std::string previous_base;

    struct Search {
        std::string filter;
        // Empty for an answer that serves any query of its filter.
        std::optional<std::string> query;
        json answer;
    };
    // Kept in the order they were added; search() reads from the back so that later answers win.
    std::vector<Search> searches;
    FakeYTMusic::SearchHandler search_handler;
    // Shared by search and browse, so a token must be unique across both.
    std::map<std::string, json> continuations;
    std::map<std::string, std::string> album_pages;  // list ID -> browse ID
    std::map<std::string, json> albums;
    // Keyed by the playlist ID without the "VL" prefix that a browse request carries.
    std::map<std::string, json> playlists;
    std::map<std::string, json> videos;
    std::map<std::string, std::vector<int>> failures;  // endpoint -> statuses still to answer
    std::map<std::string, std::size_t> counts;
    std::map<std::string, std::vector<json>> bodies;

    // Counts the request and gives the injected failure, if one is due.
    std::optional<FakeResponse> arrive(const std::string& endpoint) {
        std::lock_guard lock(mutex);
        // Counting comes before the failure check, so requests that get an injected failure are
        // included in requests_to().
        ++counts[endpoint];
        auto& due = failures[endpoint];
        if (due.empty()) return std::nullopt;
        const int status = due.front();
        // Each request uses up one status from the front, so failures come in the order they were
        // queued.
        due.erase(due.begin());
        return service_error(status, "Injected failure", "UNAVAILABLE");
    }

    // The body of an API request when it carries the web app's context.
    std::optional<json> api_body(const std::string& endpoint, const FakeRequest& request) {
        const auto type = request.header("Content-Type");
        if (!type || type->find("application/json") == std::string::npos) return std::nullopt;
        // With exceptions turned off, malformed text yields a discarded value instead of throwing,
        // and the caller answers 400.
        json body = json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) return std::nullopt;
        {
            // The body is recorded before the context is checked, so a test can also inspect an
            // object that is then rejected. The inner scope releases the mutex before the caller
            // locks it again.
            std::lock_guard lock(mutex);
            bodies[endpoint].push_back(body);
        }
        // Each level is tested before it is indexed, since operator[] on a non-const object would
        // insert a missing key.
        const json* client = body.contains("context") && body["context"].is_object() &&
                                     body["context"].contains("client")
                                 ? &body["context"]["client"]
                                 : nullptr;
        // Requires the WEB_REMIX client name, a version that is not empty and a string "hl";
        // anything else counts as an invalid argument.
        if (client == nullptr || !client->is_object() || client->value("clientName", "") != "WEB_REMIX" ||
            client->value("clientVersion", "").empty() || !client->contains("hl") || !(*client)["hl"].is_string()) {
            return std::nullopt;
        }
        return body;
    }

    // Order of precedence: injected failure, context check, continuation, the test's handler,
    // stored answers, and finally the page without results.
    FakeResponse search(const FakeRequest& request) {
        if (auto failure = arrive("search")) return *failure;
        const auto body = api_body("search", request);
        if (!body) return invalid_argument();
        std::lock_guard lock(mutex);
        // A continuation is identified by the URL parameters alone, so its body needs the context
        // but no query.
        if (auto token = request.param("ctoken")) {
            // The token has to come in both parameters with the same value; a missing
            // "continuation" compares unequal and is refused too.
            if (request.param("continuation") != token) return invalid_argument();
            auto found = continuations.find(*token);
            if (found == continuations.end()) return invalid_argument();
            return FakeResponse::json(found->second.dump());
        }
        // A "params" value that is not a string is treated like an absent one, which means an
        // unfiltered search.
        const auto params = body->contains("params") && (*body)["params"].is_string()
                                ? std::optional((*body)["params"].get<std::string>())
                                : std::nullopt;
        const auto filter = filter_of(params);
        if (!filter || !body->contains("query") || !(*body)["query"].is_string()) return invalid_argument();
        const std::string query = (*body)["query"].get<std::string>();
        if (search_handler) {
            // The handler runs with the mutex held, so it must not call methods of this object
            // that lock it, such as requests_to() or set_search_answer(), or it would deadlock. An
            // empty result passes the query on to the stored answers.
            if (auto answer = search_handler(filter->name, query)) return FakeResponse::json(answer->dump());
        }
        const Search* fallback = nullptr;
        // Going backwards, the newest exact query match returns at once, while the newest general
        // answer is only remembered. With answers stored for "a" and then for any query, "a" still
        // gets its own answer and "b" gets the general one.
        for (auto it = searches.rbegin(); it != searches.rend(); ++it) {
            if (it->filter != filter->name) continue;
            if (it->query == query) return FakeResponse::json(it->answer.dump());
            if (!it->query && fallback == nullptr) fallback = &*it;
        }
        return FakeResponse::json((fallback != nullptr ? fallback->answer : no_results()).dump());
    }

    // Serves albums, playlists and continuation pages. An ID of a known kind that was not
    // registered answers 404, and an ID of another kind answers 400.
    FakeResponse browse(const FakeRequest& request) {
        if (auto failure = arrive("browse")) return *failure;
        const auto body = api_body("browse", request);
        if (!body) return invalid_argument();
        std::lock_guard lock(mutex);
        // Checked first because a continuation request does not need a browseId.
        if (body->contains("continuation")) {
            const json& token = (*body)["continuation"];
            if (!token.is_string()) return invalid_argument();
            auto found = continuations.find(token.get<std::string>());
            if (found == continuations.end()) return invalid_argument();
            return FakeResponse::json(found->second.dump());
        }
        if (!body->contains("browseId") || !(*body)["browseId"].is_string()) return invalid_argument();
        const std::string id = (*body)["browseId"].get<std::string>();
        if (id.starts_with("MPRE")) {
            auto found = albums.find(id);
            return found == albums.end() ? not_found() : FakeResponse::json(found->second.dump());
        }
        if (id.starts_with("VL")) {
            // Drops the two characters of "VL", so "VLPL1" looks up the playlist registered as
            // "PL1".
            auto found = playlists.find(id.substr(2));
            return found == playlists.end() ? not_found() : FakeResponse::json(found->second.dump());
        }
        return invalid_argument();
    }

    FakeResponse player(const FakeRequest& request) {
        if (auto failure = arrive("player")) return *failure;
        const auto body = api_body("player", request);
        if (!body) return invalid_argument();
        std::lock_guard lock(mutex);
        const std::string id = body->value("videoId", "");
        if (auto found = videos.find(id); found != videos.end()) return FakeResponse::json(found->second.dump());
        // An unknown or absent video ID is still a 200; the error is reported inside
        // playabilityStatus, so clients must read that and not just the HTTP status.
        return FakeResponse::json(json{{"responseContext", json::object()},
                                       {"playabilityStatus", {{"status", "ERROR"}, {"reason", "Video unavailable"}}}}
                                      .dump());
    }

    // Answers a page request, which has no JSON body to check, and counts it as "playlist". An
    // unregistered list also gets a 200, with a page that names no album.
    FakeResponse list_page_answer(const FakeRequest& request) {
        if (auto failure = arrive("playlist")) return *failure;
        std::lock_guard lock(mutex);
        const std::string list_id = request.param("list").value_or("");
        auto found = album_pages.find(list_id);
        // The recorded fixture page is used only while the list still points to the fixture album.
        // Registering another browse ID for that list switches to the generated page.
        if (found != album_pages.end() && list_id == FakeYTMusic::ALBUM_LIST_ID &&
            found->second == FakeYTMusic::ALBUM_BROWSE_ID) {
            return FakeResponse::html(fixture_text("ytmusic/album-page.html"));
        }
        return FakeResponse::html(list_page(list_id, found != album_pages.end() ? found->second : ""));
    }
};

FakeYTMusic::FakeYTMusic(std::optional<FakeTls> tls)
    : FakeHttpServer(std::move(tls)), state_(std::make_unique<State>()) {
    // Must be read before the next line replaces it, since the destructor restores this value.
    state_->previous_base = endpoint_url(Endpoint::youtube_music);
    set_endpoint_url(Endpoint::youtube_music, base_url());

    // The defaults go through the same setters that tests use, so a later call for the same filter
    // or key takes precedence over them.
    set_search_answer("songs", ytmusic_fixture("search-songs"));
    set_continuation(std::string(SONGS_CONTINUATION), ytmusic_fixture("search-songs-continuation"));
    set_search_answer("videos", ytmusic_fixture("search-videos"));
    set_search_answer("", ytmusic_fixture("search-unfiltered"));
    add_album(std::string(ALBUM_LIST_ID), std::string(ALBUM_BROWSE_ID), ytmusic_fixture("album-browse"));
    add_playlist(std::string(PLAYLIST_ID), ytmusic_fixture("playlist-browse"));
    set_continuation(std::string(PLAYLIST_CONTINUATION), ytmusic_fixture("playlist-continuation"));
    add_video(std::string(VIDEO_ID), ytmusic_fixture("player"));

    route("GET", "/", [this](const FakeRequest&) {
        // The home page is counted under the empty endpoint name, so fail_next("") and
        // requests_to("") refer to it.
        if (auto failure = state_->arrive("")) return *failure;
        return FakeResponse::html(
            "<!DOCTYPE html><html><head><script nonce=\"fake\">ytcfg.set({\"INNERTUBE_CLIENT_NAME\": "
            "\"WEB_REMIX\", \"VISITOR_DATA\": \"" + std::string(VISITOR_ID) +
            "\", \"HL\": \"en\"});</script></head><body></body></html>");
    });
    route("GET", "/playlist", [this](const FakeRequest& request) { return state_->list_page_answer(request); });
    route("POST", "/youtubei/v1/search", [this](const FakeRequest& request) { return state_->search(request); });
    route("POST", "/youtubei/v1/browse", [this](const FakeRequest& request) { return state_->browse(request); });
    route("POST", "/youtubei/v1/player", [this](const FakeRequest& request) { return state_->player(request); });
}

FakeYTMusic::~FakeYTMusic() {
    // The routes use state_, which is destroyed before the base class destructor runs, so the
    // server has to stop first.
    stop();
    set_endpoint_url(Endpoint::youtube_music, state_->previous_base);
}

void FakeYTMusic::set_search_answer(std::string_view filter, const json& answer, std::optional<std::string> query) {
    std::lock_guard lock(state_->mutex);
    // Appends without replacing; an older answer for the same filter and query stays in the list
    // but is no longer reached.
    state_->searches.push_back({std::string(filter), std::move(query), answer});
}

void FakeYTMusic::set_search_handler(SearchHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->search_handler = std::move(handler);
}

void FakeYTMusic::set_continuation(std::string token, const json& answer) {
    std::lock_guard lock(state_->mutex);
    state_->continuations[std::move(token)] = answer;
}

void FakeYTMusic::add_album(std::string list_id, std::string browse_id, const json& answer) {
    std::lock_guard lock(state_->mutex);
    // Copies browse_id because the next line moves from it, so these two lines must keep their
    // order. An album with an empty list ID can be reached only by its browse ID.
    if (!list_id.empty()) state_->album_pages[std::move(list_id)] = browse_id;
    state_->albums[std::move(browse_id)] = answer;
}

void FakeYTMusic::add_playlist(std::string playlist_id, const json& answer) {
    std::lock_guard lock(state_->mutex);
    state_->playlists[std::move(playlist_id)] = answer;
}

void FakeYTMusic::add_video(std::string video_id, const json& answer) {
    std::lock_guard lock(state_->mutex);
    state_->videos[std::move(video_id)] = answer;
}

void FakeYTMusic::fail_next(std::string_view endpoint, int status, int times) {
    std::lock_guard lock(state_->mutex);
    auto& due = state_->failures[std::string(endpoint)];
    // Adds to what is still queued: 500 twice and then 429 once gives 500, 500, 429, and then
    // normal answers. A count of zero or less adds nothing.
    for (int i = 0; i < times; ++i) due.push_back(status);
}

std::size_t FakeYTMusic::requests_to(std::string_view endpoint) const {
    std::lock_guard lock(state_->mutex);
    // Looks the name up without inserting, so an endpoint that was never asked gives 0.
    auto found = state_->counts.find(std::string(endpoint));
    return found == state_->counts.end() ? 0 : found->second;
}

std::vector<json> FakeYTMusic::bodies(std::string_view endpoint) const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy, which later requests do not change. It can hold fewer entries than
    // requests_to() counts, because requests with an injected failure or without a JSON object are
    // not recorded.
    auto found = state_->bodies.find(std::string(endpoint));
    return found == state_->bodies.end() ? std::vector<json>{} : found->second;
}

json FakeYTMusic::song_row(std::string_view video_id, std::string_view title, std::string_view artist,
                           std::string_view album, std::string_view duration) {
    return song_row(video_id, title, std::vector<std::string>{std::string(artist)}, album, duration);
}

// Builds a row of two columns, the title and a line of runs. Artists A and B, album C and "3:05"
// give seven runs: A, " & ", B, the dot, C, the dot, "3:05". An empty album or duration is left
// out together with its dot.
json FakeYTMusic::song_row(std::string_view video_id, std::string_view title,
                           const std::vector<std::string>& artists, std::string_view album,
                           std::string_view duration) {
    // Used for both the play button and the title link, so the video ID in the two places cannot
    // differ; playlistItemData repeats it once more.
    const json watch = {{"videoId", video_id},
                        {"watchEndpointMusicSupportedConfigs",
                         {{"watchEndpointMusicConfig", {{"musicVideoType", "MUSIC_VIDEO_TYPE_ATV"}}}}}};
    json subtitle = json::array();
    for (const std::string& artist : artists) {
        if (!subtitle.empty()) subtitle.push_back(run(" & "));
        subtitle.push_back(linked_run(artist, slug_id("UC", artist), "MUSIC_PAGE_TYPE_ARTIST"));
    }
    if (!album.empty()) {
        subtitle.push_back(run(DOT));
        // The prefix starts with "MPRE", so browse() treats the ID as an album; it answers 404
        // until add_album registers it.
        subtitle.push_back(linked_run(album, slug_id("MPREb_", album), "MUSIC_PAGE_TYPE_ALBUM"));
    }
    if (!duration.empty()) {
        subtitle.push_back(run(DOT));
        subtitle.push_back(run(duration));
    }
    json title_run = {{"text", title}, {"navigationEndpoint", {{"watchEndpoint", watch}}}};
    return json{{"musicResponsiveListItemRenderer",
                 {{"overlay",
                   {{"musicItemThumbnailOverlayRenderer",
                     {{"content", {{"musicPlayButtonRenderer", {{"playNavigationEndpoint", {{"watchEndpoint", watch}}}}}}}}}}},
                  {"flexColumns", json::array({flex_column(json::array({title_run})), flex_column(subtitle)})},
                  {"playlistItemData", {{"videoId", video_id}}}}}};
}

// A first page of results. The token it carries is only text here: it must also be registered with
// set_continuation, or following it gets a 400.
json FakeYTMusic::search_page(const std::vector<json>& rows, std::optional<std::string> continuation) {
    json shelf = {{"title", {{"runs", {{{"text", "Songs"}}}}}}, {"contents", rows}};
    if (continuation) {
        shelf["continuations"] = json::array({{{"nextContinuationData", {{"continuation", *continuation}}}}});
    }
    json answer = no_results();
    // The shelf is appended after the message section of the empty page, so it is element 1 of the
    // contents.
    answer["contents"]["tabbedSearchResultsRenderer"]["tabs"][0]["tabRenderer"]["content"]["sectionListRenderer"]
          ["contents"]
              .push_back({{"musicShelfRenderer", shelf}});
    return answer;
}

json FakeYTMusic::no_results_page() { return no_results(); }

// Follow-up pages use a different wrapper, continuationContents, and their shelf has no title.
// Passing another token makes a chain, and leaving it out ends the listing.
json FakeYTMusic::search_continuation_page(const std::vector<json>& rows, std::optional<std::string> continuation) {
    json shelf = {{"contents", rows}};
    if (continuation) {
        shelf["continuations"] = json::array({{{"nextContinuationData", {{"continuation", *continuation}}}}});
    }
    return json{{"responseContext", json::object()}, {"continuationContents", {{"musicShelfContinuation", shelf}}}};
}

// Takes the name without folder or extension: "player" reads ytmusic/player.json. Text that is not
// valid JSON throws here.
json ytmusic_fixture(std::string_view name) {
    return json::parse(fixture_text("ytmusic/" + std::string(name) + ".json"));
}

}  // namespace tunara::test
