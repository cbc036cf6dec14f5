/*
 * Answers GitHub's HTTP requests from memory and from a local folder, on top of the base class's
 * loopback server. The constructor registers the routes and then turns the two global endpoint
 * addresses to this server; the destructor stops the server and puts the old addresses back.
 * Update queries are answered from `answers`, contents and raw requests from the folder in
 * `served_`. Handlers run on the server's threads, so they work on a copy of that state and hold
 * no lock while they build a response.
 */
#include "support/fake_github.hpp"

#include "tunara/net/endpoints.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace tunara::test {
namespace fs = std::filesystem;
namespace {

// The stored body is used for status 200 alone, so a test that sets another status may leave it
// empty.
FakeResponse respond(const GitHubAnswer& answer) {
    if (answer.status == 200) return FakeResponse::json(answer.body);
    if (answer.status == 403 || answer.status == 429)
        return FakeGitHub::rate_limited(answer.status);
    return FakeResponse::json(nlohmann::json{{"message", "Not Found"}, {"status", "404"}},
                              answer.status);
}

FakeResponse not_found() {
    return FakeResponse::json(
        nlohmann::json{{"message", "Not Found"},
                       {"documentation_url",
                        "https://docs.github.com/rest/repos/contents#get-repository-content"},
                       {"status", "404"}},
        404);
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the path stays inside the folder (the fake serves nothing else).
bool inside(const std::string& path) {
    // Normalizing first folds inner steps: "a/../b" becomes "b" and passes, "a/../../b" becomes
    // "../b" and is refused. An absolute path is refused because folder / path would drop the
    // folder. The empty path passes and means the folder itself.
    const fs::path normal = fs::path(path).lexically_normal();
    return !normal.is_absolute() && (normal.empty() || *normal.begin() != "..");
}

}  // namespace

FakeGitHub::FakeGitHub()
    : answers(GitHubAnswers{release("v4.3.0"), compare("ahead", 14, 0), compare("ahead", 20, 0)}),
      previous_api_(endpoint_url(Endpoint::github_api)),
      previous_raw_(endpoint_url(Endpoint::github_raw)) {
    route("GET", "/repos/tunara/lorvane/releases/latest",
          [this](const FakeRequest&) { return respond(answers.copy().latest); });
    route("GET", "/repos/tunara/lorvane/compare/{range}", [this](const FakeRequest& r) {
        // The console's report starts from the version's tag, the web
        // interface's question from the bare version.
        const std::string range = r.path_param("range");
        if (range == "v4.2.10...master" || range == "4.2.10...master") {
            return respond(answers.copy().master);
        }
        if (range == "v4.2.10...dev") return respond(answers.copy().dev);
        return not_found();
    });
    route("GET", "/repos/{owner}/{repo}/contents/{path*}",
          [this](const FakeRequest& r) { return contents(r); });
    // The API and the raw host share one server, so raw files live under the prefix that
    // raw_base() adds.
    route("GET", "/raw/{owner}/{repo}/{branch}/{path*}",
          [this](const FakeRequest& r) { return raw(r); });
    set_endpoint_url(Endpoint::github_api, base_url());
    set_endpoint_url(Endpoint::github_raw, raw_base());
}

FakeGitHub::~FakeGitHub() {
    // The route lambdas read `answers` and `served_` through `this`, and those members die before
    // the base destructor runs. Stopping here joins the server's threads while the members still
    // exist.
    stop();
    // Two fakes alive together must end in reverse order of creation: the later one saved the
    // earlier one's address and would otherwise put it back after that server is gone.
    set_endpoint_url(Endpoint::github_api, previous_api_);
    set_endpoint_url(Endpoint::github_raw, previous_raw_);
}

GitHubAnswer FakeGitHub::release(const std::string& name) {
    return {200, {{"tag_name", name}, {"name", name}, {"draft", false}, {"prerelease", false}}};
}

// total_commits repeats ahead_by while the commits array stays empty: compare("ahead", 14, 0)
// reports 14 commits and lists none.
GitHubAnswer FakeGitHub::compare(const std::string& status, int ahead_by, int behind_by) {
    return {200,
            {{"status", status},
             {"ahead_by", ahead_by},
             {"behind_by", behind_by},
             {"total_commits", ahead_by},
             {"commits", nlohmann::json::array()}}};
}

FakeResponse FakeGitHub::rate_limited(int status) {
    return FakeResponse::json(
               nlohmann::json{
                   {"message",
                    "API rate limit exceeded for 127.0.0.1. (But here's the good news: "
                    "Authenticated requests get a higher rate limit. Check out the "
                    "documentation for more details.)"},
                   {"documentation_url",
                    "https://docs.github.com/rest/overview/rate-limits-for-the-rest-api"}},
               status)
        .with_header("x-ratelimit-remaining", "0");
}

nlohmann::json FakeGitHub::entry(const std::string& repo, const std::string& branch,
                                 const std::string& path, bool folder) {
    const std::string name = fs::path(path).filename().string();
    const std::string api = "https://api.github.com/repos/" + repo + "/contents/" + path;
    // Stays null for a folder, which has no raw file to fetch.
    nlohmann::json download_url = nullptr;
    if (!folder) {
        download_url = "https://raw.githubusercontent.com/" + repo + "/" + branch + "/" + path;
    }
    return {{"name", name},
            {"path", path},
            {"sha", "3d21ec53a331a6f037a91c368710b99387d012c1"},
            {"size", 0},
            {"url", api + "?ref=" + branch},
            {"html_url",
             "https://github.com/" + repo + (folder ? "/tree/" : "/blob/") + branch + "/" + path},
            {"git_url", "https://api.github.com/repos/" + repo +
                            (folder ? "/git/trees/" : "/git/blobs/") +
                            "3d21ec53a331a6f037a91c368710b99387d012c1"},
            {"download_url", download_url},
            {"type", folder ? "dir" : "file"}};
}

// The three values are replaced in one assignment under the lock, so a request sees the old set or
// the new one and no mixture. Until the first call the repository name is empty and matches no
// request, because a name built from a request contains a slash.
void FakeGitHub::serve_repository(std::string repo, std::string branch, fs::path folder) {
    *served_.lock() = {std::move(repo), std::move(branch), std::move(folder)};
}

FakeResponse FakeGitHub::contents(const FakeRequest& request) const {
    const Served served = served_.copy();
    const std::string repo = request.path_param("owner") + "/" + request.path_param("repo");
    const std::string path = request.path_param("path");
    if (repo != served.repo || request.param("ref").value_or(served.branch) != served.branch ||
        !inside(path)) {
        return not_found();
    }
    const fs::path local = served.folder / path;
    if (fs::is_regular_file(local)) {
        nlohmann::json file = entry(repo, served.branch, path, false);
        file["encoding"] = "base64";
        file["content"] = "";  // nobody here reads it
        return FakeResponse::json(file);
    }
    if (!fs::is_directory(local)) return not_found();
    std::vector<fs::path> children;
    for (const auto& child : fs::directory_iterator(local)) children.push_back(child.path());
    // directory_iterator promises no order. The children share a parent, so sorting whole paths
    // sorts them by name.
    std::sort(children.begin(), children.end());
    nlohmann::json listing = nlohmann::json::array();
    for (const fs::path& child : children) {
        const std::string child_path = (path.empty() ? "" : path + "/") + child.filename().string();
        listing.push_back(entry(repo, served.branch, child_path, fs::is_directory(child)));
    }
    return FakeResponse::json(listing);
}

FakeResponse FakeGitHub::raw(const FakeRequest& request) const {
    const Served served = served_.copy();
    const std::string path = request.path_param("path");
    // The path is merely joined here; the chain of conditions below reaches the file system after
    // the repository, branch and inside() checks have passed.
    const fs::path local = served.folder / path;
    if (request.path_param("owner") + "/" + request.path_param("repo") != served.repo ||
        request.path_param("branch") != served.branch || !inside(path) ||
        !fs::is_regular_file(local)) {
        return FakeResponse::text("404: Not Found", 404);
    }
    return FakeResponse::text(file_text(local), 200, "text/plain; charset=utf-8");
}

}  // namespace tunara::test
