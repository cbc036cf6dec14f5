// The lyrics sources: Genius's API answers, the pages of the scraped sites
// and the synced-lyrics service's answer.
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

#include "tunara/net/endpoints.hpp"
#include "tunara/providers/lyrics/azlyrics.hpp"
#include "tunara/providers/lyrics/detail/genius_answers.hpp"
#include "tunara/providers/lyrics/genius.hpp"
#include "tunara/providers/lyrics/musixmatch.hpp"
#include "tunara/services/synced_lyrics/synced_lyrics.hpp"

#include <string>

namespace tunara {
namespace {

// The hit a provider would take for the fuzz song.
void choose(const LyricsHits& hits) {
    (void)best_lyrics_hit(hits, *fuzz_song().name, *fuzz_song().artists);
}

}  // namespace

int fuzz_genius_answers(const std::uint8_t* data, std::size_t size) {
    const HttpResponse response{.status = 200, .body = std::string(fuzz_text(data, size))};
    try {
        choose(detail::genius_search_hits(response));
    } catch (const LyricsProviderError&) {}
    try {
        (void)rebase_url(Endpoint::genius, detail::genius_page_link(response));
    } catch (const LyricsProviderError&) {}
    return 0;
}

// Each page reader takes every page: a site that changes its layout sends
// one reader the page of another.
int fuzz_lyrics_pages(const std::uint8_t* data, std::size_t size) {
    const std::string_view page = fuzz_text(data, size);
    (void)genius_page_lyrics(page);
    (void)azlyrics_x_code(page);
    choose(azlyrics_search_hits(page));
    (void)azlyrics_page_lyrics(page);
    choose(musixmatch_search_hits(page));
    (void)musixmatch_page_lyrics(page);
    return 0;
}

int fuzz_synced_lyrics_answer(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer = fuzz_text(data, size);
    const std::string search = fuzz_song().display_name();
    (void)choose_synced_lyrics(answer, search, false);
    (void)choose_synced_lyrics(answer, search, true);
    return 0;
}

}  // namespace tunara
