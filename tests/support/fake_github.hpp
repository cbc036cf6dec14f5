#pragma once
// A loopback stand-in for the GitHub API and its raw-file host.
//
//   tunara::test::FakeGitHub github;   // Endpoint::github_api and github_raw point here
//   github.answers.lock()->master = FakeGitHub::compare("behind", 0, 3);
//   github.serve_repository("tunara/web-ui", "master", fixture_folder);
//
// The update check's queries (latest release, compare of v4.2.10 or 4.2.10
// with master and dev) answer from `answers`: a status, and for 200 the
// body; any other status carries GitHub's message object. A test thread
// changes the answers while the fake's threads read them, so both take the
// lock. Contents requests (/repos/OWNER/REPO/contents/PATH?ref=BRANCH) list
// a served local folder as GitHub does: an array of entries in name order
// for a folder, one object with the content for a file, 404 "Not Found"
// otherwise; the entries' download_url links name the real raw host and
// their html_url links the real web host, and raw requests are answered
// below raw_base() from the same folder. A test may route a contents path
// again to answer it otherwise.

#include "support/fake_http_server.hpp"
#include "tunara/base/concurrency.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace tunara::test {

struct GitHubAnswer {
    int status = 200;
    nlohmann::json body{};
};

struct GitHubAnswers {
    GitHubAnswer latest;
    GitHubAnswer master;
    GitHubAnswer dev;
};

class FakeGitHub : public FakeHttpServer {
public:
    Guarded<GitHubAnswers> answers;

    FakeGitHub();
    ~FakeGitHub() override;

    // The members of a latest-release answer that matter, as GitHub sends them.
    static GitHubAnswer release(const std::string& name);
    static GitHubAnswer compare(const std::string& status, int ahead_by, int behind_by);
    // GitHub's answer to a request over its rate limit.
    static FakeResponse rate_limited(int status = 403);
    // A folder listing's entry for PATH of the served repository (a folder
    // when `folder`), with every member GitHub sends.
    static nlohmann::json entry(const std::string& repo, const std::string& branch,
                                const std::string& path, bool folder);

    // Serves the folder's files as the content of REPO ("owner/name") on the branch.
    void serve_repository(std::string repo, std::string branch, std::filesystem::path folder);

    // The base that Endpoint::github_raw points to.
    [[nodiscard]] std::string raw_base() const { return base_url() + "/raw"; }

private:
    struct Served {
        std::string repo;
        std::string branch;
        std::filesystem::path folder;
    };
    FakeResponse contents(const FakeRequest& request) const;
    FakeResponse raw(const FakeRequest& request) const;

    Guarded<Served> served_;
    std::string previous_api_;
    std::string previous_raw_;
};

}  // namespace tunara::test
