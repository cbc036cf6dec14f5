// Resolving a playlist of 120 tracks, ten of each of 12 albums in turn (by 6
// artists), against the fake Spotify Web API answering every request after
// 50 ms, as parse_query does for the save, url, sync and meta operations: the
// listing, then a full lookup of every song on `threads` workers.
//
// The critical_path_s counter is the time that no resolution of this shape
// can beat with that many workers, 50 ms for each of: the token, the
// playlist together with its first page of entries, the second page (it
// needs the first page's count), and one track lookup per worker round;
// vs_critical_path is the measured time over it. A resolution that asks for
// the albums and artists while the tracks are looked up stays close to it;
// one that asks for them after each track waits on them in every round.

#include "support/fake_spotify.hpp"
#include "support/temp_home.hpp"
#include "tunara/search/search.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;
using tunara::SpotifyClient;
using tunara::test::FakeSpotify;

constexpr std::size_t TRACKS = 120;
constexpr std::size_t ALBUMS = 12;
constexpr std::size_t ARTISTS = 6;
constexpr auto DELAY = 50ms;

void resolve_playlist(benchmark::State& state) {
    const auto threads = static_cast<int>(state.range(0));
    double total_seconds = 0;
    for (auto _ : state) {
        tunara::test::TempHome home;  // the token cache goes there
        FakeSpotify spotify;
        const std::string id = "0BenchPlaylist00000001";
        spotify.add_generated_playlist(id, TRACKS, ALBUMS, ARTISTS, FakeSpotify::TrackOrder::album_by_album);
        spotify.set_delay(DELAY);
        SpotifyClient::reset_for_testing();
        tunara::SpotifyClientSettings settings;
        settings.client_id = FakeSpotify::CLIENT_ID;
        settings.client_secret = FakeSpotify::CLIENT_SECRET;
        SpotifyClient::init(settings);

        const auto start = std::chrono::steady_clock::now();
        const auto songs = tunara::parse_query({FakeSpotify::web_link("playlist", id)}, {.threads = threads});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        total_seconds += took.count();
        if (songs.size() != TRACKS) state.SkipWithError("not every song was resolved");
        SpotifyClient::reset_for_testing();
    }
    const auto rounds = (TRACKS + static_cast<std::size_t>(threads) - 1) / static_cast<std::size_t>(threads);
    const double critical = std::chrono::duration<double>(DELAY).count() * static_cast<double>(3 + rounds);
    state.counters["critical_path_s"] = critical;
    state.counters["vs_critical_path"] = total_seconds / static_cast<double>(state.iterations()) / critical;
}

}  // namespace

BENCHMARK(resolve_playlist)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
