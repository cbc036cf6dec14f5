/*
 * Finds lyrics by scraping web pages in two steps: a search page yields link texts mapped to
 * lyrics addresses, then a chosen address yields the text. The free functions only build a path or
 * parse a page passed to them, while the two MusixMatch methods make the requests and hand over
 * the bodies. No state is kept between calls.
 */
#include "tunara/providers/lyrics/musixmatch.hpp"

#include "tunara/base/text.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/html.hpp"
#include "tunara/net/http.hpp"
#include "tunara/net/url.hpp"
#include "tunara/config/config.hpp"

namespace tunara {

// The artist test ignores case: "Harbor Lights (feat. Ines Calder)" with Marlow Vance and Ines
// Calder searches for "Harbor Lights (feat. Ines Calder) - Marlow Vance".
std::string musixmatch_search_path(std::string_view name, const std::vector<std::string>& artists,
                                   bool track_search) {
    const std::string lower_name = unicode_lower(std::string(name));
    std::vector<std::string> kept;
    for (const auto& artist : artists) {
        // An artist the name already mentions would only be said twice in the query.
        if (lower_name.find(unicode_lower(artist)) == std::string::npos) kept.push_back(artist);
    }
    std::string path = "/search/" + url_encode(std::string(name) + " - " + join(kept, ", "));
    // Added after the encoding, so that this slash stays a path separator.
    if (track_search) path += "/tracks";
    return path;
}

LyricsHits musixmatch_search_hits(std::string_view page) {
    const auto document = HtmlDocument::parse(page);
    const std::string base = endpoint_url(Endpoint::musixmatch);
    LyricsHits hits;
    // Only site-relative links match, which is why the base can simply be put in front.
    for (const auto& link : document.select("a[href^='/lyrics/']")) {
        set_hit(hits, link.text(), base + link.attr("href").value_or(""));
    }
    return hits;
}

std::string musixmatch_page_lyrics(std::string_view page) {
    const auto document = HtmlDocument::parse(page);
    std::vector<std::string> parts;
    for (const auto& paragraph : document.select("p.mxm-lyrics__content"))
        parts.push_back(paragraph.text());
    return join(parts, "\n");
}

LyricsHits MusixMatch::get_results(const std::string& name, const std::vector<std::string>& artists,
                                   const LyricsOptions& options) {
    const std::string url = endpoint_url(
        Endpoint::musixmatch, musixmatch_search_path(name, artists, options.track_search));
    const HttpResponse page = http_request({.url = url,
                                            .headers = headers(),
                                            .timeout = MUSIXMATCH_TIMEOUT,
                                            .proxy = GlobalConfig::proxy_for(url)});
    LyricsHits hits = musixmatch_search_hits(page.body);
    // Ends the recursion: the second call has track_search set and returns here even without hits,
    // so a search makes two requests at most.
    if (!hits.empty() || options.track_search) return hits;
    LyricsOptions tracks = options;
    tracks.track_search = true;
    return get_results(name, artists, tracks);
}

std::optional<std::string> MusixMatch::extract_lyrics(const std::string& page_url,
                                                      const LyricsOptions&) {
    const HttpResponse page = http_request({.url = page_url,
                                            .headers = headers(),
                                            .timeout = MUSIXMATCH_TIMEOUT,
                                            .proxy = GlobalConfig::proxy_for(page_url)});
    // The optional is filled even when the page has no lyrics paragraphs; it then holds an empty
    // string, not nullopt.
    return musixmatch_page_lyrics(page.body);
}

}  // namespace tunara
