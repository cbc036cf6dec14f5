#include "tunara/providers/lyrics/genius.hpp"
#include "tunara/providers/lyrics/detail/genius_answers.hpp"

#include "tunara/base/json_access.hpp"
#include "tunara/base/text.hpp"
#include "tunara/base/utf8.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/html.hpp"
#include "tunara/config/config.hpp"
#include "tunara/log/logging.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace tunara {
namespace {

using json = nlohmann::ordered_json;

Logger& log() {
    return get_logger("tunara.providers.lyrics.genius");
}

constexpr std::string_view EXCLUDED_BLOCKS = "[data-exclude-from-selection]";

// The page writes its line breaks as "<br/>"; the other spellings cost nothing to accept.
std::string with_line_breaks(std::string_view page) {
    // Replaced in the raw page before it is parsed, so the breaks survive as newlines in the
    // extracted text: "a<br/>b" becomes "a", a newline and "b". None of the spellings is a prefix
    // of another, so their order does not matter.
    static constexpr std::array<std::string_view, 3> BREAKS = {"<br/>", "<br />", "<br>"};
    std::string out;
    out.reserve(page.size());
    std::size_t at = 0;
    while (at < page.size()) {
        bool replaced = false;
        for (const auto tag : BREAKS) {
            // compare() clips the range at the end of the page, so a tag cut off there simply does
            // not match and is copied as ordinary text.
            if (page.compare(at, tag.size(), tag) == 0) {
                out += '\n';
                at += tag.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += page[at++];
    }
    return out;
}

// Changes the text in place and removes one occurrence at most; without a match the text stays as
// it is.
void erase_first(std::string& text, std::string_view word) {
    if (const auto at = text.find(word); at != std::string::npos) text.erase(at, word.size());
}

// Error pages can be long; the start says what went wrong.
std::string excerpt(std::string_view body) {
    constexpr std::size_t LIMIT = 200;
    const std::string_view start = utf8_prefix(body, LIMIT);
    // Equal sizes mean that nothing was cut, so the dots mark only a shortened body.
    return start.size() == body.size() ? std::string(body) : std::string(start) + "...";
}

}  // namespace

std::optional<std::string> genius_page_lyrics(std::string_view page) {
    const auto document = HtmlDocument::parse(with_line_breaks(page));
    std::string lyrics;
    // The older layout keeps the lyrics in one block and wins if present. Otherwise they are
    // spread over several containers, which are joined in page order with a newline between them.
    if (const auto old_layout = document.select_one("div.lyrics")) {
        lyrics = old_layout->text_without(EXCLUDED_BLOCKS);
    } else {
        // Matches on the start of the class attribute, so whatever follows that prefix may vary.
        const auto containers = document.select("div[class^=Lyrics__Container]");
        if (containers.empty()) return std::nullopt;
        std::vector<std::string> parts;
        for (const auto& container : containers)
            parts.push_back(container.text_without(EXCLUDED_BLOCKS));
        lyrics = join(parts, "\n");
    }
    // Tested before trimming, so a page with nothing but white space gives an empty string rather
    // than nothing; callers of get_lyrics treat both as no lyrics.
    if (lyrics.empty()) return std::nullopt;
    lyrics = std::string(trim(lyrics));
    erase_first(lyrics, "desc");
    erase_first(lyrics, "Desc");
    return lyrics;
}

Genius::Genius(std::string access_token) : access_token_(std::move(access_token)) {
    // Reads the member because the parameter has already been moved from. The entry must be in
    // headers_ before the session receives them on the next line.
    headers_.emplace_back("Authorization", "Bearer " + access_token_);
    session_.set_headers(headers_);
    session_.set_timeout(GENIUS_TIMEOUT);
}

HttpResponse Genius::api_get(const std::string& path, HttpFields params) const {
    const std::string url = endpoint_url(Endpoint::genius_api, path);
    HttpResponse response = session_.request({.url = url,
                                              .params = std::move(params),
                                              .timeout = GENIUS_TIMEOUT,
                                              .proxy = GlobalConfig::proxy_for(url)});
    if (response.status == 401) {
        // exchange returns the previous value, so among several threads only the first warns. The
        // placeholder test comes first, which leaves the flag untouched for a user's own token.
        if (is_placeholder_credential(access_token_) && !told_about_token_.exchange(true)) {
            // Without this, a build without its own token would just never
            // find lyrics on Genius, with the reason visible only in debug output.
            log().warning(
                "Genius refused the built-in placeholder access token, so no lyrics come from "
                "Genius. Use your own Genius API token: set genius_token in config.json, or pass "
                "--genius-access-token.");
        }
        throw LyricsProviderError("Genius refused the access token (401): " +
                                  excerpt(response.body) + ". Check genius_token in the settings.");
    }
    return response;
}

LyricsHits Genius::get_results(const std::string& name, const std::vector<std::string>& artists,
                               const LyricsOptions&) {
    return detail::genius_search_hits(
        api_get("/search", {{"q", name + " - " + join(artists, ", ")}}));
}

LyricsHits detail::genius_search_hits(const HttpResponse& response) {
    const json body = parse_outside_json_or_discarded<json>(response.body);
    const json& hits = json_member(json_member(body, "response"), "hits");
    if (!hits.is_array()) {
        throw LyricsProviderError("Genius answered the search with status " +
                                  std::to_string(response.status) +
                                  " and no hits: " + excerpt(response.body));
    }
    LyricsHits results;
    for (const auto& hit : hits) {
        const json& result = json_member(hit, "result");
        const json& title = json_member(result, "full_title");
        const auto id = json_integer<std::int64_t>(json_member(result, "id"));
        if (!title.is_string() || !id) continue;
        set_hit(results, title.get<std::string>(), std::to_string(*id));
    }
    return results;
}

std::optional<std::string> Genius::extract_lyrics(const std::string& song_id,
                                                  const LyricsOptions&) {
    const std::string page_url =
        rebase_url(Endpoint::genius, detail::genius_page_link(api_get("/songs/" + song_id, {})));
    for (int attempt = 0; attempt < GENIUS_PAGE_ATTEMPTS; ++attempt) {
        const HttpResponse page = session_.request({.url = page_url,
                                                    .timeout = GENIUS_TIMEOUT,
                                                    .proxy = GlobalConfig::proxy_for(page_url)});
        if (page.ok()) return genius_page_lyrics(page.body);
    }
    return std::nullopt;
}

std::string detail::genius_page_link(const HttpResponse& song) {
    const json body = parse_outside_json_or_discarded<json>(song.body);
    const json& page_link = json_member(json_member(json_member(body, "response"), "song"), "url");
    if (!page_link.is_string()) {
        throw LyricsProviderError("Genius answered the song request with status " +
                                  std::to_string(song.status) +
                                  " and no page address: " + excerpt(song.body));
    }
    return page_link.get<std::string>();
}

}  // namespace tunara
