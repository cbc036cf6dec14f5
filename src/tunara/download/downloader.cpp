#include "tunara/download/downloader.hpp"

#include "tunara/utils/config/config.hpp"

namespace tunara {

Downloader::Downloader(DownloaderOptions settings)
    : settings_(std::move(settings)), progress_handler_(settings_.simple_tui) {
    modernize_settings(settings_);
    if (settings_.proxy) {
        GlobalConfig::set_parameter(
            "proxies", std::map<std::string, std::string>{{"http", *settings_.proxy},
                                                          {"https", *settings_.proxy}});
    } else {
        GlobalConfig::set_parameter("proxies", GlobalConfig::Value{});
    }
}

}  // namespace tunara
