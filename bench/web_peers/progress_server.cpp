// The server side of bench/web's progress stream: tunara's own web server
// (WebServer, its Client per tab, their downloaders and send queues), in a
// program of its own that plays the part of the download workers. Once
// COUNT tabs are connected, a worker thread gives every tab's downloader the
// progress handler that the download route gives it and reports a song's
// conversion progress through it, round after round for SECONDS: each event
// takes the path of a real download's (the tracker, song_update, the post to
// the loop, the tab's send queue, the WebSocket). A round waits until the
// loop has taken the last one's messages in, so the worker runs as fast as
// the loop delivers and never piles up posts. Prints the events made, the
// resident memory before the first tab and its peak while streaming (KiB).
//
//   tunara_web_progress_server COUNT SECONDS PORT_FILE
#include "tunara/config/config.hpp"
#include "tunara/download/progress_log.hpp"
#include "tunara/log/logging.hpp"
#include "tunara/types/song.hpp"
#include "tunara/web/server/client.hpp"
#include "tunara/web/server/server.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tunara;
using Clock = std::chrono::steady_clock;

std::int64_t resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6));
    }
    return 0;
}

// Runs on the loop and waits for it: the registry is the loop's.
template <class Work>
auto on_loop(ApplicationState& state, Work work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto done = task.get_future();
    boost::asio::post(*state.loop, [&task] { task(); });
    return done.get();
}

Song bench_song(int tab) {
    Song song;
    song.name = "Bench Song " + std::to_string(tab);
    song.artists = {"Marisol Quay"};
    song.artist = "Marisol Quay";
    song.album_name = "Bench Album";
    song.duration = 180;
    const std::string id = "6BenchTrack" + std::to_string(tab);
    song.song_id = id;
    song.url = "https://open.spotify.com/track/" + id;
    return song;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: tunara_web_progress_server COUNT SECONDS PORT_FILE\n";
        return 2;
    }
    const std::size_t count = std::stoul(argv[1]);
    const double seconds = std::stod(argv[2]);

    ApplicationState state;
    state.logger = &get_logger("tunara.web.server");
    state.loop = std::make_shared<boost::asio::io_context>(1);
    state.web_settings.host = "127.0.0.1";
    state.web_settings.port = 0;
    state.web_settings.keep_alive = true;
    state.downloader_settings = DOWNLOADER_OPTIONS();
    state.downloader_settings.simple_tui = true;
    state.workers = std::make_shared<boost::asio::thread_pool>(2);
    const std::filesystem::path interface = std::filesystem::temp_directory_path();
    WebServer server(state, {.interface_folder = interface});

    std::thread worker([&] {
        const std::int64_t before = resident_kib();
        std::ofstream(argv[3]) << server.port() << "\n";
        while (on_loop(state, [&] { return state.clients.size(); }) < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // As the download route does it for each tab.
        std::vector<SongTracker> trackers;
        on_loop(state, [&] {
            int tab = 0;
            for (const auto& [id, client] : state.clients) {
                std::weak_ptr<Client> weak = client;
                auto handler = std::make_shared<ProgressLog>(
                    true, [weak](const SongTracker& tracker, const std::string& message) {
                        if (const auto owner = weak.lock()) owner->song_update(tracker, message);
                    });
                client->downloader->set_progress_handler(handler);
                trackers.push_back(handler->get_new_tracker(bench_song(++tab)));
            }
            return 0;
        });
        std::int64_t peak = resident_kib();
        std::uint64_t events = 0;
        const auto until = Clock::now() + std::chrono::duration<double>(seconds);
        for (int round = 0; Clock::now() < until; ++round) {
            for (auto& tracker : trackers) tracker.ffmpeg_progress_hook(round % 100);
            events += trackers.size();
            on_loop(state, [] { return 0; });
            if (round % 16 == 0) peak = std::max(peak, resident_kib());
        }
        std::cout << "events " << events << "\nrss_before_kib " << before << "\nrss_peak_kib "
                  << peak << std::endl;
        server.stop();
    });
    server.run();
    worker.join();
    std::_Exit(0);  // the tabs' downloaders are not wound down one by one
}
