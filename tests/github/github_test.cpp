#include "support/expect_error.hpp"
#include "support/fake_github.hpp"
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

using Answer = test::GitHubAnswer;
using test::FakeGitHub;

Answer release(const std::string& name) {
    return FakeGitHub::release(name);
}
Answer compare(const std::string& status, int ahead_by, int behind_by) {
    return FakeGitHub::compare(status, ahead_by, behind_by);
}

// This text still names the latest version, because the release query succeeded and only a
// comparison was refused. It has no newline at the end.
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
    // The stream overload writes the report and one more newline, hence the blank line at the end.
    EXPECT_EQ(out.str(), "New version available: v4.3.0.\n\nMaster is ahead by 14 commits.\n"
                         "Dev is ahead by 20 commits.\n\n");

    const auto requests = github.requests();
    // Number and order are both checked: one release query, then master, then dev.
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

TEST(UpdateCheck, AnswersFromMasterThenFromTheLatestRelease) {
    struct Case {
        std::string name;
        Answer master;
        Answer latest;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"master ahead", compare("ahead", 3, 0), release("v4.2.10"), true},
        {"master identical, even with a newer release", compare("identical", 0, 0),
         release("v9.0.0"), false},
        {"master behind", compare("behind", 0, 2), release("v4.3.0"), false},
        // The version is no tag of the repository: the release decides.
        {"no tag, newer release", {404}, release("v4.3.0"), true},
        {"no tag, same release", {404}, release("v4.2.10"), false},
        {"no tag, older release", {422}, release("v4.2.9"), false},
        {"rate limit (403)", {403}, release("v9.0.0"), false},
        {"rate limit (429)", {429}, release("v9.0.0"), false},
    };
    FakeGitHub github;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            const auto answers = github.answers.lock();
            answers->master = c.master;
            answers->latest = c.latest;
        }
        github.clear_requests();
        EXPECT_EQ(newer_version_exists(), c.newer);
        const auto requests = github.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests[0].path, "/repos/tunara/lorvane/compare/4.2.10...master");
        EXPECT_EQ(requests[0].header("User-Agent").value_or(""), "tunara/4.2.10");
        const bool asked_release =
            c.master.status != 200 && c.master.status != 403 && c.master.status != 429;
        EXPECT_EQ(requests.size(), asked_release ? 2U : 1U);
    }
}

TEST(UpdateCheck, FailsWhenTheReleaseOrTheNetworkFails) {
    FakeGitHub github;
    {
        const auto answers = github.answers.lock();
        answers->master = {404};
        answers->latest = {500};
    }
    EXPECT_ERROR(newer_version_exists(), TunaraError,
                 "Failed to get the latest release. Status code: 500");
    github.answers.lock()->latest = {403};
    EXPECT_ERROR(newer_version_exists(), RateLimitError, "GitHub API rate limit exceeded.");

    github.stop();
    EXPECT_THROW(newer_version_exists(), HttpError);
}

TEST(UpdateCheck, ComparesVersionsPartByPartAsNumbers) {
    struct Case {
        std::string release;
        std::string version;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"v4.3.0", "4.2.10", true},
        {"v4.2.10", "4.2.10", false},
        {"v4.2.9", "4.2.10", false},  // 9 < 10 as numbers, not as text
        {"v4.10.0", "4.9.99", true},
        {"v5", "4.99.99", true},
        {"v4.2.10.1", "4.2.10", true},  // the longer list with the same start is newer
        {"v4.2", "4.2.10", false},
        {"vv4.2.11", "4.2.10", true},  // every "v" goes
        {"v04.02.010", "4.2.10", false},
        {"v4.3.0-rc1", "4.3.0", false},  // the digits of a part count
        {"v99999999999999999999999.0", "4.2.10", true},
        {"", "4.2.10", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release + " against " + c.version);
        EXPECT_EQ(is_newer_version(c.release, c.version), c.newer);
    }
}

}  // namespace
}  // namespace tunara
