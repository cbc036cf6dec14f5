#include "tunara/services/spotify/spotify_prefetch.hpp"

#include "tunara/base/concurrency.hpp"
#include "tunara/base/json_access.hpp"
#include "tunara/base/stop.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <charconv>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tunara {
namespace {

using json = nlohmann::ordered_json;

Logger& log() {
    static Logger& logger = get_logger("tunara.utils.spotify");
    return logger;
}

thread_local SpotifyPrefetch* active_prefetch = nullptr;

std::optional<std::size_t> whole_number(const json& value) {
    if (!value.is_number_unsigned()) return std::nullopt;
    return value.get<std::size_t>();
}

// The link of the page at `offset`, made from a next link that carries the
// next page's offset; nothing when it does not.
struct PageLinks {
    std::string before;  // up to and with "offset="
    std::string after;   // from the first character after the number

    std::string at(std::size_t offset) const { return before + std::to_string(offset) + after; }
};

std::optional<PageLinks> page_links(const std::string& next, std::size_t next_offset) {
    for (const char* mark : {"?offset=", "&offset="}) {
        const auto found = next.find(mark);
        if (found == std::string::npos) continue;
        const std::size_t digits = found + std::char_traits<char>::length(mark);
        std::size_t offset = 0;
        const auto [end, error] = std::from_chars(next.data() + digits, next.data() + next.size(), offset);
        if (error != std::errc{} || offset != next_offset) return std::nullopt;
        const auto rest = static_cast<std::size_t>(end - next.data());
        return PageLinks{next.substr(0, digits), next.substr(rest)};
    }
    return std::nullopt;
}

struct Listed {
    std::string album_id;
    std::string artist_id;
};

}  // namespace

struct SpotifyPrefetch::State {
    SpotifyPrefetch* previous = nullptr;
    bool enabled = false;
    TrackPrefetch tracks = TrackPrefetch::ahead;
    // The stop request of the work it asks ahead for: the creating thread's.
    std::stop_token stop;
    // The tracks listed so far, and what has been asked for (by request).
    Guarded<std::map<std::string, Listed, std::less<>>> listed;
    Guarded<std::set<std::string, std::less<>>> asked;
    // Last, so that it goes first: its workers use the members above.
    std::unique_ptr<WorkerPool> pool;

    void ask(std::string request, std::function<void(SpotifyClient&)> call) {
        const bool first = asked.with([&](auto& set) { return set.insert(request).second; });
        if (!first) return;
        // The future is not kept: a failure is the business of whoever asks
        // for the same request later.
        (void)pool->submit([this, request = std::move(request), call = std::move(call)] {
            const StopScope scope(stop);
            try {
                call(SpotifyClient::instance());
            } catch (const std::exception& error) {
                log().debug("Asking ahead for %s failed: %s", request, error.what());
            }
        });
    }
};

SpotifyPrefetch::SpotifyPrefetch(std::size_t workers, TrackPrefetch tracks)
    : state_(std::make_unique<State>()) {
    state_->tracks = tracks;
    try {
        state_->enabled = !SpotifyClient::instance().no_cache();
    } catch (const SpotifyError&) {
        state_->enabled = false;  // no client yet: whoever needs one reports that
    }
    state_->stop = current_stop_token();
    if (state_->enabled) {
        state_->pool = std::make_unique<WorkerPool>(
            PoolOptions{.workers = workers, .name = "SpotifyPrefetch", .stop = state_->stop});
    }
    state_->previous = active_prefetch;
    active_prefetch = this;
}

SpotifyPrefetch::~SpotifyPrefetch() {
    active_prefetch = state_->previous;
    if (state_->pool) state_->pool->stop();
}

SpotifyPrefetch* SpotifyPrefetch::active() { return active_prefetch; }

void SpotifyPrefetch::ask(std::string request, std::function<void(SpotifyClient&)> call) {
    if (state_->enabled) state_->ask(std::move(request), std::move(call));
}

void SpotifyPrefetch::pages_after(const json& first_page) {
    if (!state_->enabled) return;
    const json* page = &first_page;
    // Followed artists keep their pages under "artists".
    if (!first_page.contains("next") && first_page.contains("artists")) page = &first_page["artists"];
    const auto& next = json_member(*page, "next");
    const auto offset = whole_number(json_member(*page, "offset"));
    const auto limit = whole_number(json_member(*page, "limit"));
    const auto total = whole_number(json_member(*page, "total"));
    if (!next.is_string() || !offset || !limit || !total || *limit == 0) return;
    const auto links = page_links(next.get<std::string>(), *offset + *limit);
    if (!links) return;
    // The page after this one is asked for at once by the reader itself.
    for (std::size_t at = *offset + 2 * *limit; at < *total; at += *limit) {
        std::string link = links->at(at);
        state_->ask(link, [link](SpotifyClient& client) { client.next(json{{"next", link}}); });
    }
}

bool SpotifyPrefetch::tracks_ahead() const { return state_->tracks == TrackPrefetch::ahead; }

void SpotifyPrefetch::track_listed(const json& track, const json& album) {
    if (!state_->enabled || state_->tracks == TrackPrefetch::none) return;
    const auto& track_id = json_member(track, "id");
    const auto& album_id = json_member(album, "id");
    const auto& artists = json_member(track, "artists");
    const json& artist_id = artists.is_array() && !artists.empty() ? json_member(artists.front(), "id") : json();
    if (!track_id.is_string() || !album_id.is_string() || !artist_id.is_string()) return;
    state_->listed.with([&](auto& listed) {
        listed.insert_or_assign(track_id.get<std::string>(),
                                Listed{album_id.get<std::string>(), artist_id.get<std::string>()});
    });
}

void SpotifyPrefetch::track_wanted(std::string_view track_id) {
    if (!state_->enabled || state_->tracks == TrackPrefetch::none) return;
    const auto listed = state_->listed.with([&](const auto& all) -> std::optional<Listed> {
        const auto found = all.find(track_id);
        return found == all.end() ? std::nullopt : std::optional<Listed>(found->second);
    });
    if (!listed) return;
    state_->ask("albums/" + listed->album_id,
                [id = listed->album_id](SpotifyClient& client) { client.album(id); });
    state_->ask("artists/" + listed->artist_id,
                [id = listed->artist_id](SpotifyClient& client) { client.artist(id); });
}

}  // namespace tunara
