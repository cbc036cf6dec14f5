#include "tunara/services/spotify/spotify_links.hpp"
#include "tunara/base/text.hpp"

#include "tunara/net/url.hpp"
#include "tunara/services/spotify/spotify.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace tunara {
namespace {

bool is_base62(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// Links and URIs are runs of (kind, value) pairs: "user/NAME/playlist/ID".
// Reading them pairwise keeps a user named "track" from passing for a kind.
std::optional<std::string_view> value_of(const std::vector<std::string_view>& pieces,
                                         std::string_view kind) {
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
        if (pieces[i] == kind) return pieces[i + 1];
    }
    return std::nullopt;
}

std::optional<std::string> from_uri(std::string_view uri, std::string_view kind) {
    auto pieces = split(uri, ':');
    pieces.erase(pieces.begin());  // "spotify"
    auto value = value_of(pieces, kind);
    return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

std::optional<std::string> from_link(std::string_view link, std::string_view kind) {
    std::string_view rest = link;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(slash + 1);

    std::vector<std::string_view> pieces;
    for (std::string_view piece : split(rest, '/')) {
        // Locale ("intl-de") and embed segments carry no item.
        if (piece.empty() || piece == "embed" || piece.starts_with("intl-")) continue;
        pieces.push_back(piece);
    }
    auto value = value_of(pieces, kind);
    return value ? std::optional<std::string>(url_decode(*value)) : std::nullopt;
}

}  // namespace

std::string spotify_id(std::string_view text, std::string_view kind) {
    const std::string_view given = trim(text, blanks::LINE);
    std::optional<std::string> id;
    if (given.starts_with("spotify:")) {
        id = from_uri(given, kind);
    } else if (given.find("://") != std::string_view::npos ||
               given.starts_with("open.spotify.com/")) {
        id = from_link(given, kind);
    } else {
        id = std::string(given);
    }
    const bool valid = id && (kind == "user" ? !id->empty() : is_base62(*id));
    if (!valid) {
        throw SpotifyError("'" + std::string(given) + "' is not a Spotify " + std::string(kind) +
                           " link, URI or ID");
    }
    return *id;
}

}  // namespace tunara
