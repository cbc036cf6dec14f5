#pragma once
// GitHub queries of the update check. Every request goes to the GitHub API
// base of the endpoint table (TUNARA_GITHUB_API_URL moves it), names the
// program in its User-Agent (GitHub refuses requests without one) and waits
// at most 10 seconds.
//
//   std::cout << tunara::check_for_updates(tunara::REPO) << "\n";
//
// Both request helpers throw RateLimitError ("GitHub API rate limit
// exceeded.") on status 403 or 429 (GitHub answers an exhausted limit with
// either), TunaraError naming the status on any other status than 200, and
// HttpError when no answer came.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tunara/errors.hpp"
#include "tunara/net/http.hpp"

namespace tunara {

TUNARA_DECLARE_ERROR(RateLimitError);

// The program's repository, as owner and name.
inline constexpr std::string_view REPO = "tunara/lorvane";

// How the end of a compared range relates to its start.
struct CompareResult {
    std::string status{};       // "ahead", "behind", "identical", "diverged", ...
    std::int64_t ahead_by = 0;  // commits in the end but not in the start
    std::int64_t behind_by = 0; // commits in the start but not in the end
};

// Compares two commits, branches or tag names of the repository.
CompareResult get_status(std::string_view start, std::string_view end,
                         std::string_view repo = REPO);

// The name of the repository's latest published release (its tag when the
// release has no title).
std::string get_latest_version(std::string_view repo = REPO);

// The update report: whether a newer release exists, then how far the
// branches master and dev have moved from the running version. A failed
// release query is thrown; failed compare queries become the report.
// (No default repository: the maintenance action of the same name takes no
// arguments.)
std::string check_for_updates(std::string_view repo);

// Whether a newer version than the running one exists, for the web
// interface's update notice: true when master is ahead of the version's tag;
// when that comparison fails (the version is no tag), whether the latest
// release is newer. A rate-limited comparison (403 or 429) answers false,
// since the question is only a courtesy. Throws when no answer came or the
// release query fails (RateLimitError, TunaraError naming the status).
bool newer_version_exists(std::string_view repo = REPO);

// Whether the release name names a newer version than `version`: every "v"
// is dropped from the name, both are split at "." and compared part by part
// as whole numbers; when the shorter list equals the start of the longer,
// the longer is newer ("4.3" < "4.3.0"). A part counts by its leading digits
// (none count as 0); what follows them is not compared, so "4.3.0-rc1" and
// "4.3.0" are the same version.
bool is_newer_version(std::string_view release_name, std::string_view version);

// A GET of any GitHub link (API or raw file) as this program makes them:
// the JSON Accept header, the program's User-Agent and a 10-second time-out.
// The status is left to the caller; throws HttpError when no answer came.
HttpResponse github_fetch(const std::string& url);

}  // namespace tunara
