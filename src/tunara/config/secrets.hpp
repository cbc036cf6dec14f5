#pragma once
// The two secrets among the downloader settings, the Genius token and the
// password part of the proxy, never appear in log lines or web answers: the
// mask stands in their place. A web client that sends a masked value back
// keeps the stored one (restore_secrets).

#include "tunara/config/options.hpp"

#include <string>
#include <string_view>

namespace tunara {

inline constexpr std::string_view SECRET_MASK = "********";

// "http://user:pass@1.2.3.4:80" -> "http://user:********@1.2.3.4:80"; a proxy
// without a password is returned as it is.
std::string mask_proxy_password(std::string_view proxy);

// The settings with a non-empty `genius_token` and the proxy's password
// masked; every other value as it is.
SettingMap mask_secrets(SettingMap settings);

// The settings a web client sent back, with the masked parts put back from
// the stored settings: a `genius_token` that is the mask becomes the stored
// token, a proxy whose password is the mask gets the stored proxy's password
// (it keeps the mask when the stored proxy has none).
void restore_secrets(DownloaderOptions& sent, const DownloaderOptions& stored);

}  // namespace tunara
