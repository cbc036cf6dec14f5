#pragma once
// Percent-encoding, query strings and the small amount of URL surgery the
// remote-service clients need. Everything here works on UTF-8 bytes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tunara {

using UrlParams = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes every byte except ASCII letters, digits, "_.-~" and the
// bytes listed in `safe`.
std::string url_encode(std::string_view text, std::string_view safe = "");

// Undoes url_encode. Malformed escapes ("%zz", a trailing "%") are kept as
// they are. With plus_as_space, "+" decodes to a blank (form encoding).
std::string url_decode(std::string_view text, bool plus_as_space = false);

// "a=1&b=x+y" in the order given; blanks become "+" and everything else
// outside the unreserved set is percent-encoded, as HTML forms do.
std::string build_query(const UrlParams& params);

// The pairs of a query string or form body, decoded, in order. A key without
// "=" gets an empty value; empty pieces ("a=1&&b=2") are skipped.
UrlParams parse_query_string(std::string_view query);

// Appends the encoded params to a URL, with "?" or "&" as the URL needs.
std::string append_query(std::string_view url, const UrlParams& params);

// Joins a base URL and a path with exactly one slash between them. A path
// that is itself an absolute URL is returned unchanged.
std::string join_url(std::string_view base, std::string_view path);

struct UrlParts {
    std::string scheme{};             // lower case, "https"
    std::optional<std::string> userinfo{};
    std::string host{};               // without brackets for IPv6 literals
    std::optional<int> port{};
    std::string path{};               // "/" when the URL has none
    std::optional<std::string> query{};     // without the "?"
    std::optional<std::string> fragment{};  // without the "#"
};

// Splits an absolute URL ("scheme://[userinfo@]host[:port][/path][?query][#fragment]").
// nullopt when the text is not of that form or the port is not a number.
std::optional<UrlParts> parse_url(std::string_view url);

// The URL without credentials, query and fragment: safe to show in messages
// even when the query carries an access token.
std::string redact_url(std::string_view url);

}  // namespace tunara
