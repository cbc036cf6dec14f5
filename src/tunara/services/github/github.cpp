/*
 * Finds out from the GitHub API whether a newer version of the program exists, as a text report or
 * as a plain yes or no. Requests go out through github_fetch, which leaves the status to its
 * caller; github_get adds the status checks and the parsing, and the detail functions read the
 * parsed answer without touching the network. The yes-or-no query calls github_fetch directly,
 * because it treats a failed comparison as a reason to compare release numbers instead of as an
 * error.
 */
#include "tunara/services/github/github.hpp"
#include "tunara/services/github/detail/github_answers.hpp"

#include "tunara/base/json_access.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/net/url.hpp"
#include "tunara/version.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

namespace tunara {
namespace {

constexpr std::chrono::seconds GITHUB_TIMEOUT{10};

// GitHub answers an exhausted limit with either status.
bool is_rate_limited(long status) {
    return status == 403 || status == 429;
}

// The digits a version part starts with, without leading zeros ("007b" -> "7").
std::string_view leading_number(std::string_view part) {
    std::size_t end = 0;
    while (end < part.size() && part[end] >= '0' && part[end] <= '9') ++end;
    // Zeros are dropped because compare_numbers judges by length first. A part "0" ends up empty,
    // just like a part without leading digits, so the two compare as equal.
    std::size_t start = 0;
    while (start < end && part[start] == '0') ++start;
    return part.substr(start, end - start);
}

// Compares two whole numbers given as digit strings of any length.
int compare_numbers(std::string_view a, std::string_view b) {
    // Without leading zeros the longer number is the larger, so "10" beats "9" with no conversion
    // that could overflow. Unstripped input would break this: "007" would beat "8".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // At equal length, character order is numeric order. compare may return any positive or
    // negative value, hence the reduction to -1, 0 or 1.
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// The parts are views into text, which must outlive them. There is at least one part, since empty
// text gives a single empty one, and "4..1" gives three with an empty middle.
std::vector<std::string_view> dotted_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// The JSON answer of a GET below the GitHub API base. `failure` starts the
// message of a status other than 200.
nlohmann::ordered_json github_get(const std::string& path, std::string_view failure) {
    const HttpResponse response = github_fetch(endpoint_url(Endpoint::github_api, path));
    // Tested before the general status check, which would otherwise turn a 403 or 429 into a plain
    // TunaraError that check_for_updates could not tell apart.
    if (is_rate_limited(response.status)) {
        throw RateLimitError("GitHub API rate limit exceeded.");
    }
    if (response.status != 200) {
        throw TunaraError(std::string(failure) + std::to_string(response.status));
    }
    return parse_outside_json<nlohmann::ordered_json>(response.body);
}

std::string text_member(const nlohmann::ordered_json& object, std::string_view key) {
    const auto& value = json_member(object, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// The line for one branch: "Master is ahead by 14 commits." and the like.
std::string branch_line(std::string name, const CompareResult& result) {
    if (result.status == "behind") {
        return name + " is behind by " + std::to_string(result.behind_by) + " commits.\n";
    }
    if (result.status == "ahead") {
        return name + " is ahead by " + std::to_string(result.ahead_by) + " commits.\n";
    }
    return name + " is up to date.\n";
}

}  // namespace

CompareResult get_status(std::string_view start, std::string_view end, std::string_view repo) {
    // The repository goes in unencoded because its slash separates two path segments; the range
    // ends are encoded one by one, which keeps the dots between them as the separator.
    const auto answer = github_get("/repos/" + std::string(repo) + "/compare/" +
                                       url_encode(start) + "..." + url_encode(end),
                                   "Failed to get commit count. Status code: ");
    return detail::compare_result_of(answer);
}

CompareResult detail::compare_result_of(const nlohmann::ordered_json& answer) {
    // An unreadable ahead_by becomes 0, which newer_version_exists takes as no newer version.
    return {
        .status = text_member(answer, "status"),
        .ahead_by = json_count(json_member(answer, "ahead_by")).value_or(0),
        .behind_by = json_count(json_member(answer, "behind_by")).value_or(0),
    };
}

std::string get_latest_version(std::string_view repo) {
    const auto answer = github_get("/repos/" + std::string(repo) + "/releases/latest",
                                   "Failed to get the latest release. Status code: ");
    return detail::release_name_of(answer);
}

std::string detail::release_name_of(const nlohmann::ordered_json& answer) {
    std::string name = text_member(answer, "name");
    // A title that is null or not a string also arrives here as "", so the tag steps in for it.
    return name.empty() ? text_member(answer, "tag_name") : name;
}

HttpResponse github_fetch(const std::string& url) {
    return http_request({
        .url = url,
        .headers = {{"Accept", "application/vnd.github+json"},
                    {"User-Agent", std::string(PROGRAM_NAME) + "/" + std::string(VERSION)}},
        .timeout = GITHUB_TIMEOUT,
    });
}

bool is_newer_version(std::string_view release_name, std::string_view version) {
    std::string release(release_name);
    // Has to happen before the split, since the parts point into release and erasing later would
    // shift the characters under them. Only the release name is cleaned: a version given as "v4.3"
    // would have its first part read as 0.
    std::erase(release, 'v');
    const auto newer = dotted_parts(release);
    const auto older = dotted_parts(version);
    // The first differing part decides: for "4.10.0" against "4.9.2" the 4s are equal, 10 is above
    // 9, and the last parts are never compared.
    for (std::size_t i = 0; i < newer.size() && i < older.size(); ++i) {
        const int order = compare_numbers(leading_number(newer[i]), leading_number(older[i]));
        if (order != 0) return order > 0;
    }
    return newer.size() > older.size();
}

bool newer_version_exists(std::string_view repo) {
    // The bare version: the compare request takes it as the start of the range.
    const HttpResponse response = github_fetch(
        endpoint_url(Endpoint::github_api, "/repos/" + std::string(repo) + "/compare/" +
                                               url_encode(VERSION) + "..." + url_encode("master")));
    if (response.status == 200) {
        return detail::compare_result_of(parse_outside_json<nlohmann::ordered_json>(response.body))
                   .ahead_by > 0;
    }
    // A rate-limited caller gets its answer without a second request; any other failed status goes
    // on to the release query, whose exceptions pass through.
    if (is_rate_limited(response.status)) return false;
    return is_newer_version(get_latest_version(repo), VERSION);
}

std::string check_for_updates(std::string_view repo) {
    // Stays outside the try block so that a failure reaches the caller; both fallback messages
    // below need this name.
    const std::string latest = get_latest_version(repo);
    const std::string current = "v" + std::string(VERSION);
    std::string report = latest != current ? "New version available: " + latest + ".\n\n"
                                           : "No updates available.\n\n";
    CompareResult master;
    CompareResult dev;
    try {
        // Both comparisons must succeed: if the one for dev throws, the finished master result and
        // the report text are dropped for a fallback message. Handlers are tried in order, so the
        // rate-limit one has to stay first to give its own text.
        master = get_status(current, "master", repo);
        dev = get_status(current, "dev", repo);
    } catch (const RateLimitError&) {
        return "GitHub API rate limit exceeded. Couldn't check for updates.\nCurrent version: " +
               current + "\nLatest version: " + latest + "\nPlease try again later.";
    } catch (const std::runtime_error&) {
        // Most often a build whose version is no tag of the repository.
        return "Couldn't check for updates. You might be running a dev version.\n"
               "Current version: " + current + "\nLatest version: " + latest;
    }
    return report + branch_line("Master", master) + branch_line("Dev", dev);
}

}  // namespace tunara
