#include "tunara/download/downloader.hpp"

#include "tunara/utils/config/config.hpp"

#include <boost/asio/thread_pool.hpp>

namespace tunara {

// Placeholder construction until the batch driver lands: settings as given,
// the proxy published, the handler built.
struct Downloader::Pool {};

Downloader::Downloader(DownloaderOptions settings, std::shared_ptr<boost::asio::io_context> loop)
    : settings_(std::move(settings)),
      loop_(loop ? std::move(loop) : std::make_shared<boost::asio::io_context>()),
      progress_handler_(std::make_unique<ProgressHandler>(settings_.simple_tui)) {
    modernize_settings(settings_);
    if (settings_.proxy) {
        GlobalConfig::set_parameter(
            "proxies", std::map<std::string, std::string>{{"http", *settings_.proxy},
                                                          {"https", *settings_.proxy}});
    } else {
        GlobalConfig::set_parameter("proxies", GlobalConfig::Value{});
    }
}

Downloader::~Downloader() = default;

}  // namespace tunara
