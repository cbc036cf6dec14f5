// tunara_fake_world: serves a world of fake music services on loopback
// until it is stopped (SIGINT or SIGTERM), for demos and benchmarks.
//
//   tunara_fake_world --world data/demo/world.json [--latency-ms 50] [--port-file FILE]
//                     [--tls CERT KEY] [--http1] [--stats FILE]
//
// Once every service answers it prints shell lines that point tunara at it,
//
//   export TUNARA_SPOTIFY_API_URL=http://127.0.0.1:41235/v1
//   ...
//   export TUNARA_FAKE_CLIENT_ID=...        (the credentials its Spotify accepts)
//   export TUNARA_FAKE_PLAYLIST=https://open.spotify.com/playlist/...
//   export TUNARA_FAKE_WORLD_CONTROL=...    (changes the world while it runs, see fake_world.hpp)
//   export TUNARA_FAKE_WATCH_LINKS='...'    (the recordings' links, for reference runs)
//
// and writes the same lines to the port file, which appears only complete
// (written aside and renamed), so that a script can wait for it and source it.
//
// With --tls every service speaks HTTPS with that certificate and key (PEM
// files, as scripts/test-certificates makes them) and the URLs start with
// "https://". Every service speaks HTTP/2 as well as HTTP/1.1 (chosen by
// ALPN over TLS; by the connection preface or an "Upgrade: h2c" request
// over plain TCP), as the real services do; --http1 keeps them to HTTP/1.1.
// With --stats, once stopped, it writes what the services saw
// to FILE (aside and renamed too), times in milliseconds since 1970:
//
//   {"connections": 12, "requests": 640,
//    "first_request_unix_ms": {"spotify": 1767388800123, "ytmusic": ..., ...},
//    "by_service": {"spotify": {"connections": 2, "requests": 30}, ...},
//    "first_media_request_unix_ms": 1767388800456,
//    "timeline": [[1767388800123, "spotify", "POST", "/api/token"], ...]}
//
// A service that saw no request, and the media time before any recording
// was fetched, are null. SIGUSR1 writes the file at once and the world goes
// on serving; the counts only grow, so that the difference of two such
// files is what one run in between cost.

#include "fake_world/fake_world.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using tunara::test::FakeRequest;
using tunara::test::FakeSpotify;
using tunara::test::FakeWorld;

const char* const USAGE =
    "usage: tunara_fake_world --world FILE [--latency-ms N] [--port-file FILE]\n"
    "                         [--tls CERT KEY] [--http1] [--stats FILE]\n";

struct Options {
    std::filesystem::path world;
    int latency_ms = 0;
    std::optional<std::filesystem::path> port_file;
    std::optional<tunara::test::FakeTls> tls;
    std::optional<std::filesystem::path> stats_file;
    bool http2 = true;
};

[[noreturn]] void usage_error(const std::string& message) {
    std::cerr << USAGE << "tunara_fake_world: error: " << message << "\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage_error(word + " needs a value");
            return argv[++i];
        };
        if (word == "--world") {
            options.world = value();
        } else if (word == "--latency-ms") {
            const std::string text = value();
            try {
                std::size_t used = 0;
                options.latency_ms = std::stoi(text, &used);
                if (used != text.size() || options.latency_ms < 0) throw std::invalid_argument(text);
            } catch (const std::exception&) {
                usage_error("--latency-ms takes a whole number of milliseconds, not " + text);
            }
        } else if (word == "--port-file") {
            options.port_file = value();
        } else if (word == "--tls") {
            std::filesystem::path certificate = value();
            options.tls = tunara::test::FakeTls{.certificate = certificate, .key = value()};
        } else if (word == "--http1") {
            options.http2 = false;
        } else if (word == "--stats") {
            options.stats_file = value();
        } else if (word == "--help" || word == "-h") {
            std::cout << USAGE;
            std::exit(0);
        } else {
            usage_error("unknown argument " + word);
        }
    }
    if (options.world.empty()) usage_error("--world FILE is required");
    return options;
}

