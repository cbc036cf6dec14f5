// The requests of the YouTube Music client: every API call is a POST of the
// endpoint's fields plus a context that names the web app's client and the
// interface language.

#include "tunara/services/ytmusic/ytmusic_client.hpp"

#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/net/url.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/base/regex.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/services/ytmusic/detail/ytmusic_parse.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <utility>

namespace tunara {
namespace {

using ytmusic::Json;

Logger& log() {
    static Logger& logger = get_logger("tunara.utils.ytmusic_client");
    return logger;
}

constexpr std::chrono::milliseconds REQUEST_TIMEOUT{30000};
constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (X11; Linux x86_64; rv:141.0) Gecko/20100101 Firefox/141.0";
// The consent cookie: without it, visitors from some regions get a consent
// page instead of an answer.
constexpr std::string_view CONSENT_COOKIE = "SOCS=CAI";

// The web app sends its build date as its version; a current-looking one is
// what the service checks.
std::string client_version() {
    // The date is in UTC, so the version doesn't depend on the machine's time zone. gmtime_r
    // writes to the local struct, where gmtime would share a static one between threads. The
    // buffer needs 9 bytes: eight digits and the terminator.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &utc);
    return "1." + std::string(date) + ".01.00";
}

// The search-options string of the web app for a filter and the
// exact-spelling switch (field 8 = 1 in the protobuf it encodes).
std::optional<std::string> search_params(std::optional<std::string_view> filter, bool ignore_spelling) {
    // With neither a filter nor exact spelling the result is nullopt, and search() then sends no
    // "params" field at all.
    if (!filter) {
        if (ignore_spelling) return "EhGKAQ4IARABGAEgASgAOAFAAUICCAE%3D";
        return std::nullopt;
    }
    if (*filter == "songs") {
        return ignore_spelling ? "EgWKAQIIAUICCAFqDBAOEAoQAxAEEAkQBQ%3D%3D" : "EgWKAQIIAWoMEA4QChADEAQQCRAF";
    }
    if (*filter == "videos") {
        return ignore_spelling ? "EgWKAQIQAUICCAFqDBAOEAoQAxAEEAkQBQ%3D%3D" : "EgWKAQIQAWoMEA4QChADEAQQCRAF";
    }
    // search() calls this before it posts anything, so a wrong filter fails without a request.
    throw YTMusicError("Invalid filter provided: \"" + std::string(*filter) +
                       "\". Use one of: songs, videos, or no filter");
}

// Relies on search_params() having refused other filters first; whatever isn't "songs" is taken as
// videos here.
std::string result_type_of(std::string_view filter) { return filter == "songs" ? "song" : "video"; }

// Runs while a failure is already being reported, so a body that isn't JSON must not raise a
// second error. It gives "no details" instead, as does a body without a message.
std::string error_text(const HttpResponse& response) {
    try {
        const Json body = parse_outside_json<Json>(response.body);
        if (auto message = ytmusic::text_at(body, {"error", "message"})) return *message;
    } catch (const nlohmann::json::exception&) {
    }
    return "no details";
}

}  // namespace

// Holds the client's state and its request path: post() builds the body and headers, and the
// headers fetch the visitor ID on first use. The language is set by the constructor and only read
// afterwards; the visitor fields change later and need the mutex.
struct YTMusicClient::Impl {
    std::string language;

    std::mutex visitor_mutex;
    // Separate from visitor_id so that "asked without success" differs from "not asked yet"; a
    // failed attempt is not repeated.
    bool visitor_asked = false;
    std::optional<std::string> visitor_id;

