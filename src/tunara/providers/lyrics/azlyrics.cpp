#include "tunara/providers/lyrics/azlyrics.hpp"

#include "tunara/base/text.hpp"
#include "tunara/base/utf8.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/html.hpp"

namespace tunara {

// For the text `value", "abc123");` the marker is at 0, the code starts at 9 and the end marker is
// found at 15, which gives abc123.
std::optional<std::string> azlyrics_x_code(std::string_view script) {
    constexpr std::string_view MARKER = "value\"";
    constexpr std::size_t CODE_OFFSET = 9;  // past `value", "`
    const auto marker = script.find(MARKER);
    if (marker == std::string_view::npos || marker + CODE_OFFSET > script.size())
        return std::nullopt;
    const std::size_t start = marker + CODE_OFFSET;
    const auto end = script.find("\");", start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(script.substr(start, end - start));
}

LyricsHits azlyrics_search_hits(std::string_view page) {
    const auto document = HtmlDocument::parse(page);
    LyricsHits hits;
    for (const auto& cell : document.select("td")) {
        const auto link = cell.select_one("a[href]");
        if (!link) continue;
        const std::string href(trim(link->attr("href").value_or("")));
        if (href.empty()) continue;
        const auto title = cell.select_one("span");
        const auto artist = cell.select_one("b");
        // A cell with a link but no <span> or <b> still counts, with that half of the title left
        // empty.
        const std::string title_text(title ? trim(title->text()) : std::string_view());
        const std::string artist_text(artist ? trim(artist->text()) : std::string_view());
        set_hit(hits, artist_text + " - " + title_text, href);
    }
    return hits;
}

std::optional<std::string> azlyrics_page_lyrics(std::string_view page) {
    const auto document = HtmlDocument::parse(page);
    std::optional<std::string> longest;
    std::size_t longest_length = 0;
    for (const auto& div : document.select("div")) {
        if (div.has_attr("class") || div.has_attr("id")) continue;
        std::string text = div.text();
        // Counted in characters rather than bytes, so text in a multi-byte script gains no
        // advantage over plain ASCII.
        const std::size_t length = utf8_length(text);
        if (!longest || length >= longest_length) {
            longest = std::move(text);
            longest_length = length;
        }
    }
    if (!longest) return std::nullopt;
    return std::string(trim(*longest));
}

AzLyrics::AzLyrics() {
    session_.set_headers(headers_);
    session_.set_timeout(AZLYRICS_TIMEOUT);
}

void AzLyrics::set_up() const {
    std::call_once(set_up_, [this] {
        auto code = fetch_x_code();
        std::lock_guard lock(mutex_);
        x_code_ = std::move(code);
    });
}

std::optional<std::string> AzLyrics::fetch_x_code() const {
    try {
        // The root page sets the visitor cookies the script's code goes with.
        (void)session_.get(endpoint_url(Endpoint::azlyrics, "/"));
        const HttpResponse script = session_.get(endpoint_url(Endpoint::azlyrics, "/geo.js"));
        if (!script.ok()) return std::nullopt;
        return azlyrics_x_code(script.body);
    } catch (const HttpError&) {
        // The search must not fail over it; the next search asks again.
        return std::nullopt;
    }
}

std::optional<std::string> AzLyrics::x_code() const {
    set_up();
    std::lock_guard lock(mutex_);
    return x_code_;
}

LyricsHits AzLyrics::get_results(const std::string& name, const std::vector<std::string>& artists,
                                 const LyricsOptions&) {
    auto code = x_code();
    if (!code) {
        // Fetched without holding the lock, so a slow site does not block threads that only read
        // the code. If two threads fetch at once, the later store stays.
        code = fetch_x_code();
        if (!code) return {};
        std::lock_guard lock(mutex_);
        x_code_ = code;
    }
    std::vector<std::string> named;
    // Empty names are left out so that they add no stray ", " to the query.
    for (const auto& artist : artists) {
        if (!artist.empty()) named.push_back(artist);
    }
    const HttpFields query = {{"q", join(named, ", ") + " - " + name}, {"x", *code}};
    const std::string url = endpoint_url(Endpoint::azlyrics_search, "/search.php");
    for (int attempt = 0; attempt < AZLYRICS_SEARCH_ATTEMPTS; ++attempt) {
        try {
            const HttpResponse page = session_.get(url, query);
            // The first successful page ends the loop even if it holds no hits; an error status
            // falls through and uses up one attempt.
            if (page.ok()) return azlyrics_search_hits(page.body);
        } catch (const HttpError& error) {
            // Only connection failures are worth another attempt. Any other HttpError leaves at
            // once and is logged by LyricsProvider::get_lyrics.
            if (!error.is_connection_failure()) throw;
        }
    }
    return {};
}

std::optional<std::string> AzLyrics::extract_lyrics(const std::string& page_url,
                                                    const LyricsOptions&) {
    const HttpResponse page = session_.get(rebase_url(Endpoint::azlyrics, page_url));
    if (!page.ok()) {
        throw LyricsProviderError("AZLyrics answered " + std::to_string(page.status) +
                                  " for the lyrics page");
    }
    return azlyrics_page_lyrics(page.body);
}

}  // namespace tunara