// Single quotes keep every character of a value as it is in a shell.
std::string shell_quoted(const std::string& value) {
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string export_lines(const FakeWorld& world) {
    std::ostringstream out;
    const auto line = [&out](const std::string& name, const std::string& value) {
        out << "export " << name << "=" << shell_quoted(value) << "\n";
    };
    for (const auto& [name, value] : world.environment_list()) line(name, value);
    line("TUNARA_FAKE_CLIENT_ID", std::string(FakeSpotify::CLIENT_ID));
    line("TUNARA_FAKE_CLIENT_SECRET", std::string(FakeSpotify::CLIENT_SECRET));
    if (!world.description()["playlists"].empty()) line("TUNARA_FAKE_PLAYLIST", world.playlist_link());
    if (!world.description()["albums"].empty()) line("TUNARA_FAKE_ALBUM", world.album_link());
    line("TUNARA_FAKE_WORLD_CONTROL", world.control_url());
    std::string links;
    for (const auto& link : world.watch_links()) links += (links.empty() ? "" : " ") + link;
    line("TUNARA_FAKE_WATCH_LINKS", links);
    return out.str();
}

// Written aside and renamed, so that a reader never sees half of it.
void write_whole(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path aside = path.string() + ".partial";
    {
        std::ofstream out(aside, std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + aside.string());
    }
    std::filesystem::rename(aside, path);
}

nlohmann::json unix_ms(std::optional<std::chrono::system_clock::time_point> time) {
    if (!time) return nullptr;
    return std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count();
}

// Every request as [unix ms, service, method, path], in arrival order.
nlohmann::ordered_json timeline_json(
    std::vector<std::pair<std::int64_t, nlohmann::ordered_json>> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (auto& entry : entries) out.push_back(std::move(entry.second));
    return out;
}

std::string stats_text(const FakeWorld& world) {
    std::size_t connections = 0;
    std::size_t requests = 0;
    nlohmann::ordered_json first = nlohmann::ordered_json::object();
    nlohmann::ordered_json by_service = nlohmann::ordered_json::object();
    std::vector<std::pair<std::int64_t, nlohmann::ordered_json>> timeline;
    for (const auto& [name, server] : world.servers()) {
        connections += server->connections_accepted();
        requests += server->requests_received();
        by_service[name] = {{"connections", server->connections_accepted()},
                            {"requests", server->requests_received()}};
        const auto seen = server->requests();
        for (const FakeRequest& request : seen) {
            const auto ms = unix_ms(request.arrived).get<std::int64_t>();
            timeline.emplace_back(
                ms, nlohmann::ordered_json::array({ms, name, request.method, request.path}));
        }
        first[name] = unix_ms(seen.empty() ? std::nullopt : std::optional(seen.front().arrived));
    }
    const nlohmann::ordered_json stats = {
        {"connections", connections},
        {"requests", requests},
        {"first_request_unix_ms", first},
        {"by_service", by_service},
        {"first_media_request_unix_ms", unix_ms(world.first_media_request())},
        {"timeline", timeline_json(std::move(timeline))}};
    return stats.dump() + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);

    // Signals are taken by sigwait below, never by a handler, so they must
    // be blocked before the servers start their threads.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        FakeWorld world(tunara::test::read_world(options.world),
                        {.latency = std::chrono::milliseconds(options.latency_ms),
                         .tls = options.tls,
                         .http2 = options.http2});
        const std::string lines = export_lines(world);
        std::cout << lines << std::flush;
        if (options.port_file) write_whole(*options.port_file, lines);

        int received = 0;
        do {
            sigwait(&stop_signals, &received);
            if (options.stats_file) write_whole(*options.stats_file, stats_text(world));
        } while (received == SIGUSR1);
        if (options.port_file) {
            std::error_code ignored;
            std::filesystem::remove(*options.port_file, ignored);
        }
    } catch (const std::exception& error) {
        std::cerr << "tunara_fake_world: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
