#pragma once
// The SoundCloud audio provider and the small client of the web app's
// public API that it searches with. The client needs no account: it reads
// the web app's public client_id from the app's scripts on first use and
// again when the API stops accepting it.
//
//   SoundCloud provider(args);
//   for (const Result& hit : provider.get_results("artist - title (live)")) use(hit);

#include "tunara/net/http.hpp"
#include "tunara/providers/audio/base.hpp"
#include "tunara/types/result.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tunara {

// One item of a search: a track, or a user or playlist (kind other than
// "track"), of which only the kind matters.
struct SoundCloudItem {
    std::string kind{};
    std::int64_t id = 0;
    std::string title{};
    std::string permalink_url{};
    std::string username{};
    bool user_verified = false;
    // Milliseconds: the whole track, even when only a preview can be played.
    std::optional<double> full_duration{};
    std::optional<std::int64_t> playback_count{};
    // Absent when the track offers no transcoding at all.
    std::optional<std::string> first_transcoding_url{};
};

// Safe for concurrent use.
class SoundCloudClient {
public:
    SoundCloudClient();

    // The first `limit` items of the mixed search (tracks, users, playlists),
    // following further pages when the first holds fewer. Entries without an
    // id that fits 64 bits are left out; a play count beyond that range is
    // the largest count.
    [[nodiscard]] std::vector<SoundCloudItem> search(std::string_view query, std::size_t limit = 20) const;
    // The title of the first album that holds the track, absent when none does.
    [[nodiscard]] std::optional<std::string> first_album_title(std::int64_t track_id) const;

private:
    [[nodiscard]] std::string client_id(bool renew = false) const;
    [[nodiscard]] std::string discover_client_id() const;
    [[nodiscard]] std::string get(const std::string& url, const HttpFields& params,
                                  std::string_view what) const;

    HttpSession session_;
    mutable std::mutex mutex_;
    mutable std::optional<std::string> client_id_;
};

// Items taken from each of the two searches.
inline constexpr std::size_t SOUNDCLOUD_SEARCH_ITEMS = 20;

// The second search term: the term without a leading "artist -" part and
// without a parenthesised tail such as "(Live at ...)".
std::string soundcloud_second_term(std::string_view term);

class SoundCloud : public AudioProvider {
public:
    explicit SoundCloud(AudioProviderArgs args = {});

    // The tracks of two searches (the term, then its second term), without
    // preview-only and unplayable tracks; failures of the client propagate.
    [[nodiscard]] std::vector<Result> get_results(const std::string& search_term,
                                                  const SearchOptions& options = {}) override;
    [[nodiscard]] std::string name() const override { return "SoundCloud"; }

private:
    SoundCloudClient client_;
};

}  // namespace tunara
