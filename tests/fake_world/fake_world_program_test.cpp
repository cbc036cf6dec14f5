// The fake world as the benchmarks run it: a program that prints where its
// services are and, once stopped, writes what they saw.

#include "e2e/e2e_world.hpp"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/run_program.hpp"
#include "support/temp_home.hpp"
#include "tunara/net/http.hpp"

namespace tunara::test {
namespace {

using namespace std::chrono_literals;

// Carries a started program from start_world to stop_world. An empty map means that the port file
// never came or held no export lines, which the tests catch by asserting that
// TUNARA_YOUTUBE_MUSIC_URL is there.
struct RunningWorld {
    pid_t pid = -1;
    std::map<std::string, std::string> exports;  // the printed variables, unquoted
};

// Starts the program on the end-to-end world and waits for its port file.
RunningWorld start_world(const TempDir& dir, std::vector<std::string> extra) {
    const auto world_file = dir.path() / "world.json";
    // The stream is a temporary, closed at the end of this statement, so the description is on
    // disk before the program that reads it starts.
    std::ofstream(world_file) << e2e::e2e_world(1.0).dump();
    const auto port_file = dir.path() / "world.env";
    std::vector<std::string> args = {"--world", world_file.string(), "--port-file",
                                     port_file.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    RunningWorld running;
    running.pid = start_program(TUNARA_FAKE_WORLD_PROGRAM, args, dir.path() / "world.log");
    // Waits up to 30 seconds (600 times 50 ms). Existence is enough to go on, since the program
    // renames the file into place when it is complete.
    for (int i = 0; i < 600 && !std::filesystem::exists(port_file); ++i)
        std::this_thread::sleep_for(50ms);
    std::ifstream in(port_file);
    for (std::string line; std::getline(in, line);) {
        // The first '=' ends the name; later ones, as in a link's "?v=", stay in the value.
        // "export " is 7 characters, so in export A='b' the '=' is at 8, the name is 8 - 7 = 1
        // character long, and 'b' loses its quotes.
        const auto equals = line.find('=');
        if (!line.starts_with("export ") || equals == std::string::npos) continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
        running.exports[line.substr(7, equals - 7)] = value;
    }
    return running;
}

// The exit must come before the read: on SIGTERM the program writes the stats anew and then ends,
// so an earlier read could find an old snapshot. A missing or broken file gives a discarded value,
// not an exception, for the caller to check with is_object().
nlohmann::json stop_world(const RunningWorld& running, const std::filesystem::path& stats) {
    ::kill(running.pid, SIGTERM);
    EXPECT_EQ(wait_program(running.pid), 0);
    std::ifstream in(stats);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
}

TEST(FakeWorldProgram, StatsCountConnectionsRequestsAndFirstArrivals) {
    TempDir dir;
    const auto stats_file = dir.path() / "stats.json";
    const auto before = std::chrono::system_clock::now();
    const RunningWorld running = start_world(dir, {"--stats", stats_file.string()});
    ASSERT_TRUE(running.exports.contains("TUNARA_YOUTUBE_MUSIC_URL"));
    const std::string ytmusic = running.exports.at("TUNARA_YOUTUBE_MUSIC_URL");
    const std::string media = running.exports.at("TUNARA_YOUTUBE_URL");
    EXPECT_TRUE(ytmusic.starts_with("http://127.0.0.1:")) << ytmusic;

    http_get(ytmusic + "/nothing-here");
    // A snapshot on the way, and the world goes on serving.
    ::kill(running.pid, SIGUSR1);
    // Nothing writes the stats file before the first signal, so its appearance means that the
    // snapshot was taken. Waits about 6 seconds at most.
    for (int i = 0; i < 600 && !std::filesystem::exists(stats_file); ++i)
        std::this_thread::sleep_for(10ms);
    std::ifstream snapshot(stats_file);
    EXPECT_EQ(nlohmann::json::parse(snapshot, nullptr, false).value("requests", -1), 1);
    http_get(media + "/watch?v=none");  // the media site, but no recording's bytes
    // Parts the media site's two times: its page was asked for before this moment, a recording's
    // bytes only after it. A page taken for a media request would show in the checks below.
    const auto between = std::chrono::system_clock::now();
    // The service's watch link, then the media site's, then the bytes.
    const std::string link = running.exports.at("TUNARA_FAKE_WATCH_LINKS");
    EXPECT_EQ(http_get(link.substr(0, link.find(' '))).status, 200);

    const nlohmann::json stats = stop_world(running, stats_file);
    ASSERT_TRUE(stats.is_object()) << "no stats file";
    // One request for /nothing-here, one for the unknown recording's page and three for the watch
    // link: 1 + 1 + 3 = 5. The snapshot did not reset the count.
    EXPECT_EQ(stats["requests"], 5);
    EXPECT_GE(stats["connections"].get<int>(), 1);
    const auto& first = stats["first_request_unix_ms"];
    for (const char* silent : {"spotify", "lyrics", "elsewhere"})
        EXPECT_TRUE(first[silent].is_null()) << silent;
    // Rounds down to milliseconds as the program does, so times keep their order but may come out
    // equal, hence GE and LE.
    const auto ms = [](std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    };
    EXPECT_GE(first["ytmusic"].get<long long>(), ms(before));
    EXPECT_GE(first["media"].get<long long>(), first["ytmusic"].get<long long>());
    EXPECT_LE(first["media"].get<long long>(), ms(between));
    EXPECT_GE(stats["first_media_request_unix_ms"].get<long long>(), ms(between));
    EXPECT_LE(stats["first_media_request_unix_ms"].get<long long>(),
              ms(std::chrono::system_clock::now()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "world.env"))
        << "the port file outlived the world";
}

// Eight requests at once after a first one: HTTP/2 carries them all on the
// first connection, HTTP/1.1 (--http1) needs more.
TEST(FakeWorldProgram, ServicesSpeakHttp2UnlessToldHttp1) {
    for (const bool http1 : {false, true}) {
        SCOPED_TRACE(http1 ? "--http1" : "default");
        TempDir dir;
        const auto stats_file = dir.path() / "stats.json";
        // The latency holds each answer back so that the eight requests overlap; answered at once,
        // they could take turns on one HTTP/1.1 connection and the count would prove nothing.
        std::vector<std::string> args = {"--stats", stats_file.string(), "--latency-ms", "50"};
        if (http1) args.push_back("--http1");
        const RunningWorld running = start_world(dir, args);
        ASSERT_TRUE(running.exports.contains("TUNARA_YOUTUBE_MUSIC_URL"));
        const std::string url = running.exports.at("TUNARA_YOUTUBE_MUSIC_URL") + "/nothing-here";
        http_get(url);
        std::vector<std::thread> clients;
        for (int i = 0; i < 8; ++i) clients.emplace_back([&] { http_get(url); });
        // All answers are in before the world is stopped; the threads also borrow url, which must
        // outlive them.
        for (auto& client : clients) client.join();
        const nlohmann::json stats = stop_world(running, stats_file);
        ASSERT_TRUE(stats.is_object()) << "no stats file";
        const auto& ytmusic = stats["by_service"]["ytmusic"];
        EXPECT_EQ(ytmusic["requests"], 9);
        if (http1) {
            // At least two, not nine: a connection that has finished one answer may serve another
            // request.
            EXPECT_GE(ytmusic["connections"].get<int>(), 2);
        } else {
            EXPECT_EQ(ytmusic["connections"], 1);
        }
    }
}

}  // namespace
}  // namespace tunara::test
