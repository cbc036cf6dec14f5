/*
 * Encodes and decodes percent-escaped text, builds and splits query strings, and takes absolute
 * URLs apart. encode_component is the one encoder behind url_encode and build_query, while
 * parse_query_string decodes its pieces through url_decode. append_query and join_url work on the
 * URL as text; redact_url rebuilds a shorter one from the parts that parse_url found. No state is
 * shared, and the results own their text.
 */
#include "tunara/net/url.hpp"
#include "tunara/base/text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tunara {
namespace {

constexpr char HEX[] = "0123456789ABCDEF";

bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '.' || c == '-' || c == '~';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string encode_component(std::string_view text, std::string_view safe, bool space_as_plus) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up are encoded even when `safe` lists them, so the output is plain
        // ASCII.
        if (is_unreserved(c) || (c < 0x80 && safe.find(ch) != std::string_view::npos)) {
            out += ch;
        } else if (space_as_plus && c == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high half comes first: "é" is the bytes C3 A9 and becomes "%C3%A9". The index
            // needs the unsigned value, since a negative char would reach outside the table.
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

std::string url_encode(std::string_view text, std::string_view safe) {
    return encode_component(text, safe, false);
}

std::string url_decode(std::string_view text, bool plus_as_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must lie inside the text: in "%41" i + 2 is 2 and the size 3, so it decodes
        // to "A" (4 * 16 + 1 = 65), while "%4" is copied as it stands.
        if (c == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plus_as_space && c == '+') ? ' ' : c;
    }
    return out;
}

std::string build_query(const UrlParams& params) {
    std::string out;
    for (const auto& [key, value] : params) {
        if (!out.empty()) out += '&';
        // With an empty `safe`, a "+", "&" or "=" inside a key or value is escaped ("a+b" gives
        // "a%2Bb"), so it cannot pass for a blank or a separator.
        out += encode_component(key, "", true);
        out += '=';
        out += encode_component(value, "", true);
    }
    return out;
}

UrlParams parse_query_string(std::string_view query) {
    UrlParams out;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        // npos + 1 would wrap to 0 and hand back the same text for ever, so the last piece ends
        // the loop explicitly.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (piece.empty()) continue;
        // Just the first "=" separates, and the split comes before the decoding: "a=b=c" gives
        // ("a", "b=c"), and an escaped "%26" or "%3D" stays part of its key or value.
        auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            out.emplace_back(url_decode(piece, true), std::string{});
        } else {
            out.emplace_back(url_decode(piece.substr(0, eq), true),
                             url_decode(piece.substr(eq + 1), true));
        }
    }
    return out;
}

std::string append_query(std::string_view url, const UrlParams& params) {
    std::string out(url);
    if (params.empty()) return out;
    // A fragment never travels to the server; keep it after the query.
    std::string fragment;
    if (auto hash = out.find('#'); hash != std::string::npos) {
        fragment = out.substr(hash);
        out.erase(hash);
    }
    // With b=2 to add, "/s" becomes "/s?b=2" and "/s?a=1" becomes "/s?a=1&b=2".
    auto question = out.find('?');
    if (question == std::string::npos) {
        out += '?';
    } else if (question + 1 != out.size() && out.back() != '&') {
        out += '&';
    }
    out += build_query(params);
    out += fragment;
    return out;
}

std::string join_url(std::string_view base, std::string_view path) {
    if (path.empty()) return std::string(base);
    if (path.find("://") != std::string_view::npos && parse_url(path)) return std::string(path);
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string out(base);
    out += '/';
    out += path;
    return out;
}

std::optional<UrlParts> parse_url(std::string_view url) {
    UrlParts parts;
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
    std::string_view scheme = url.substr(0, scheme_end);
    if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
    for (char c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    parts.scheme = ascii_lower(scheme);
    std::string_view rest = url.substr(scheme_end + 3);

    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    parts.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        parts.userinfo = std::string(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    std::string_view port_text;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[::1]:8080" `close` is 4, the host becomes "::1" and `after` is ":8080", so colons
        // inside the brackets are not read as a port.
        parts.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            port_text = after.substr(1);
            if (port_text.empty()) return std::nullopt;
        }
    } else {
        auto colon = authority.rfind(':');
        parts.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port_text = authority.substr(colon + 1);
            if (port_text.empty()) return std::nullopt;
        }
    }
    if (parts.host.empty()) return std::nullopt;
    parts.host = ascii_lower(parts.host);
    if (!port_text.empty()) {
        int port = 0;
        // from_chars stops at the first character it cannot use, so the end check is what refuses
        // "80x"; "99999" fails the range check.
        auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        if (ec != std::errc{} || end != port_text.data() + port_text.size() || port < 0 ||
            port > 65535) {
            return std::nullopt;
        }
        parts.port = port;
    }
    return parts;
}

std::string redact_url(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts) {
        return std::string(url.substr(0, url.find_first_of("?#")));
    }
    std::string out = parts->scheme + "://";
    out += parts->host.find(':') != std::string::npos ? "[" + parts->host + "]" : parts->host;
    if (parts->port) out += ":" + std::to_string(*parts->port);
    out += parts->path;
    return out;
}

}  // namespace tunara
