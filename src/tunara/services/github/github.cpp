#include "tunara/services/github/github.hpp"
#include "tunara/services/github/detail/github_answers.hpp"

#include "tunara/base/json_access.hpp"
#include "tunara/base/json_parse.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/net/http.hpp"
#include "tunara/net/url.hpp"
#include "tunara/version.hpp"

#include <chrono>

namespace tunara {
namespace {

constexpr std::chrono::seconds GITHUB_TIMEOUT{10};

// The JSON answer of a GET below the GitHub API base. `failure` starts the
// message of a status other than 200.
nlohmann::ordered_json github_get(const std::string& path, std::string_view failure) {
    const HttpResponse response = http_request({
        .url = endpoint_url(Endpoint::github_api, path),
        .headers = {{"Accept", "application/vnd.github+json"},
                    {"User-Agent", std::string(PROGRAM_NAME) + "/" + std::string(VERSION)}},
        .timeout = GITHUB_TIMEOUT,
    });
    if (response.status == 403 || response.status == 429) {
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
    const auto answer = github_get("/repos/" + std::string(repo) + "/compare/" +
                                       url_encode(start) + "..." + url_encode(end),
                                   "Failed to get commit count. Status code: ");
    return detail::compare_result_of(answer);
}

CompareResult detail::compare_result_of(const nlohmann::ordered_json& answer) {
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
    return name.empty() ? text_member(answer, "tag_name") : name;
}

std::string check_for_updates(std::string_view repo) {
    const std::string latest = get_latest_version(repo);
    const std::string current = "v" + std::string(VERSION);
    std::string report = latest != current ? "New version available: " + latest + ".\n\n"
                                           : "No updates available.\n\n";
    CompareResult master;
    CompareResult dev;
    try {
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
