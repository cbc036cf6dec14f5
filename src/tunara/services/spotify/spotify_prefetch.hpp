#pragma once
// Asking the Web API ahead of need while query texts are resolved and their
// songs completed: the pages of a listing all at once when its first page
// gives their number, and the albums and primary artists of listed tracks
// while the tracks themselves are being looked up.
//
//   SpotifyPrefetch ahead(8);          // active on this thread while it lives
//   ... Playlist::from_url(link, false) ...   // later pages asked for at once
//   ahead.track_wanted(song_id);       // its album and primary artist, now
//   ... Song::from_url(link) ...       // finds them cached or on their way
//
// Everything it asks for goes through the client's response cache, and a
// second caller of a request that is on its way waits for that answer: the
// requests that the resolution makes later are answered from there. So
// asking ahead changes when requests are made, not how many, as long as it
// asks only for what the resolution will ask for itself; it therefore does
// nothing when the client keeps no response cache. A request asked for ahead
// that fails is left to the caller who needs it, who asks again.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tunara {

class SpotifyClient;

// What a prefetch asks for the tracks of the listings it sees.
enum class TrackPrefetch {
    // Their albums and primary artists, as soon as the listing is read: for
    // a caller that completes every song of it.
    ahead,
    // The album and primary artist of a listed track when track_wanted names
    // it: for a caller that completes each song later, when its turn comes,
    // and maybe not at all.
    when_wanted,
    // Nothing: only the listings' pages.
    none,
};

class SpotifyPrefetch {
public:
    // Asks on up to `workers` threads of its own and is the calling thread's
    // active prefetch until it goes. Its requests stop, and it asks no more,
    // when the calling thread's stop request (base/stop.hpp) is made.
    explicit SpotifyPrefetch(std::size_t workers, TrackPrefetch tracks = TrackPrefetch::ahead);
    // Drops what it has not started asking for and waits for the rest.
    ~SpotifyPrefetch();
    SpotifyPrefetch(const SpotifyPrefetch&) = delete;
    SpotifyPrefetch& operator=(const SpotifyPrefetch&) = delete;

    // The calling thread's active prefetch, or null.
    [[nodiscard]] static SpotifyPrefetch* active();

    // Asks for the pages after a listing's first page. Their links are the
    // first page's "next" link with the offsets of the later pages; nothing is
    // asked when that link does not carry the next page's offset.
    void pages_after(const nlohmann::ordered_json& first_page);
    // Remembers the album and primary artist that a listed track names; the
    // listing's songs do not keep the artist's ID.
    void track_listed(const nlohmann::ordered_json& track, const nlohmann::ordered_json& album);
    // Asks for the album and primary artist of a listed track (each distinct
    // one once), as completing the track's song will; not with
    // TrackPrefetch::none. May be called from any thread.
    void track_wanted(std::string_view track_id);
    // Whether the tracks of a listing are asked for as soon as it is read.
    [[nodiscard]] bool tracks_ahead() const;

    // Asks for anything else the resolution is about to ask for, once per
    // request name.
    void ask(std::string request, std::function<void(SpotifyClient&)> call);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace tunara
