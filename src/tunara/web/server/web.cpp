// Part of the server unit (server.hpp): the start-up of the web operation.
#include "tunara/web/server/server.hpp"

#include "tunara/base/child_process.hpp"
#include "tunara/base/print.hpp"
#include "tunara/config/config.hpp"
#include "tunara/web/files/web_interface.hpp"
#include "tunara/web/server/client.hpp"
#include "tunara/web/server/static_files.hpp"

#include <boost/asio/thread_pool.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace tunara {
namespace fs = std::filesystem;
namespace {

// Lookups wait on the network; enough of them run at once that a few slow
// ones never hold up the rest.
constexpr std::size_t BLOCKING_WORKERS = 16;

// Never waits and never stops the start: a machine without a desktop has
// no launcher, and the address is in the log anyway.
void open_browser(const std::string& address, Logger& log) {
    const char* off = std::getenv("TUNARA_NO_BROWSER");
    if (off != nullptr && *off != '\0') return;
#if defined(__APPLE__)
    const char* launcher = "open";
#else
    const char* launcher = "xdg-open";
#endif
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program(launcher);
    std::string target(address);
    char* argv[] = {program.data(), target.data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, launcher, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        log.debug("Could not open a browser (%s not found); open %s yourself", program, address);
        return;
    }
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

void web(WebOptions web_settings, DownloaderOptions downloader_settings) {
    // 1. to 4.
    fix_mime_types();
    ApplicationState state;
    state.logger = &get_logger("tunara.web.server");
    state.web_settings = std::move(web_settings);
    state.loop = std::make_shared<boost::asio::io_context>(1);
    downloader_settings.simple_tui = true;
    Logger& log = *state.logger;

    // 5. to 10.
    const fs::path folder = prepare_web_interface(state.web_settings);
    state.downloader_settings = std::move(downloader_settings);
    state.workers = std::make_shared<boost::asio::thread_pool>(BLOCKING_WORKERS);
    WebServer server(state, {.interface_folder = folder});

    // 11. to 13.
    std::string address = server.scheme() + "://" + state.web_settings.host + ":" +
                          std::to_string(server.port()) + "/";
    if (!server.key().empty()) {
        address += "?key=" + server.key();
        log.warning(
            "The server is reachable beyond this machine; every request needs its key. Open %s",
            address);
    }
    open_browser(address, log);
    if (!state.web_settings.web_use_output_dir) {
        log.info(
            "Files are stored in temporary directory and will be deleted after the program exits "
            "to save them to current directory permanently enable the `web_use_output_dir` "
            "option ");
    } else {
        log.info(
            "Files are stored in current directory to save them to temporary directory disable the "
            "`web_use_output_dir` option ");
    }
    log.info("Starting web server \n");

    // 14.
    server.run();
    if (state.downloads_running.load() > 0) {
        // Songs still on their way cannot reach anyone now, and the normal
        // exit would take the logging away from under their workers: their
        // programs go, and so does the process, once the log is written out.
        end_all_children();
        for (Logger* logger = &log; logger != nullptr; logger = logger->parent()) {
            for (const auto& handler : logger->handlers()) handler->flush();
        }
        flush_output();
        std::fflush(stderr);
        std::_Exit(0);
    }
    state.clients.clear();
    state.workers->stop();
    state.workers->join();
}

}  // namespace tunara
