#include "support/expect_error.hpp"
#include "support/fake_http_server.hpp"
#include "support/run_program.hpp"
#include "support/temp_home.hpp"
#include "tunara/base/concurrency.hpp"
#include "tunara/console/actions.hpp"
#include "tunara/net/endpoints.hpp"
#include "tunara/services/github/github.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace tunara {
namespace {

using test::FakeRequest;
using test::FakeResponse;

// What the fake answers to one query: a status, and for 200 the answer's body.
struct Answer {
    int status = 200;
    nlohmann::json body{};
};

Answer release(const std::string& name) {
    // The members of a latest-release answer that matter, as GitHub sends them.
    return {200, {{"tag_name", name}, {"name", name}, {"draft", false}, {"prerelease", false}}};
}

Answer compare(const std::string& status, int ahead_by, int behind_by) {
    return {200,
            {{"status", status},
             {"ahead_by", ahead_by},
             {"behind_by", behind_by},
             {"total_commits", ahead_by},
             {"commits", nlohmann::json::array()}}};
}

FakeResponse respond(const Answer& answer) {
    if (answer.status == 200) return FakeResponse::json(answer.body);
    // Rate-limited and failed queries carry a message object, as GitHub's do.
    return FakeResponse::json(nlohmann::json{{"message", "API rate limit exceeded for 127.0.0.1."}},
                              answer.status)
        .with_header("x-ratelimit-remaining", "0");
}

// The fake's answers to the latest-release query and to the comparisons of
// the running version with master and dev.
struct Answers {
    Answer latest = release("v4.3.0");
    Answer master = compare("ahead", 14, 0);
    Answer dev = compare("ahead", 20, 0);
};

// A GitHub API on the loopback. Its threads read the answers while a test
// changes them between queries (`github.answers.lock()->dev = {429};`); a
// program run in between is no synchronisation, so both sides take the lock.
class FakeGitHub : public test::FakeHttpServer {
public:
    Guarded<Answers> answers;

    FakeGitHub() : previous_base_(endpoint_url(Endpoint::github_api)) {
        route("GET", "/repos/tunara/lorvane/releases/latest",
              [this](const FakeRequest&) { return respond(answers.copy().latest); });
        route("GET", "/repos/tunara/lorvane/compare/{range}", [this](const FakeRequest& r) {
            const std::string range = r.path_param("range");
            if (range == "v4.2.10...master") return respond(answers.copy().master);
            if (range == "v4.2.10...dev") return respond(answers.copy().dev);
            return FakeResponse::json(nlohmann::json{{"message", "Not Found"}}, 404);
        });
        set_endpoint_url(Endpoint::github_api, base_url());
    }
    ~FakeGitHub() override {
        stop();
        set_endpoint_url(Endpoint::github_api, previous_base_);
    }

private:
    std::string previous_base_;
};

constexpr std::string_view RATE_LIMITED =
    "GitHub API rate limit exceeded. Couldn't check for updates.\n"
    "Current version: v4.2.10\nLatest version: v4.3.0\nPlease try again later.";

TEST(UpdateReport, TellsReleaseAndBranchesOrWhyItCannot) {
    struct Case {
        std::string name;
        Answer latest;
        Answer master;
        Answer dev;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"newer release, branches moved on", release("v4.3.0"), compare("ahead", 14, 0),
         compare("behind", 0, 3),
         "New version available: v4.3.0.\n\nMaster is ahead by 14 commits.\n"
         "Dev is behind by 3 commits.\n"},
        {"up to date", release("v4.2.10"), compare("identical", 0, 0), compare("identical", 0, 0),
         "No updates available.\n\nMaster is up to date.\nDev is up to date.\n"},
        // Names compare as text: an older release still differs.
        {"any other release name", release("v4.2.9"), compare("diverged", 2, 5),
         compare("ahead", 1, 0),
         "New version available: v4.2.9.\n\nMaster is up to date.\nDev is ahead by 1 commits.\n"},
        {"rate limit (403) on master", release("v4.3.0"), {403}, compare("ahead", 1, 0),
         std::string(RATE_LIMITED)},
        {"rate limit (429) on dev", release("v4.3.0"), compare("ahead", 1, 0), {429},
         std::string(RATE_LIMITED)},
        {"version is no tag", release("v4.3.0"), {404}, {404},
         "Couldn't check for updates. You might be running a dev version.\n"
         "Current version: v4.2.10\nLatest version: v4.3.0"},
        {"server failure on dev", release("v4.3.0"), compare("ahead", 1, 0), {502},
         "Couldn't check for updates. You might be running a dev version.\n"
         "Current version: v4.2.10\nLatest version: v4.3.0"},
    };
    FakeGitHub github;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *github.answers.lock() = {c.latest, c.master, c.dev};
        EXPECT_EQ(check_for_updates(REPO), c.report);
    }
}

