#include "tunara/providers/audio/ytmusic.hpp"

#include "tunara/net/endpoints.hpp"
#include "tunara/formatter/formatter.hpp"
#include "tunara/services/ytmusic/ytmusic_client.hpp"

namespace tunara {

const std::vector<SearchOptions> YouTubeMusic::GET_RESULTS_OPTS = {
    {.filter = "songs", .ignore_spelling = true, .limit = 50},
    {.filter = "videos", .ignore_spelling = true, .limit = 50},
};

YouTubeMusic::YouTubeMusic(AudioProviderArgs args)
    : AudioProvider(std::move(args)), client_(std::make_unique<YTMusicClient>("de")) {}

void YouTubeMusic::prepare() {
    client_->prepare();
}

// Defined here because the header only forward-declares YTMusicClient, and unique_ptr needs the
// complete type to delete it.
YouTubeMusic::~YouTubeMusic() = default;

std::vector<Result> ytmusic_results(const std::vector<YTMusicSearchResult>& hits,
                                    const std::string& search_term) {
    // Depends on the search term alone, so it is worked out once and stamped on each result.
    const bool isrc_search = is_isrc(search_term);
    std::vector<Result> results;
    for (const auto& hit : hits) {
        // The check for an empty artist list is also what makes artists.front() below valid.
        if (!hit.video_id || hit.video_id->empty() || !hit.artists || hit.artists->empty()) {
            continue;
        }
        const bool is_song = hit.result_type == "song";
        std::vector<std::string> artists;
        artists.reserve(hit.artists->size());
        for (const auto& artist : *hit.artists) artists.push_back(artist.name);

        Result::Fields fields;
        fields.source = "YouTubeMusic";
        fields.url = is_song ? youtube_music_watch_url(*hit.video_id)
                             : youtube_watch_url(*hit.video_id);
        fields.verified = is_song;
        fields.name = hit.title.value_or("");
        fields.duration = parse_duration(hit.duration);
        fields.author = artists.front();
        fields.result_id = *hit.video_id;
        fields.isrc_search = isrc_search;
        fields.search_query = search_term;
        // Must come after the author was copied from artists.front(), since the move empties the
        // list.
        fields.artists = std::move(artists);
        fields.explicit_ = hit.is_explicit;
        if (hit.album && !hit.album->name.empty()) fields.album = hit.album->name;
        results.emplace_back(std::move(fields));
    }
    return results;
}

std::vector<Result> YouTubeMusic::get_results(const std::string& search_term,
                                              const SearchOptions& options) {
    // A view into the caller's options, which outlive the search call; it stays unset for an
    // unfiltered search.
    std::optional<std::string_view> filter;
    if (options.filter) filter = *options.filter;
    // Without a limit the client keeps to its first page, as the service's
    // own unfiltered search does.
    auto hits = client_->search(search_term, filter, options.ignore_spelling.value_or(false),
                                options.limit.value_or(20));
    return ytmusic_results(hits, search_term);
}

bool check_ytmusic_connection() {
    YouTubeMusic provider;
    return !provider.get_results("a").empty();
}

}  // namespace tunara
