#include "tunara/config/secrets.hpp"

#include "tunara/base/regex.hpp"

namespace tunara {
namespace {

// Scheme "://", the user, ":" (group 1), the password (group 2), "@" (group 3).
const Regex& password_pattern() {
    static const Regex pattern(R"(^([A-Za-z][A-Za-z0-9+.-]*://[^:@/]*:)([^@/]*)(@))");
    return pattern;
}

}  // namespace

std::string mask_proxy_password(std::string_view proxy) {
    return password_pattern().replace(proxy, [](const RegexMatch& m) {
        return m.group(1) + std::string(SECRET_MASK) + m.group(3);
    });
}

SettingMap mask_secrets(SettingMap settings) {
    for (auto& [key, value] : settings) {
        if (key == "genius_token" && is_truthy(value)) {
            value = std::string(SECRET_MASK);
        } else if (key == "proxy") {
            if (const auto* proxy = std::get_if<std::string>(&value)) {
                value = mask_proxy_password(*proxy);
            }
        }
    }
    return settings;
}

void restore_secrets(DownloaderOptions& sent, const DownloaderOptions& stored) {
    if (sent.genius_token == SECRET_MASK) sent.genius_token = stored.genius_token;
    if (!sent.proxy || !stored.proxy) return;
    const auto sent_password = password_pattern().match(*sent.proxy);
    const auto stored_password = password_pattern().match(*stored.proxy);
    if (!sent_password || !stored_password || sent_password->group(2) != SECRET_MASK) return;
    sent.proxy = sent_password->group(1) + stored_password->group(2) +
                 sent.proxy->substr(sent_password->end(3) - 1);
}

}  // namespace tunara