    // Pass true for API calls and false for pages. visitor() itself has to pass false: with true
    // it would call itself and lock the same non-recursive mutex again.
    HttpFields headers(bool json) {
        const std::string origin = endpoint_url(Endpoint::youtube_music);
        HttpFields fields = {
            {"User-Agent", std::string(USER_AGENT)},
            {"Accept", "*/*"},
            {"Origin", origin},
            {"Referer", origin + "/"},
            {"Cookie", std::string(CONSENT_COOKIE)},
        };
        if (json) {
            fields.emplace_back("X-YouTube-Client-Name", "67");
            if (auto id = visitor()) fields.emplace_back("X-Goog-Visitor-Id", *id);
        }
        return fields;
    }

    // The visitor ID that the start page hands out: the service answers
    // anonymous clients more consistently with one. Asked once per client;
    // without it the requests still work.
    std::optional<std::string> visitor() {
        // Held during the request on purpose. Threads that arrive meanwhile wait for the one
        // answer instead of sending their own, which can take as long as the request's time-out.
        std::lock_guard lock(visitor_mutex);
        if (visitor_asked) return visitor_id;
        // Set before the request, so an exception or an error status counts as asked too.
        visitor_asked = true;
        try {
            HttpRequest request{.url = endpoint_url(Endpoint::youtube_music, "/"),
                                .headers = headers(false),
                                .timeout = REQUEST_TIMEOUT};
            const HttpResponse response = http_request(request);
            // Group 1 is the value between the quotes: "VISITOR_DATA": "abc" gives abc. The raw
            // string needs its own delimiter because the pattern contains )" itself.
            static const Regex pattern(R"re("VISITOR_DATA"\s*:\s*"([^"]+)")re");
            if (auto found = pattern.search(response.body); found && response.ok()) {
                visitor_id = found->group(1);
            }
        } catch (const std::exception& error) {
            // Failure is only logged, since the ID is optional; a later headers(true) just leaves
            // the field out.
            log().debug("No visitor ID from YouTube Music: %s", error.what());
        }
        return visitor_id;
    }

    Json context() const {
        // Built anew for each request, so the version date moves on in a process that runs for
        // days.
        return Json{{"client", {{"clientName", "WEB_REMIX"}, {"clientVersion", client_version()}, {"hl", language}}},
                    {"user", Json::object()}};
    }

    // POSTs to an API endpoint; gives the status and the parsed answer.
    // An unreadable success answer is an error; error statuses are left to
    // the caller.
    std::pair<long, Json> post(std::string_view endpoint, Json fields, const UrlParams& extra = {}) {
        Json body = Json{{"context", context()}};
        // Merges the caller's fields into the top level beside the context. A field called
        // "context" would replace the one built above.
        for (auto it = fields.begin(); it != fields.end(); ++it) body[it.key()] = it.value();

        HttpRequest request{.method = "POST",
                            .url = endpoint_url(Endpoint::youtube_music, "/youtubei/v1/" + std::string(endpoint)),
                            .params = {{"alt", "json"}},
                            .headers = headers(true),
                            .timeout = REQUEST_TIMEOUT};
        // Appended after "alt", so the continuation parameters of a search end up in the same
        // query string.
        request.params.insert(request.params.end(), extra.begin(), extra.end());
        // With the default handler, dump() throws on invalid UTF-8. A query with broken bytes is
        // sent with replacement characters instead.
        set_json_body(request, body.dump(-1, ' ', false, Json::error_handler_t::replace));
        const HttpResponse response = http_request(request);
        if (!response.ok()) {
            log().debug("YouTube Music answered %d to %s", response.status, std::string(endpoint));
            // The service's own error body is reduced to a single member, "error_text", which
            // status_error() reads back. The two must agree on that name.
            return {response.status, Json{{"error_text", error_text(response)}}};
        }
        try {
            return {response.status, parse_outside_json<Json>(response.body)};
        } catch (const nlohmann::json::exception&) {
            // Callers get the client's own error type here and needn't know about the JSON
            // library's exceptions.
            throw YTMusicError("YouTube Music sent an unreadable answer to " + std::string(endpoint));
        }
    }

    // post() for calls where every error status is a failure.
    Json post_ok(std::string_view endpoint, Json fields, const UrlParams& extra = {}) {
        auto [status, answer] = post(endpoint, std::move(fields), extra);
        // Use this where no error status has a meaning of its own. get_album and get_playlist call
        // post() directly, since for them 400 and 404 are an answer.
        if (status < 200 || status >= 300) throw status_error(endpoint, status, answer);
        return answer;
    }

    // Expects the object that post() returns for an error status; other JSON gives "no details".
    static YTMusicError status_error(std::string_view endpoint, long status, const Json& answer) {
        return YTMusicError("YouTube Music answered " + std::to_string(status) + " to " +
                            std::string(endpoint) + ": " +
                            ytmusic::text_at(answer, {"error_text"}).value_or("no details"));
    }

    // Unknown and malformed IDs are answered with these; to the caller both
    // mean that there is nothing under that ID.
    static bool is_unknown_id(long status) { return status == 400 || status == 404; }
};

YTMusicClient::YTMusicClient(std::string language) : impl_(std::make_unique<Impl>()) {
    impl_->language = std::move(language);
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header doesn't
// have.
YTMusicClient::~YTMusicClient() = default;

// The reference points into the client and is valid only as long as the client lives.
const std::string& YTMusicClient::language() const { return impl_->language; }

void YTMusicClient::prepare() const {
    // Fetches the visitor ID ahead of time so that the first API call needn't wait for it. Failure
    // isn't reported to the caller. The method can be const because the change happens behind the
    // pointer.
    impl_->visitor();
}

std::vector<YTMusicSearchResult> YTMusicClient::search(std::string_view query,
                                                       std::optional<std::string_view> filter,
                                                       bool ignore_spelling, int limit) const {
    Json fields = {{"query", std::string(query)}};
    if (auto params = search_params(filter, ignore_spelling)) fields["params"] = *params;

    const std::optional<std::string> result_type =
        filter ? std::optional(result_type_of(*filter)) : std::nullopt;
    const Json answer = impl_->post_ok("search", fields);
    if (!answer.is_object()) throw YTMusicError("YouTube Music sent an unreadable answer to search");
    ytmusic::SearchPage page = ytmusic::parse_search(answer, result_type);
    std::vector<YTMusicSearchResult> results = std::move(page.results);
    // An unfiltered search ends with its first page, whatever the limit.
    if (!result_type) return results;

    // Taken from the first page, because hits on later pages may come without a category; those
    // are filled in below.
    const std::optional<std::string> category = results.empty() ? std::nullopt : results.front().category;
    // std::cmp_less compares by value. A plain < would convert a limit of -1 to a huge unsigned
    // number and keep loading pages.
    while (page.continuation && std::cmp_less(results.size(), limit)) {
        const std::string token = *page.continuation;
        // The original query and filter go along again in the body, while the token is sent under
        // both parameter names.
        const Json next = impl_->post_ok("search", fields, {{"ctoken", token}, {"continuation", token}});
        page = ytmusic::parse_search_continuation(next, *result_type);
        // A page without rows would only repeat itself.
        if (page.results.empty()) break;
        for (auto& result : page.results) {
            if (!result.category) result.category = category;
            results.push_back(std::move(result));
        }
    }
    // Pages arrive whole, so the last one can overshoot: 60 hits for a limit of 50 are cut to 50.
    // A limit of zero or less loads no further pages and leaves the first one uncut.
    if (limit > 0 && std::cmp_greater(results.size(), limit)) results.resize(static_cast<std::size_t>(limit));
    return results;
}

std::optional<std::string> YTMusicClient::get_album_browse_id(std::string_view list_id) const {
    // Reads the HTML page instead of the API, hence the headers without client name and visitor
    // ID. A page that names no album gives nullopt; an error status throws.
    HttpRequest request{.url = endpoint_url(Endpoint::youtube_music, "/playlist"),
                        .params = {{"list", std::string(list_id)}},
                        .headers = impl_->headers(false),
                        .timeout = REQUEST_TIMEOUT};
    const HttpResponse response = http_request(request);
    if (!response.ok()) {
        throw YTMusicError("YouTube Music answered " + std::to_string(response.status) +
                           " to the album list page of " + std::string(list_id));
    }
    return ytmusic::find_album_browse_id(response.body);
}

std::optional<YTMusicAlbum> YTMusicClient::get_album(std::string_view browse_id) const {
    // Checked before the request, so an ID of another kind is reported as a caller's mistake and
    // not as an album that doesn't exist.
    if (!browse_id.starts_with("MPRE")) {
        throw YTMusicError("Invalid album browse ID \"" + std::string(browse_id) +
                           "\": album browse IDs begin with MPRE");
    }
    auto [status, answer] = impl_->post("browse", {{"browseId", std::string(browse_id)}});
    // Has to come before the general status check, which would throw for these as well.
    if (Impl::is_unknown_id(status)) return std::nullopt;
    if (status < 200 || status >= 300) throw Impl::status_error("browse", status, answer);
    return ytmusic::parse_album(answer, browse_id);
}

std::optional<YTMusicPlaylist> YTMusicClient::get_playlist(std::string_view playlist_id,
                                                           std::optional<int> limit) const {
    // Browsing needs the VL prefix: "PLabc" becomes "VLPLabc", and an ID that has it stays as it
    // is. The returned playlist keeps the ID in the form the caller gave.
    const std::string browse_id =
        playlist_id.starts_with("VL") ? std::string(playlist_id) : "VL" + std::string(playlist_id);
    auto [status, answer] = impl_->post("browse", {{"browseId", browse_id}});
    if (Impl::is_unknown_id(status)) return std::nullopt;
    if (status < 200 || status >= 300) throw Impl::status_error("browse", status, answer);

    std::optional<std::string> continuation;
    YTMusicPlaylist playlist = ytmusic::parse_playlist(answer, playlist_id, continuation);
    // Captures by reference, so each check sees the tracks added so far. Without a limit, pages
    // are loaded until no token is left.
    auto wants_more = [&] { return !limit || std::cmp_less(playlist.tracks.size(), *limit); };
    while (continuation && wants_more()) {
        const Json next = impl_->post_ok("browse", {{"continuation", *continuation}});
        ytmusic::PlaylistPage page = ytmusic::parse_playlist_continuation(next);
        // Ends the loop even if the empty page carries another token, which could otherwise go on
        // without adding tracks.
        if (page.tracks.empty()) break;
        for (auto& track : page.tracks) playlist.tracks.push_back(std::move(track));
        continuation = std::move(page.continuation);
    }
    // Cuts the surplus of the last page. A negative limit counts as 0, and both give a playlist
    // with its header data but no tracks, after one request.
    if (limit && std::cmp_greater(playlist.tracks.size(), std::max(*limit, 0))) {
        playlist.tracks.resize(static_cast<std::size_t>(std::max(*limit, 0)));
    }
    return playlist;
}

YTMusicVideoDetails YTMusicClient::get_song(std::string_view video_id) const {
    // Days since 1970 minus one, as the web app sends it; it only matters for
    // stream links, which are not asked for.
    const auto today = std::chrono::duration_cast<std::chrono::days>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    Json fields = {{"videoId", std::string(video_id)},
                   {"playbackContext", {{"contentPlaybackContext", {{"signatureTimestamp", today - 1}}}}}};
    // Unlike albums and playlists, an unknown video is no empty result: every error status throws,
    // and so does an answer without details.
    return ytmusic::parse_player(impl_->post_ok("player", std::move(fields)), video_id);
}

YTMusicClient& get_ytm_client() {
    // Created on the first call, which the language makes thread-safe for a local static. All
    // users share this client and therefore its single visitor ID.
    static YTMusicClient client("en");
    return client;
}

}  // namespace tunara
