// Part of the server unit (server.hpp): the start-up of the web operation.
#include "tunara/web/server/server.hpp"

#include "tunara/base/browser.hpp"
#include "tunara/base/child_process.hpp"
#include "tunara/base/print.hpp"
#include "tunara/config/config.hpp"
#include "tunara/web/files/web_interface.hpp"
#include "tunara/web/server/client.hpp"
#include "tunara/web/server/static_files.hpp"

#include <boost/asio/thread_pool.hpp>


#include <cstdio>
#include <cstdlib>
#include <thread>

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
    const auto opener = start_browser(address);
    if (!opener) {
        log.debug("Could not open a browser (no opener found); open %s yourself", address);
        return;
    }
    reap_in_background(*opener);
}

}  // namespace

void web(WebOptions web_settings, DownloaderOptions downloader_settings,
         std::vector<std::string> process_args) {
    // 1. to 4.
    fix_mime_types();
    ApplicationState state;
    state.logger = &get_logger("tunara.web.server");
    state.web_settings = std::move(web_settings);
    state.process_args = std::move(process_args);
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
    if (state.downloads_running.load() > 0 || state.blocking_running.load() > 0) {
        // Songs still on their way and lookups still waiting on a service
        // cannot reach anyone now; joining their workers would wait for the
        // slowest of them (a lookup up to its HTTP time-out), and the normal
        // exit would take the logging away from under them: their programs
        // go, and so does the process, once the log is written out.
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