TEST(UpdateReport, RequestsNameTheProgramAndTheRanges) {
    FakeGitHub github;
    std::ostringstream out;
    check_for_updates(out);
    EXPECT_EQ(out.str(), "New version available: v4.3.0.\n\nMaster is ahead by 14 commits.\n"
                         "Dev is ahead by 20 commits.\n\n");

    const auto requests = github.requests();
    ASSERT_EQ(requests.size(), 3U);
    EXPECT_EQ(requests[0].path, "/repos/tunara/lorvane/releases/latest");
    EXPECT_EQ(requests[1].path, "/repos/tunara/lorvane/compare/v4.2.10...master");
    EXPECT_EQ(requests[2].path, "/repos/tunara/lorvane/compare/v4.2.10...dev");
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("User-Agent").value_or(""), "tunara/4.2.10");
        EXPECT_EQ(request.header("Accept").value_or(""), "application/vnd.github+json");
    }
}

TEST(GitHubQueries, ReadAnswersAndFailByStatus) {
    FakeGitHub github;
    github.answers.lock()->master = compare("behind", 0, 7);
    const CompareResult status = get_status("v4.2.10", "master");
    EXPECT_EQ(status.status, "behind");
    EXPECT_EQ(status.ahead_by, 0);
    EXPECT_EQ(status.behind_by, 7);

    // A release published without a title is known by its tag.
    github.answers.lock()->latest = {200, {{"tag_name", "v4.3.1"}, {"name", nullptr}}};
    EXPECT_EQ(get_latest_version(), "v4.3.1");

    for (const int code : {403, 429}) {
        SCOPED_TRACE(code);
        {
            const auto answers = github.answers.lock();
            answers->latest = answers->master = {code};
        }
        EXPECT_ERROR(get_latest_version(), RateLimitError, "GitHub API rate limit exceeded.");
        EXPECT_ERROR(get_status("v4.2.10", "master"), RateLimitError,
                     "GitHub API rate limit exceeded.");
        // Only the compare queries become report texts.
        EXPECT_ERROR(check_for_updates(REPO), RateLimitError, "GitHub API rate limit exceeded.");
    }
    {
        const auto answers = github.answers.lock();
        answers->latest = answers->master = {500};
    }
    EXPECT_ERROR(get_status("v4.2.10", "master"), TunaraError,
                 "Failed to get commit count. Status code: 500");
    EXPECT_ERROR(get_latest_version(), TunaraError,
                 "Failed to get the latest release. Status code: 500");
}

TEST(UpdateReport, RunsFromTheCommandLine) {
    test::TempHome home;
    FakeGitHub github;
    const test::ProgramOptions options{.environment = {{"TUNARA_GITHUB_API_URL", github.base_url()}}};

    // The action wins over an operation and options that are never parsed.
    auto result = test::run_tunara({"download", "some song", "--bogus", "--check-for-updates"},
                                   options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "New version available: v4.3.0.\n\nMaster is ahead by 14 commits.\n"
                          "Dev is ahead by 20 commits.\n\n");

    github.answers.lock()->dev = {429};
    result = test::run_tunara({"--check-for-updates"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string(RATE_LIMITED) + "\n");

    github.answers.lock()->latest = {403};
    result = test::run_tunara({"--check-for-updates"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("GitHub API rate limit exceeded."), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tunara
